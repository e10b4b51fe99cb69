#include "db/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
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

// Makes a rename in the folder survive a power loss.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The names of the twelve tables, read from the schema script itself.
const std::set<std::string>& required_tables() {
    static const std::set<std::string> names = [] {
        Handle memory(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        memory.exec(CREATE_TABLES_SQL);
        auto list = memory.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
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
    try {
        copy_pages(source, part.string());
        if (auto problem = check_database_file(part.string())) throw std::runtime_error(*problem);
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
    return r;
}

BackupResult restore_database(const std::string& backup, const std::string& target) {
    BackupResult r;
    const fs::path lock_path = target + ".lock";
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        r.message = "Cannot open " + lock_path.string() + ".";
        return r;
    }
    // Held until the end: a workstation starting meanwhile waits for the new file.
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{fd};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        r.message = "A running workstation has " + target + " open. Close it before restoring.";
        return r;
    }
    std::error_code ec;
    if (fs::exists(target, ec) && fs::exists(backup, ec) && fs::equivalent(backup, target, ec)) {
        r.message = "The backup is the database itself.";
        return r;
    }

    // Check the very bytes that will be put in place.
    const fs::path staged = target + ".restore-part";
    remove_quietly(staged);
    try {
        if (!fs::is_regular_file(backup)) throw std::runtime_error("The file " + backup + " does not exist.");
        fs::copy_file(backup, staged, fs::copy_options::overwrite_existing);
        if (auto problem = check_database_file(staged.string())) throw std::runtime_error(*problem);
    } catch (const std::exception& e) {
        remove_quietly(staged);
        r.message = "The backup " + backup + " cannot be restored: " + e.what();
        return r;
    }

    try {
        if (fs::exists(target)) {
            // Fold any committed pages left in the -wal file into the file being kept aside.
            try {
                Handle current(target, SQLITE_OPEN_READWRITE);
                current.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            } catch (const std::exception&) {
                // An unreadable current file is still kept aside as it is.
            }
            const std::string kept = target + ".before-restore-" + stamp(clock::now_ms());
            fs::rename(target, kept);
            if (fs::exists(target + "-wal")) fs::rename(target + "-wal", kept + "-wal");
            remove_quietly(target + "-shm");
            r.path = kept;
        }
        fs::rename(staged, target);
        sync_folder(fs::path(target).parent_path());
        r.size = static_cast<std::int64_t>(fs::file_size(target));
    } catch (const std::exception& e) {
        remove_quietly(staged);
        r.message = "The restore failed: " + std::string(e.what());
        return r;
    }
    r.ok = true;
    r.message = "Restored " + backup + " into " + target + " (" + size_text(r.size) + ").";
    if (!r.path.empty()) r.message += " The previous database is kept as " + r.path + ".";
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
    fd_ = ::open((database_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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

}  // namespace medivane
