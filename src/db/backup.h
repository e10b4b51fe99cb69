#pragma once
// Copies of the database file that a hospital can rely on: written with
// SQLite's online backup from a connection of their own (the workstation goes
// on serving while a copy is made), checked, and only then given their name.
// Used by the settings view, the automatic daily backup and the command line.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace medivane {

class Database;

struct BackupResult {
    bool ok = false;
    std::string message;  // what was done, or why nothing was
    std::string path;     // the file written (or kept aside by a restore)
    std::int64_t size = 0;
};

// Writes a consistent copy of the database at source to dest: first to a
// temporary name beside dest, then PRAGMA integrity_check on the copy, then a
// rename. On failure no file is left at dest's temporary name and an existing
// dest is untouched. Refused when dest is the source, its -wal or its -shm.
BackupResult backup_database(const std::string& source, const std::string& dest);

// Nothing when the file passes integrity_check and holds the twelve tables;
// otherwise the reason.
std::optional<std::string> check_database_file(const std::string& path);

// Puts the backup in target's place. Refused while a workstation holds target
// (WorkstationLock) and when the backup fails check_database_file. The current
// file is kept as "{target}.before-restore-YYYYMMDD-HHMMSS" (with its -wal
// file, if one was left), which result.path names: a second name for the
// same file (a hard link). The new file takes target's name in one rename.
BackupResult restore_database(const std::string& backup, const std::string& target);

// Where a database is copied before this version of the program first
// updates it (Database::upgrade_notice): "{db_path}.before-upgrade-{version}".
std::string upgrade_copy_path(const std::string& db_path);

// "1.4 MB", "820 KB", "512 bytes".
std::string size_text(std::int64_t bytes);

// ---- automatic backups ----

// "medivane-YYYYMMDD-HHMMSS.db" for a moment (Unix ms, local time).
std::string auto_backup_name(std::int64_t unix_ms);
// The automatic backups in a folder (names of that form only), oldest first.
std::vector<std::string> auto_backups_in(const std::string& folder);
// True when the folder holds no automatic backup from the last 24 hours.
bool auto_backup_due(const std::string& folder, std::int64_t now_ms);
// Writes an automatic backup into folder and then deletes the oldest beyond
// keep (at least one is always kept). Touches no other file in the folder.
BackupResult run_auto_backup(const std::string& source, const std::string& folder, int keep, std::int64_t now_ms);

// Held by a running workstation for as long as it has its database open
// (a shared lock on "{database}.lock"), so that a restore can tell.
class WorkstationLock {
public:
    explicit WorkstationLock(const std::string& database_path);
    ~WorkstationLock();
    WorkstationLock(const WorkstationLock&) = delete;
    WorkstationLock& operator=(const WorkstationLock&) = delete;
    // True when a restore holds the database at this moment: do not open it.
    bool restore_in_progress() const { return restoring_; }

private:
    int fd_ = -1;
    bool restoring_ = false;
};

// The workstation's database under its WorkstationLock: the lock is taken
// before the store opens and let go only after the store has closed, so a
// restore can never put a new file in place under an open connection.
class WorkstationStore {
public:
    explicit WorkstationStore(const std::string& database_path);
    // Closes the store, then lets the lock go.
    ~WorkstationStore();
    WorkstationStore(const WorkstationStore&) = delete;
    WorkstationStore& operator=(const WorkstationStore&) = delete;

    bool restore_in_progress() const { return lock_.restore_in_progress(); }
    // Opens the store as Database's constructor does (StoreError when it
    // cannot); a second call gives the same store.
    Database& open(std::optional<std::string> admin_password = std::nullopt);

private:
    std::string path_;
    WorkstationLock lock_;              // declared first: it goes last
    std::unique_ptr<Database> store_;
};

}  // namespace medivane
