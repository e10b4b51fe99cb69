#include "core/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace medivane {

DatabaseLocation database_location(const QString& program_dir) {
    const QString env = qEnvironmentVariable("MEDIVANE_DB");
    if (!env.isEmpty()) return {env, false};
    const QString beside = QDir(program_dir).filePath("medivane.db");
    QFileInfo dir(program_dir), file(beside);
    if (file.exists() ? file.isWritable() && dir.isWritable() : dir.isWritable()) return {beside, false};
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return {QDir(data).filePath("medivane.db"), true};
}

}  // namespace medivane
