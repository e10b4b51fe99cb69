#include "db/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <stdexcept>
#include <system_error>

#include "core/clock.h"
#include "core/paths.h"
#include "db/audit_heads.h"
#include "db/database.h"
#include "core/database_files.h"
#include "db/schema.h"

namespace medivane {

namespace fs = std::filesystem;

namespace {

// An open SQLite handle that closes itself; failures become std::runtime_error.
class Handle {
public:
    Handle(const std::string& path, int flags) {
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : "cannot open";
            sqlite3_close_v2(db_);
            throw std::runtime_error(why);
        }
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Handle() { sqlite3_close_v2(db_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    sqlite3* get() const { return db_; }

    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string why = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw std::runtime_error(why);
        }
    }
    // The first column of every row.
    std::vector<std::string> column(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
        std::vector<std::string> out;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            out.emplace_back(text ? text : "");
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// The system's reason for the last failed call, for messages.
std::runtime_error os_error(const std::string& what) {
    return std::runtime_error(what + ": " + std::error_code(errno, std::generic_category()).message());
}

// Makes a rename in the folder survive a power loss.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The names of the twelve tables every database has had, read from the
// schema script itself. Tables added since (the audit trail, the replication
// identities) are made by the store when it opens the restored file, so a
// backup from before them restores.
const std::set<std::string>& required_tables() {
    static const std::set<std::string> names = [] {
        Handle memory(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        memory.exec(CREATE_TABLES_SQL);
        auto list = memory.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                  "AND name NOT IN ('audit_log', 'replication_identities')");
        return std::set<std::string>(list.begin(), list.end());
    }();
    return names;
}

// Copies every page in one step, so the copy is one read transaction of the
// source: a consistent snapshot while others keep writing (WAL readers do not
// block writers).
void copy_pages(const std::string& source, const std::string& dest) {
    Handle from(source, SQLITE_OPEN_READONLY);
    Handle to(dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3_backup* b = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (!b) throw std::runtime_error(sqlite3_errmsg(to.get()));
    int rc;
    for (int tries = 0;; ++tries) {
        rc = sqlite3_backup_step(b, -1);
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && tries < 50) {
            sqlite3_sleep(100);
            continue;
        }
        break;
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errstr(rc));
    if (sqlite3_errcode(to.get()) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(to.get()));
    // A copy stands alone: a rollback-journal file, no -wal beside it.
    to.exec("PRAGMA journal_mode=DELETE");
}

// Notes in the copy's settings that it is one, and what made it, so that the
// store which opens it next takes a new replication identity (see
// kWorkstationFileKey): its new changes must never reuse the outbox ids the
// original has sent or will send.
void mark_as_copy(const std::string& file, const std::string& what) {
    Handle db(file, SQLITE_OPEN_READWRITE);
    const std::string value = kCopyMarkerPrefix + what + " at " + clock::moment_text();
    char* sql = sqlite3_mprintf(
        "INSERT INTO settings (key, value) VALUES (%Q, %Q) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        kWorkstationFileKey, value.c_str());
    if (!sql) throw std::runtime_error("out of memory");
    try {
        db.exec(sql);
    } catch (...) {
        sqlite3_free(sql);
        throw;
    }
    sqlite3_free(sql);
}

std::string stamp(std::int64_t unix_ms) {
    // "YYYY-MM-DD HH:MM:SS" -> "YYYYMMDD-HHMMSS"
    std::string out;
    for (char ch : clock::moment_text_at(unix_ms)) {
        if (ch == ' ') out += '-';
        else if (ch != '-' && ch != ':') out += ch;
    }
    return out;
}

}  // namespace

std::string size_text(std::int64_t bytes) {
    char buf[64];
    if (bytes < 1024) std::snprintf(buf, sizeof buf, "%lld bytes", static_cast<long long>(bytes));
    else if (bytes < 1024 * 1024) std::snprintf(buf, sizeof buf, "%.0f KB", bytes / 1024.0);
    else if (bytes < 1024LL * 1024 * 1024) std::snprintf(buf, sizeof buf, "%.1f MB", bytes / (1024.0 * 1024));
    else std::snprintf(buf, sizeof buf, "%.2f GB", bytes / (1024.0 * 1024 * 1024));
    return buf;
}

std::optional<std::string> check_database_file(const std::string& path) {
    try {
        if (!fs::is_regular_file(path)) return "The file " + path + " does not exist.";
        Handle db(path, SQLITE_OPEN_READWRITE);
        const auto verdict = db.column("PRAGMA integrity_check");
        if (verdict.empty() || verdict.front() != "ok")
            return "The file failed the integrity check: " + (verdict.empty() ? std::string("no answer") : verdict.front());
        const auto list = db.column("SELECT name FROM sqlite_master WHERE type = 'table'");
        const std::set<std::string> present(list.begin(), list.end());
        for (const std::string& table : required_tables())
            if (!present.count(table)) return "The file is not a hospital database: the table " + table + " is missing.";
        return std::nullopt;
    } catch (const std::exception& e) {
        return "The file cannot be read as a database: " + std::string(e.what());
    }
}

BackupResult backup_database(const std::string& source, const std::string& dest) {
    BackupResult r;
    r.path = dest;
    if (!fs::is_regular_file(source)) {
        r.message = "There is no database at " + source + ".";
        return r;
    }
    if (is_file_of_database(dest, source)) {
        r.message = "A backup cannot replace the database it copies.";
        return r;
    }
    const fs::path part = dest + ".part";
    remove_quietly(part);
    NotedHead head;
    try {
        // Made here, owner-only, so that SQLite writes the copy (and its
        // journal, which takes the file's mode) into a file nobody else can read.
        const int fd = create_private_file(part.string());
        if (fd < 0) throw os_error("Cannot create " + part.string());
        ::close(fd);
        copy_pages(source, part.string());
        if (auto problem = check_database_file(part.string())) throw std::runtime_error(*problem);
        mark_as_copy(part.string(), "backup written");
        head = audit_head_of_file(part.string());
        fs::rename(part, dest);
        sync_folder(fs::path(dest).parent_path());
        r.size = static_cast<std::int64_t>(fs::file_size(dest));
    } catch (const std::exception& e) {
        remove_quietly(part);
        remove_quietly(part.string() + "-journal");
        r.message = e.what();
        return r;
    }
    r.ok = true;
    r.message = "Backed up " + source + " to " + dest + " (" + size_text(r.size) + ").";
    if (head.id > 0) {
        r.message += " Audit chain head: row " + std::to_string(head.id) + ", hash " + head.hash + ".";
        // Noted beside the source, outside the file whose chain it anchors.
        if (const auto failed = note_audit_head(source, "backup", head, dest)) r.message += " " + *failed;
    }
    return r;
}

namespace {

// The lock file beside the database, owner-only like the database itself.
int open_lock_file(const std::string& database_path) {
    const int fd = ::open((database_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::fchmod(fd, 0600);  // past the umask, and narrowed if an older file was wider
    return fd;
}

struct CloseFd {
    int fd;
    ~CloseFd() {
        if (fd >= 0) ::close(fd);
    }
};

// Copies the file byte for byte into a new owner-only file at to and flushes
// that to the disk.
void copy_private(const std::string& from, const std::string& to) {
    const CloseFd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) throw os_error("Cannot read " + from);
    const CloseFd out{create_private_file(to)};
    if (out.fd < 0) throw os_error("Cannot create " + to);
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in.fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw os_error("Cannot read " + from);
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) throw os_error("Cannot write " + to);
            done += w;
        }
    }
    if (::fsync(out.fd) != 0) throw os_error("Cannot write " + to);
}

enum class Fold { done, busy, unreadable };

// Folds the committed pages of target's -wal file into target and empties
// the -wal (a TRUNCATE checkpoint); reading first also rolls back a hot
// rollback journal. Busy when another program's reader kept it from finishing.
Fold fold_journals(const std::string& target) {
    try {
        Handle current(target, SQLITE_OPEN_READWRITE);
        current.column("SELECT COUNT(*) FROM sqlite_master");
        const auto busy = current.column("PRAGMA wal_checkpoint(TRUNCATE)");
        return !busy.empty() && busy.front() != "0" ? Fold::busy : Fold::done;
    } catch (const std::exception&) {
        return Fold::unreadable;
    }
}

// A second name for target: "{target}.before-restore-YYYYMMDD-HHMMSS", with
// "-2", "-3", ... after it when an earlier restore in the same second took it.
std::string link_kept(const std::string& target) {
    const std::string base = target + ".before-restore-" + stamp(clock::now_ms());
    for (int n = 1; n <= 99; ++n) {
        const std::string kept = n == 1 ? base : base + "-" + std::to_string(n);
        std::error_code ec;
        if (fs::exists(kept + "-wal", ec) || fs::exists(kept + "-journal", ec)) continue;
        if (::link(target.c_str(), kept.c_str()) == 0) return kept;
        if (errno != EEXIST) throw os_error("Cannot keep " + target + " as " + kept);
    }
    throw std::runtime_error("Too many earlier copies named " + base + ".");
}

const char* const kJournalSuffixes[] = {"-wal", "-journal"};

}  // namespace

BackupResult restore_database(const std::string& backup, const std::string& target) {
    BackupResult r;
    // Held until the end: a workstation starting meanwhile waits for the new file.
    const CloseFd lock{open_lock_file(target)};
    if (lock.fd < 0) {
        r.message = "Cannot open " + target + ".lock.";
        return r;
    }
    if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
        r.message = "A running workstation has " + target + " open. Close it before restoring.";
        return r;
    }
    std::error_code ec;
    if (fs::exists(target, ec) && fs::exists(backup, ec) && fs::equivalent(backup, target, ec)) {
        r.message = "The backup is the database itself.";
        return r;
    }

