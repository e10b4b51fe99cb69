#include "core/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>

#include <cerrno>

#include "core/database_files.h"

namespace medivane {

bool is_database_file(const QString& path) { return is_open_database_file(QFile::encodeName(path).toStdString()); }

std::optional<QString> write_file_whole(const QString& path, const std::string& bytes) {
    bool given = false;
    return write_file_in_parts(path, [&]() -> std::string_view {
        if (given) return {};
        given = true;
        return bytes;
    });
}

std::optional<QString> write_file_in_parts(const QString& path, const std::function<std::string_view()>& next) {
    // Renaming over the database or its -wal would replace it under the store.
    if (is_database_file(path)) return QString(kDatabaseFileRefusal);
    // Until commit() every piece goes to a temporary file, which QSaveFile
    // removes when it is left uncommitted (a failed write, a throw).
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // Exports carry patients' and the trail's data: the owner's alone, whatever
    // the umask or the mode of a file written over.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return QString("The file's permissions could not be narrowed.");
    }
    for (std::string_view part = next(); !part.empty(); part = next()) {
        if (file.write(part.data(), static_cast<qint64>(part.size())) != static_cast<qint64>(part.size())) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason;
        }
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

FileBytes read_file_whole(const QString& path) {
    // Opening and closing the database would drop the store's locks on it.
    if (is_database_file(path)) return {{}, QString(kDatabaseFileRefusal)};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {{}, file.errorString()};
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) return {{}, file.errorString()};
    return {data.toStdString(), {}};
}

bool write_all_synced(int fd, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0;
}

}  // namespace medivane
