#include <gtest/gtest.h>

#include "ui/window_size.h"

using namespace medivane;

TEST(FirstWindowSize, FitsTheScreenBetweenTheSmallestAndTheUsualSize) {
    struct Case { QSize available; QSize expected; } cases[] = {
        {{1920, 1040}, {1380, 860}},  // room to spare
        {{1380, 860}, {1380, 860}},   // exactly the usual size
        {{1366, 728}, {1366, 728}},   // common laptop, task bar at the bottom
        {{1600, 740}, {1380, 740}},   // wide but short: each side on its own
        {{1300, 1000}, {1300, 860}},
        {{1024, 700}, {1080, 720}},   // smaller than the views allow: the smallest size
        {{1079, 900}, {1080, 860}},
        {{0, 0}, {1380, 860}},        // no screen known
        {{-1, -1}, {1380, 860}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(first_window_size(c.available), c.expected) << c.available.width() << "x" << c.available.height();
}