    // Check the very bytes that will be put in place, once they are on the disk.
    const std::string staged = target + ".restore-part";
    remove_quietly(staged);
    NotedHead restored;
    try {
        if (!fs::is_regular_file(backup)) throw std::runtime_error("The file " + backup + " does not exist.");
        copy_private(backup, staged);
        if (auto problem = check_database_file(staged)) throw std::runtime_error(*problem);
        restored = audit_head_of_file(staged);
        if (restored.id > 0) {
            if (const auto broken = Database::verify_audit_chain(staged).first_bad)
                throw std::runtime_error("its audit chain is broken at row " + std::to_string(*broken) + ".");
            // The newest head noted when this very file was written: a backup
            // whose rows were taken off its end since does not reach it.
            std::vector<NotedHead> own;
            const fs::path this_backup = fs::weakly_canonical(fs::absolute(backup), ec);
            for (const NotedHead& h : noted_audit_heads(target))
                if (h.kind == "backup" && !this_backup.empty() && fs::weakly_canonical(h.file, ec) == this_backup)
                    own = {h};
            if (auto why = check_against_heads(staged, own))
                throw std::runtime_error("its audit trail was changed since it was written: " + *why + ".");
        }
        mark_as_copy(staged, "backup restored");
    } catch (const std::exception& e) {
        remove_quietly(staged);
        r.message = "The backup " + backup + " cannot be restored: " + e.what();
        return r;
    }

