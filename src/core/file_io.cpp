#include "core/file_io.h"

#include <QFile>
#include <QSaveFile>

namespace medivane {

std::optional<QString> write_file_whole(const QString& path, const std::string& bytes) {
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {{}, file.errorString()};
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) return {{}, file.errorString()};
    return {data.toStdString(), {}};
}

}  // namespace medivane
