#pragma once
#include <QString>

namespace medivane {

struct DatabaseLocation {
    QString path;
    bool fallback = false;  // the program's folder could not be written
};

// Where the database file lives: MEDIVANE_DB when set; otherwise medivane.db
// beside the program; when that folder cannot be written, the per-user
// application data folder (created here).
DatabaseLocation database_location(const QString& program_dir);

}  // namespace medivane
