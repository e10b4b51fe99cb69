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

TEST(FirstWindowSize, StartsMaximizedOnScreensSmallerThanTheUsualSize) {
    struct Case { QSize available; bool maximized; } cases[] = {
        {{1920, 1040}, false}, {{1380, 860}, false}, {{1366, 768}, true}, {{1440, 859}, true},
        {{1379, 1000}, true},  {{0, 0}, false},      // no screen known
    };
    for (const auto& c : cases)
        EXPECT_EQ(starts_maximized(c.available), c.maximized) << c.available.width() << "x" << c.available.height();
}

// The title bar and borders the window manager puts round the window count:
// the frame, not only the inside, must lie in the free area.
TEST(FrameFit, BringsTheWholeFrameIntoTheFreeArea) {
    const QMargins title_bar(1, 20, 1, 5);
    struct Case { const char* what; QRect inside; QRect available; QRect expected; } cases[] = {
        {"fits already", {100, 120, 1380, 860}, {0, 0, 1920, 1040}, {100, 120, 1380, 860}},
        {"placed at the corner without room for the title bar", {0, 0, 1380, 860}, {0, 0, 1920, 1040},
         {1, 20, 1380, 860}},
        {"as tall as the free area: loses the frame's height", {0, 0, 1440, 860}, {0, 0, 1440, 860},
         {1, 20, 1438, 835}},
        {"off the right and bottom edges", {900, 500, 1380, 860}, {0, 0, 1920, 1040}, {539, 175, 1380, 860}},
        {"a second screen with a panel at its top", {1920, 0, 1380, 860}, {1920, 30, 1920, 1050},
         {1921, 50, 1380, 860}},
        // Not even the smallest size fits with its frame: the title bar stays in sight.
        {"smaller than the smallest size", {0, 0, 1080, 720}, {0, 0, 1024, 700}, {1, 20, 1080, 720}},
        {"no screen known", {5, 5, 1380, 860}, {}, {5, 5, 1380, 860}},
    };
    for (const auto& c : cases) {
        const QRect fitted = fit_frame(c.inside, title_bar, c.available);
        EXPECT_EQ(fitted, c.expected) << c.what;
        if (fitted.size().grownBy(title_bar).width() <= c.available.width() &&
            fitted.size().grownBy(title_bar).height() <= c.available.height())
            EXPECT_TRUE(c.available.contains(fitted.marginsAdded(title_bar))) << c.what;
    }
    // A 1366×768 screen less a task bar: with the smallest size lowered to the room, the frame fits.
    const QRect laptop(0, 0, 1366, 728);
    const QSize room = laptop.size().shrunkBy(title_bar);
    EXPECT_EQ(fit_frame({0, 0, 1366, 728}, title_bar, laptop, kSmallestWindowSize.boundedTo(room)),
              QRect(1, 20, 1364, 703));
}
