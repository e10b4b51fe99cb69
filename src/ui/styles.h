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

// The header's status pills keep one look in both themes: an opaque dark ground
// under light text, which reads on the dark header and on the light one alike.
enum class Badge { Local, Online, Syncing, Offline, BackupFailed, Lan };
struct BadgeColours {
    const char* background;
    const char* text;
    const char* border;
};
BadgeColours badge_colours(Badge which);
inline constexpr Badge kAllBadges[] = {Badge::Local,   Badge::Online,       Badge::Syncing,
                                      Badge::Offline, Badge::BackupFailed, Badge::Lan};

}  // namespace medivane
