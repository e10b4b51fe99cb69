/*
 * Tells whether a path names a file belonging to a database that this process has open. The open
 * stores are a list of paths under one mutex, changed by the two note functions and searched by
 * is_open_database_file. Existing files are compared by device and inode, so a different spelling,
 * a symbolic link or a hard link still matches.
 */
#include "core/database_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

namespace medivane {

namespace fs = std::filesystem;

namespace {
std::mutex open_lock;
std::vector<std::string>& open_databases() {  // under open_lock; one entry per open store
    static std::vector<std::string> paths;
    return paths;
}

// A bare name such as x.db has an empty parent path, which stat would reject, so the current
// folder stands in.
fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }
}  // namespace

std::optional<FileId> file_id(const std::string& path) {
    struct stat st {};
    // Any failure of stat gives nothing, not only a missing file.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::array<std::string, 3> database_file_paths(const std::string& database) {
    return {database, database + "-wal", database + "-shm"};
}

bool is_file_of_database(const std::string& path, const std::string& database) {
    if (path.empty() || database.empty()) return false;
    const std::optional<FileId> target = file_id(path);
    const fs::path wanted(path);
    for (const std::string& own : database_file_paths(database)) {
        if (target) {
            // target holds a value here, so a side file that does not exist cannot compare equal
            // to it.
            if (target == file_id(own)) return true;
            continue;
        }
        // Nothing there yet: a file made under that name would become one of them.
        const fs::path mine(own);
        if (wanted.filename() != mine.filename()) continue;
        const std::optional<FileId> folder = file_id(folder_of(wanted).string());
        if (folder && folder == file_id(folder_of(mine).string())) return true;
    }
    return false;
}

bool is_open_database_file(const std::string& path) {
    std::lock_guard lock(open_lock);
    return std::any_of(open_databases().begin(), open_databases().end(),
                       [&](const std::string& db) { return is_file_of_database(path, db); });
}

void note_open_database(const std::string& database) {
    std::lock_guard lock(open_lock);
    open_databases().push_back(database);
}

void note_closed_database(const std::string& database) {
    std::lock_guard lock(open_lock);
    auto& paths = open_databases();
    // Removes one entry only, so a database opened twice stays listed until both stores have
    // closed.
    if (auto it = std::find(paths.begin(), paths.end(), database); it != paths.end()) paths.erase(it);
}

}  // namespace medivane
