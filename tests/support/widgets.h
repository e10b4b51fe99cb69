#pragma once
// Finding the widgets a UI test drives.
#include <gtest/gtest.h>

#include <QObject>

namespace medivane::testing {

// The child with this object name; a missing one fails the test (and gives null).
template <class W>
W* field(QObject* parent, const char* name) {
    W* w = parent->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

}  // namespace medivane::testing
