#pragma once
// Whole-file reads and writes for files the user picks.
#include <QString>
#include <optional>
#include <string>

namespace medivane {

// Writes the bytes to a temporary file in the same folder and renames it into
// place, so the file is written whole or not at all and an earlier file stays
// as it was on failure. Gives the system's reason on failure, nothing on success.
std::optional<QString> write_file_whole(const QString& path, const std::string& bytes);

// The whole file's bytes, or the system's reason why it cannot be read.
struct FileBytes {
    std::string bytes;
    QString error;  // empty on success
};
FileBytes read_file_whole(const QString& path);

}  // namespace medivane