    // The new file takes target's name in one rename, so a power cut leaves
    // either the old database or the new one under it, never neither. The old
    // file is kept by a second name (a hard link) made before, not renamed
    // away. Its -wal (or a hot -journal) must not outlive it beside the new
    // file: SQLite would play it onto the new file, whose pages it does not
    // belong to. So the journals are folded into the old file first (after a
    // TRUNCATE checkpoint the -wal is empty), any that still hold pages (the
    // old file could not be read) are linked beside the kept copy, and all
    // are removed before the rename. A stale -shm is only an index; it goes too.
    const fs::path folder = fs::path(target).parent_path();
    std::string kept;
    std::vector<std::string> moved;  // journals now only beside kept
    try {
        if (fs::exists(target)) {
            if (fold_journals(target) == Fold::busy)
                throw std::runtime_error("another program is reading " + target + "; close it and try again.");
            kept = link_kept(target);
            keep_private(kept);
            for (const char* suffix : kJournalSuffixes) {
                const std::string side = target + suffix;
                if (!fs::exists(side, ec)) continue;
                if (fs::file_size(side, ec) > 0) {
                    if (::link(side.c_str(), (kept + suffix).c_str()) != 0)
                        throw os_error("Cannot keep " + side + " beside " + kept);
                    keep_private(kept + suffix);
                    moved.push_back(suffix);
                }
                if (::unlink(side.c_str()) != 0 && errno != ENOENT) throw os_error("Cannot remove " + side);
            }
            remove_quietly(target + "-shm");
            sync_folder(folder);
            r.path = kept;
        }
        if (::rename(staged.c_str(), target.c_str()) != 0) throw os_error("Cannot rename " + staged);
        sync_folder(folder);
        r.size = static_cast<std::int64_t>(fs::file_size(target));
    } catch (const std::exception& e) {
        remove_quietly(staged);
        // The old file still has its name; put its journals back and drop the second name.
        bool undone = true;
        for (const std::string& suffix : moved) {
            if (::link((kept + suffix).c_str(), (target + suffix).c_str()) == 0) remove_quietly(kept + suffix);
            else undone = false;
        }
        if (!kept.empty() && undone) remove_quietly(kept);
        r.message = "The restore failed: " + std::string(e.what());
        if (!undone) r.message += " The previous database is kept as " + kept + ".";
        r.path.clear();
        return r;
    }
    r.ok = true;
    r.message = "Restored " + backup + " into " + target + " (" + size_text(r.size) + ").";
    if (!r.path.empty()) r.message += " The previous database is kept as " + r.path + ".";
    // From here the chain goes on from the backup's head; heads noted beyond it belong to the history replaced.
    if (const auto failed = note_audit_head(target, "restore", restored, backup)) r.message += " " + *failed;
    return r;
}

// ---- automatic backups ----

std::string auto_backup_name(std::int64_t unix_ms) { return "medivane-" + stamp(unix_ms) + ".db"; }

std::vector<std::string> auto_backups_in(const std::string& folder) {
    static const std::regex pattern(R"(medivane-\d{8}-\d{6}\.db)");
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(ec) && std::regex_match(name, pattern)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());  // the fixed-width stamp sorts in time order
    return names;
}

