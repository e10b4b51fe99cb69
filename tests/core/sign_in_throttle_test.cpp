#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/sign_in_throttle.h"

using namespace medivane;

namespace {
constexpr std::int64_t kStart = 1790847000000;  // 2026-10-01 09:30:00 UTC
}

TEST(SignInThrottle, LocksAfterFiveFailuresAndDoublesUpToFiveMinutes) {
    clock::FixedClock fixed(kStart);
    SignInThrottle t;
    for (int i = 0; i < 4; ++i) {
        t.record_failure("nina", "10.0.0.7");
        EXPECT_EQ(t.wait_seconds("nina", "10.0.0.7"), 0) << i;
    }
    t.record_failure("nina", "10.0.0.7");
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.7"), 5);
    fixed.advance(4001);
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.7"), 1);  // rounded up
    // Each failure after the lock ends doubles the next one, up to 300 s.
    for (std::int64_t expected : {10, 20, 40, 80, 160, 300, 300}) {
        fixed.advance(t.wait_seconds("nina", "10.0.0.7") * 1000);
        EXPECT_EQ(t.wait_seconds("nina", "10.0.0.7"), 0);
        t.record_failure("nina", "10.0.0.7");
        EXPECT_EQ(t.wait_seconds("nina", "10.0.0.7"), expected);
    }
    // Another address, another user name: their own counts.
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.8"), 0);
    EXPECT_EQ(t.wait_seconds("dr.rao", "10.0.0.7"), 0);
    // A clock set back does not make the lock longer than the longest.
    fixed.advance(-3600 * 1000);
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.7"), 300);
}

TEST(SignInThrottle, SuccessAndTimeClearTheCount) {
    clock::FixedClock fixed(kStart);
    SignInThrottle t;
    for (int i = 0; i < 4; ++i) t.record_failure("nina", "a");
    t.record_success("nina", "a");
    for (int i = 0; i < 4; ++i) t.record_failure("nina", "a");
    EXPECT_EQ(t.wait_seconds("nina", "a"), 0);  // the count began again at the success
    t.record_failure("nina", "a");
    EXPECT_EQ(t.wait_seconds("nina", "a"), 5);
    // A quarter of an hour after the lock, the record is forgotten.
    fixed.advance(SignInThrottle::kFirstLockMs + SignInThrottle::kForgetAfterMs + 1);
    t.record_failure("nina", "a");
    EXPECT_EQ(t.wait_seconds("nina", "a"), 0);
}

TEST(SignInThrottle, ManyNamesDoNotPushOutALockedOne) {
    clock::FixedClock fixed(kStart);
    SignInThrottle t;
    for (int i = 0; i < 5; ++i) t.record_failure("admin", "attacker");
    fixed.advance(1);
    // Flooding with other names makes room from the longest idle, not the lock.
    for (std::size_t i = 0; i < SignInThrottle::kMaxTracked + 10; ++i) t.record_failure("u" + std::to_string(i), "attacker");
    EXPECT_EQ(t.wait_seconds("admin", "attacker"), 5);
    EXPECT_EQ(too_many_failures_message(5), "Too many failed attempts. Try again in 5 s.");
}
