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

}  // namespace medivane