bool auto_backup_due(const std::string& folder, std::int64_t now_ms) {
    const auto names = auto_backups_in(folder);
    return names.empty() || names.back() <= auto_backup_name(now_ms - 24LL * 3600 * 1000);
}

BackupResult run_auto_backup(const std::string& source, const std::string& folder, int keep, std::int64_t now_ms) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        BackupResult r;
        r.message = "The backup folder " + folder + " does not exist.";
        return r;
    }
    BackupResult r = backup_database(source, (fs::path(folder) / auto_backup_name(now_ms)).string());
    if (!r.ok) return r;
    const auto names = auto_backups_in(folder);
    const std::size_t keep_n = static_cast<std::size_t>(std::max(keep, 1));
    for (std::size_t i = 0; i + keep_n < names.size(); ++i) remove_quietly(fs::path(folder) / names[i]);
    return r;
}

WorkstationLock::WorkstationLock(const std::string& database_path) {
    fd_ = open_lock_file(database_path);
    if (fd_ < 0) return;  // an unwritable folder: nothing to guard against a restore there either
    if (::flock(fd_, LOCK_SH | LOCK_NB) != 0) {
        restoring_ = errno == EWOULDBLOCK;
        ::close(fd_);
        fd_ = -1;
    }
}

WorkstationLock::~WorkstationLock() {
    if (fd_ >= 0) ::close(fd_);
}

WorkstationStore::WorkstationStore(const std::string& database_path) : path_(database_path), lock_(database_path) {}

WorkstationStore::~WorkstationStore() { store_.reset(); }

Database& WorkstationStore::open(std::optional<std::string> admin_password) {
    if (!store_) store_ = std::make_unique<Database>(path_, std::move(admin_password));
    return *store_;
}

}  // namespace medivane
