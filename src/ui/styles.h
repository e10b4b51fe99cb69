#pragma once
// The two application-wide style sheets and the colour rules for status and
// role cells. Both sheets come from one rule list, so they cannot drift apart.
#include <QString>

class QWidget;

namespace medivane {

extern const QString DARK_THEME;
extern const QString LIGHT_THEME;

// Text colour (#rrggbb) of a status cell; a null or empty status is neutral.
QString get_status_colors(const QString& status, bool is_dark = true);
// Text colour (#rrggbb) of a role cell; a null or empty role is neutral.
QString get_role_color(const QString& role, bool is_dark = true);

// Text with a meaning of its own: headings, totals, notes and warnings. Each tone
// keeps one hue, in a light shade on the dark theme and a darker one on the light
// theme, so it reads on every panel of either.
enum class Tone { Accent, Success, Warning, Danger, Muted, Violet };
inline constexpr Tone kAllTones[] = {Tone::Accent, Tone::Success, Tone::Warning,
                                     Tone::Danger, Tone::Muted,   Tone::Violet};
// Text colour (#rrggbb) of the tone in one theme.
QString tone_colour(Tone tone, bool is_dark);
// The value of the `tone` property by which both sheets colour labels and flat buttons.
const char* tone_name(Tone tone);
// Colours the text of a label or flat button in the tone, in whichever theme is
// on now or later. A colour in the widget's own style sheet would override it.
void set_tone(QWidget* widget, Tone tone);
// Gives the widget back the colour of its style class.
void clear_tone(QWidget* widget);

// The header's status pills keep one look in both themes: an opaque dark ground
// under light text, which reads on the dark header and on the light one alike.
enum class Badge { Local, Online, Syncing, Offline, BackupFailed, Lan, News2Low, News2LowMedium, News2Medium, News2High };
struct BadgeColours {
    const char* background;
    const char* text;
    const char* border;
};
BadgeColours badge_colours(Badge which);
inline constexpr Badge kAllBadges[] = {Badge::Local,    Badge::Online,         Badge::Syncing,
                                      Badge::Offline,  Badge::BackupFailed,   Badge::Lan,
                                      Badge::News2Low, Badge::News2LowMedium, Badge::News2Medium,
                                      Badge::News2High};
// The style sheet of a pill in the badge's colours.
QString badge_style(Badge which);
// The pill of a NEWS2 band as stored ("low", "low-medium", "medium", "high"):
// green, yellow, orange and red.
Badge news2_badge(const QString& band);

}  // namespace medivane
