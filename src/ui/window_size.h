#pragma once
// The main window's size on opening: its usual size where the screen has room,
// otherwise the room the screen has, but never below the smallest size at
// which the views still lay out. The window manager's frame counts too: the
// title bar and borders must lie on the screen with the rest.
#include <QMargins>
#include <QRect>
#include <QSize>

namespace medivane {

inline constexpr QSize kUsualWindowSize{1380, 860};
inline constexpr QSize kSmallestWindowSize{1080, 720};

// `available` is the screen's area free of panels and task bars; an empty
// size (no screen known) gives the usual size.
QSize first_window_size(const QSize& available);

// A screen whose free area is smaller than the usual size on either side
// opens the window maximized: the window manager then fits frame and all.
bool starts_maximized(const QSize& available);

// The inside's geometry (screen coordinates) that puts the whole frame within
// `available`: a side that sticks out shrinks to the room, never below
// `smallest`, and the frame moves in as far as it has to. Where even the
// smallest size does not fit, the title bar stays in sight. A window that
// fits is left as it is.
QRect fit_frame(const QRect& inside, const QMargins& frame, const QRect& available,
                const QSize& smallest = kSmallestWindowSize);

}  // namespace medivane
