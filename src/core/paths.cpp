/*
 * Decides where the database file lives and narrows the access to it to its owner.
 * database_location tries the environment variable, then the system-folder rule, then the
 * program's own folder, and fallback_notice puts the outcome into words. prepare_database_file is
 * a separate step on the chosen path: it makes the folder, claims a new file and tightens the
 * modes of what already exists. make_folder_of builds its message from the errno a failed
 * make_private_folder leaves, so nothing that changes errno may come between.
 */
#include "core/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace medivane {

bool is_system_folder(const QString& dir) {
    // Resolving links catches a folder that merely points into /usr. The canonical path is empty
    // when the folder does not exist, so the cleaned absolute path is compared then.
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(QDir(dir).absolutePath()) : canonical;
    // The added slash compares whole names: /opt/app lies under /opt, /optical does not.
    for (const char* root : {"/usr", "/opt", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc", "/boot",
                             "/snap"})
        if (path == root || path.startsWith(QString(root) + '/')) return true;
    return false;
}

DatabaseLocation database_location(const QString& program_dir) {
    const QString env = qEnvironmentVariable("MEDIVANE_DB");
    if (!env.isEmpty()) {
        // Made here, before the workstation takes its lock beside the file;
        // when it cannot be, opening the store says why.
        if (is_database_on_disk(env.toStdString())) make_folder_of(env.toStdString());
        return {env};
    }
    // The same folder scripts/run uses, so both ways of starting find one file.
    const auto per_user = [] {
        const QString data =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("medivane");
        make_private_folder(data.toStdString());
        keep_private(data.toStdString());  // the program's own folder, whoever made it
        return QDir(data).filePath("medivane.db");
    };
    if (is_system_folder(program_dir)) return {per_user()};
    const QString beside = QDir(program_dir).filePath("medivane.db");
    QFileInfo dir(program_dir), file(beside);
    // The folder must be writable even when the file is, because SQLite creates its journal or
    // -wal file beside the database.
    if (file.exists() ? file.isWritable() && dir.isWritable() : dir.isWritable()) return {beside};
    const QString path = per_user();
    // The existence test runs after per_user has made the folder but before anything makes the
    // file, so fresh tells whether earlier records are there.
    return {path, true, !QFileInfo::exists(path), beside};
}

QString fallback_notice(const DatabaseLocation& where) {
    if (!where.fallback) return {};
    if (where.fresh)
        return QString("The usual database %1 cannot be written, so a new, empty database was created at %2. "
                       "Records kept in the usual place are not shown here.")
            .arg(where.usual, where.path);
    if (QFileInfo::exists(where.usual))
        return QString("The usual database %1 cannot be written, so the workstation is using %2 instead. "
                       "Records kept in the usual place are not shown here.")
            .arg(where.usual, where.path);
    return {};
}

int create_private_file(const std::string& path) {
    // O_EXCL makes the call fail on any existing name, even a dangling link, instead of opening
    // it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The umask may have taken bits off 0600 (even the owner's write); put them back.
    if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
        // close and unlink can overwrite errno, so the reason is kept for the caller.
        const int why = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = why;
        return -1;
    }
    return fd;
}

void keep_private(const std::string& path) {
    struct stat st;
    // Only group and other bits are ever removed: 0644 becomes 0600 and 0755 becomes 0700, while a
    // missing owner bit stays missing.
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 077) == 0) return;
    ::chmod(path.c_str(), st.st_mode & 0700);
}

bool make_private_folder(const std::string& path) {
    if (path.empty()) return false;
    std::filesystem::path so_far;
    // Goes down from the top: /a/b is tried as /, /a and /a/b. EEXIST is the usual answer for the
    // upper parts, and chmod touches only a folder made here.
    for (const auto& part : std::filesystem::path(path)) {
        so_far /= part;
        if (::mkdir(so_far.c_str(), 0700) == 0) ::chmod(so_far.c_str(), 0700);  // past the umask
        else if (errno != EEXIST) return false;
    }
    // EEXIST also comes back when a plain file has the name, so the result is checked.
    return std::filesystem::is_directory(path);
}

std::optional<std::string> make_folder_of(const std::string& file) {
    // A bare file name has no parent, so the working directory is put in front first.
    const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return std::nullopt;
    if (make_private_folder(folder.string())) return std::nullopt;
    return "the folder " + folder.string() + " does not exist and cannot be created (" +
           std::error_code(errno, std::generic_category()).message() + ")";
}

bool is_database_on_disk(const std::string& path) {
    // Searching back from position 0 tests only the start: "file:x" is refused, "/data/file:x" is
    // not.
    return !path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0;
}

void prepare_database_file(const std::string& path) {
    if (!is_database_on_disk(path)) return;
    if (const auto missing = make_folder_of(path)) throw std::runtime_error(*missing);
    // A file that did not exist a moment ago has no SQLite handle on it, so
    // closing this descriptor cannot drop anybody's lock.
    if (const int fd = create_private_file(path); fd >= 0) ::close(fd);
    // This also covers a database that was already there, which create_private_file refuses to
    // open; keep_private passes over names that do not exist.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) keep_private(path + suffix);
}

}  // namespace medivane
