#pragma once
#include <QString>

namespace medivane {

struct DatabaseLocation {
    QString path;
    bool fallback = false;  // the program's folder could not be written
    bool fresh = false;     // with fallback: no file was there yet, so the store starts empty
    QString usual;          // with fallback: the file beside the program that could not be used
};

// Where the database file lives: MEDIVANE_DB when set; otherwise medivane.db
// beside the program; when that folder cannot be written, medivane.db in the
// per-user data folder ($XDG_DATA_HOME/medivane, usually
// ~/.local/share/medivane), created here.
DatabaseLocation database_location(const QString& program_dir);

// What the sign-in window tells the user about a fallback location, so that
// an empty database is not taken for lost records; "" when there is nothing
// to say.
QString fallback_notice(const DatabaseLocation& where);

}  // namespace medivane
