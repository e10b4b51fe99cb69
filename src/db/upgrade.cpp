// A file last opened by an older version of the program is copied before this
// version's start-up migrates it, so the hospital can go back to the program
// it had, with the records as they were.
#include <string>

#include "core/database_files.h"
#include "core/paths.h"
#include "core/version.h"
#include "db/backup.h"
#include "db/connection.h"
#include "db/database.h"

namespace medivane {

namespace {

// "1.2.3" from the number the file keeps.
std::string version_of_code(std::int64_t code) {
    return std::to_string(code / 1000000) + "." + std::to_string(code / 1000 % 1000) + "." +
           std::to_string(code % 1000);
}

}  // namespace

std::string upgrade_copy_path(const std::string& db_path) {
    return db_path + ".before-upgrade-" + kProgramVersion;
}

void Database::keep_copy_before_upgrade() {
    if (!is_database_on_disk(path_)) return;
    Connection& c = *conn_;
    std::int64_t kept_by = 0;
    try {
        // Every hospital database has had the settings table; a new file has
        // no tables yet and another program's file is not ours to stamp.
        if (c.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'settings'") == 0) return;
        kept_by = c.count("PRAGMA user_version");
    } catch (...) {
        detail::rethrow_as_store_error();
    }
    if (kept_by >= kProgramVersionCode) return;
    const std::string copy = upgrade_copy_path(path_);
    // A copy left by an earlier start that did not finish the upgrade holds
    // the file as the older version left it: keep that one.
    if (!file_id(copy)) {
        const BackupResult r = backup_database(path_, copy);
        if (!r.ok)
            throw StoreError("The database was last opened by an older version and must be copied before this "
                             "version updates it, but the copy " + copy + " could not be written: " + r.message,
                             0);
    }
    const std::string before = kept_by > 0 ? "version " + version_of_code(kept_by) : "an earlier version";
    upgrade_notice_ = "The database " + path_ + " was last opened by " + before + " of the program and has been " +
                      "updated for version " + kProgramVersion + ". A copy of it as it was is kept as " + copy + ".";
}

void Database::stamp_version(Connection& c) {
    // Only ever raised: an older program opening the file leaves it to the newest that did.
    if (c.count("PRAGMA user_version") < kProgramVersionCode)
        c.exec("PRAGMA user_version = " + std::to_string(kProgramVersionCode));
}

}  // namespace medivane
