#pragma once
#include <QString>
#include <optional>
#include <string>

namespace medivane {

struct DatabaseLocation {
    QString path;
    bool fallback = false;  // the program's folder could not be written
    bool fresh = false;     // with fallback: no file was there yet, so the store starts empty
    QString usual;          // with fallback: the file beside the program that could not be used
};

// Where the database file lives: MEDIVANE_DB when set (its folder is created
// here when missing); otherwise medivane.db in the per-user data folder
// ($XDG_DATA_HOME/medivane, usually ~/.local/share/medivane, created here)
// when the program lies in a system folder; otherwise beside the program, or
// in the per-user folder when the program's folder cannot be written.
DatabaseLocation database_location(const QString& program_dir);

// True for the folders the system's packages install programs into (under
// /usr, /opt, /bin and the like): no place for a hospital's records, even
// when the program runs as root and could write there.
bool is_system_folder(const QString& dir);

// What the sign-in window tells the user about a fallback location, so that
// an empty database is not taken for lost records; "" when there is nothing
// to say.
QString fallback_notice(const DatabaseLocation& where);

// ---- files that hold patients' records and password hashes ----
// The database, its -wal/-shm, every backup, the copies a restore keeps and
// the lock beside the database are readable by their owner only (0600, their
// folders 0700), whatever the umask.

// Creates path as a new, empty file with mode 0600 and gives its descriptor
// (the caller closes it); -1 with errno when something is already there
// (EEXIST) or it cannot be made. Never opens an existing file.
int create_private_file(const std::string& path);

// Takes the group's and others' permissions off an existing file or folder,
// by path (chmod, no open); nothing when there is nothing there.
void keep_private(const std::string& path);

// Makes the folder and any missing folders above it, each 0700; an existing
// folder keeps its mode. False when it cannot be made.
bool make_private_folder(const std::string& path);

// Makes the folder a file is to go into when it is missing (as
// make_private_folder). Nothing when the folder is there now; otherwise why
// not, naming the folder.
std::optional<std::string> make_folder_of(const std::string& file);

// Readies the database file before SQLite first opens it: a missing folder is
// made (make_folder_of; std::runtime_error naming it when it cannot be), a new
// file is created empty with mode 0600 (SQLite then gives the -wal and -shm files it
// makes the same mode), and an existing one, with its -wal, -shm and
// -journal, loses wider permissions. Only ever opens a file it has just
// created, so it is safe before any lock exists.
void prepare_database_file(const std::string& path);
// Whether the database path names a file on disk, which a second connection
// can open too (not ":memory:" or a "file:" URI).
bool is_database_on_disk(const std::string& path);

}  // namespace medivane
