#include "ui/window_size.h"

#include <algorithm>

namespace medivane {

QSize first_window_size(const QSize& available) {
    if (available.isEmpty()) return kUsualWindowSize;
    // Each side on its own: a wide but short screen keeps the full width.
    const auto side = [](int room, int usual, int smallest) { return std::max(smallest, std::min(usual, room)); };
    return {side(available.width(), kUsualWindowSize.width(), kSmallestWindowSize.width()),
            side(available.height(), kUsualWindowSize.height(), kSmallestWindowSize.height())};
}

bool starts_maximized(const QSize& available) {
    return !available.isEmpty() &&
           (available.width() < kUsualWindowSize.width() || available.height() < kUsualWindowSize.height());
}

QRect fit_frame(const QRect& inside, const QMargins& frame, const QRect& available, const QSize& smallest) {
    if (available.isEmpty()) return inside;
    const QSize room = available.size().shrunkBy(frame);
    const QSize size(std::max(smallest.width(), std::min(inside.width(), room.width())),
                     std::max(smallest.height(), std::min(inside.height(), room.height())));
    // Far edge first, then the near one: a frame larger than the area keeps its top-left corner in it.
    const auto start = [](int at, int length, int area_start, int area_length) {
        return std::max(area_start, std::min(at, area_start + area_length - length));
    };
    const int x = start(inside.x() - frame.left(), size.width() + frame.left() + frame.right(), available.x(),
                        available.width());
    const int y = start(inside.y() - frame.top(), size.height() + frame.top() + frame.bottom(), available.y(),
                        available.height());
    return {QPoint(x + frame.left(), y + frame.top()), size};
}

}  // namespace medivane
