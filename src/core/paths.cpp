#include "core/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace medivane {

DatabaseLocation database_location(const QString& program_dir) {
    const QString env = qEnvironmentVariable("MEDIVANE_DB");
    if (!env.isEmpty()) return {env};
    const QString beside = QDir(program_dir).filePath("medivane.db");
    QFileInfo dir(program_dir), file(beside);
    if (file.exists() ? file.isWritable() && dir.isWritable() : dir.isWritable()) return {beside};
    // The same folder scripts/run uses, so both ways of starting find one file.
    const QString data =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("medivane");
    QDir().mkpath(data);
    const QString path = QDir(data).filePath("medivane.db");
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

}  // namespace medivane
