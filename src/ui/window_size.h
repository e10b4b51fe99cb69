#pragma once
// The main window's size on opening: its usual size where the screen has room,
// otherwise the room the screen has, but never below the smallest size at
// which the views still lay out.
#include <QSize>

namespace medivane {

inline constexpr QSize kUsualWindowSize{1380, 860};
inline constexpr QSize kSmallestWindowSize{1080, 720};

// `available` is the screen's area free of panels and task bars; an empty
// size (no screen known) gives the usual size.
QSize first_window_size(const QSize& available);

}  // namespace medivane
