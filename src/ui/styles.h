#pragma once
// The two application-wide style sheets and the colour rules for status and
// role cells. Both sheets come from one rule list, so they cannot drift apart.
#include <QString>

namespace medivane {

extern const QString DARK_THEME;
extern const QString LIGHT_THEME;

// Text colour (#rrggbb) of a status cell; a null or empty status is neutral.
QString get_status_colors(const QString& status, bool is_dark = true);
// Text colour (#rrggbb) of a role cell; a null or empty role is neutral.
QString get_role_color(const QString& role, bool is_dark = true);

}  // namespace medivane
