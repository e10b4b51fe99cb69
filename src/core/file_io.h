#pragma once
// Whole-file reads and writes for files the user picks. Both refuse the files
// of an open database without opening them.
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace medivane {

// Writes the bytes to a temporary file in the same folder and renames it into
// place, so the file is written whole or not at all and an earlier file stays
// as it was on failure. Gives the system's reason on failure, nothing on success.
std::optional<QString> write_file_whole(const QString& path, const std::string& bytes);
// The same for a file too large to hold in memory at once: next() gives the
// file's parts in order, an empty one after the last. Whatever next() throws
// leaves no file behind (an earlier one stays) and is thrown on.
std::optional<QString> write_file_in_parts(const QString& path, const std::function<std::string_view()>& next);

// The whole file's bytes, or the system's reason why it cannot be read.
struct FileBytes {
    std::string bytes;
    QString error;  // empty on success
};
FileBytes read_file_whole(const QString& path);

// True when a path the user picked is a file of a database this process has
// open, its -wal or its -shm (core/database_files.h); decided by stat() alone.
// Nothing may open, replace or remove such a file beside SQLite.
bool is_database_file(const QString& path);

// Writes every byte to the open descriptor (through interruptions and short
// writes), then fsyncs it. False with errno set when either failed.
bool write_all_synced(int fd, std::string_view bytes);
inline constexpr const char* kDatabaseFileRefusal =
    "This file is part of the workstation's database and cannot be used here. Choose another file.";

}  // namespace medivane
