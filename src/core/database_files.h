#pragma once
// Telling the database's own files from any other path without opening one.
// On Linux, closing any descriptor of a file drops every POSIX lock the
// process holds on it, SQLite's included; another program may then take the
// database for unused and delete its -wal under the workstation. So nothing
// but SQLite opens the database, its -wal or its -shm, and these checks only
// stat().
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace medivane {

// The file a path names at this moment, from stat() (links followed).
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> file_id(const std::string& path);

// The database file and the two files SQLite keeps beside it while it is open.
std::array<std::string, 3> database_file_paths(const std::string& database);

// True when path is the database at `database`, its -wal or its -shm: the same
// file (through any link), or, while there is no file at path, one of those
// names in the database's folder.
bool is_file_of_database(const std::string& path, const std::string& database);

// The same against every database this process has open. The store notes its
// file for as long as it has it open.
bool is_open_database_file(const std::string& path);
void note_open_database(const std::string& database);
void note_closed_database(const std::string& database);

}  // namespace medivane
