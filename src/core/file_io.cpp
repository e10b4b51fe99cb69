#include "core/file_io.h"

#include <QFile>
#include <QSaveFile>

#include "core/database_files.h"

namespace medivane {

bool is_database_file(const QString& path) { return is_open_database_file(QFile::encodeName(path).toStdString()); }

std::optional<QString> write_file_whole(const QString& path, const std::string& bytes) {
    // Renaming over the database or its -wal would replace it under the store.
    if (is_database_file(path)) return QString(kDatabaseFileRefusal);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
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

}  // namespace medivane
