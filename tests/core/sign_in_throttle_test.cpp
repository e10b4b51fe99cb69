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

TEST(LanSignInThrottle, OneNameIsCountedAcrossAddressesAndSuccessElsewhereDoesNotClearIt) {
    clock::FixedClock fixed(kStart);
    LanSignInThrottle t;
    // Nine failures from nine addresses, then the owner signs in from her tablet.
    for (int i = 0; i < 9; ++i) t.record_failure("nina", "10.0.0." + std::to_string(i), true);
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.200", true), 0);
    t.record_success("nina", "10.0.0.200");
    // The tenth failure, from yet another address, locks the name everywhere.
    t.record_failure("nina", "10.0.0.99", true);
    for (const char* address : {"10.0.0.99", "10.0.0.200", "192.168.5.5"})
        EXPECT_EQ(t.wait_seconds("nina", address, true), 60) << address;
    EXPECT_EQ(t.wait_seconds("dr.rao", "10.0.0.99", true), 0);
    // Each failure after a lock doubles the next, up to a quarter of an hour.
    for (std::int64_t expected : {120, 240, 480, 900, 900}) {
        fixed.advance(t.wait_seconds("nina", "a", true) * 1000);
        EXPECT_EQ(t.wait_seconds("nina", "a", true), 0);
        t.record_failure("nina", "b", true);
        EXPECT_EQ(t.wait_seconds("nina", "a", true), expected);
    }
    // The desk keeps counts of its own.
    SignInThrottle desk;
    EXPECT_EQ(desk.wait_seconds("nina", "this workstation"), 0);
}

TEST(LanSignInThrottle, OneAddressLocksItsOwnGuessesFirst) {
    clock::FixedClock fixed(kStart);
    LanSignInThrottle t;
    for (int i = 0; i < 5; ++i) t.record_failure("nina", "10.0.0.7", true);
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.7", true), 5);
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.8", true), 0);
    t.record_success("nina", "10.0.0.8");  // another tablet's success leaves this lock alone
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.7", true), 5);
}

TEST(LanSignInThrottle, MadeUpNamesShareOneCountPerAddress) {
    clock::FixedClock fixed(kStart);
    LanSignInThrottle t;
    for (int i = 0; i < 10; ++i) t.record_failure("ghost" + std::to_string(i), "10.0.0.7", false);
    EXPECT_EQ(t.wait_seconds("never-tried", "10.0.0.7", false), 60);
    EXPECT_EQ(t.wait_seconds("never-tried", "10.0.0.8", false), 0);
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.7", true), 0);  // a real account's count is its own
}

TEST(LanSignInThrottle, AFullTableRefusesNewcomersRatherThanDropALock) {
    clock::FixedClock fixed(kStart);
    LanSignInThrottle t;
    const std::size_t full = LanSignInThrottle::kPerName.max_tracked;
    auto address = [](std::size_t i) { return "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1"; };
    for (std::size_t i = 0; i < full; ++i)
        for (int n = 0; n < LanSignInThrottle::kPerName.free_failures; ++n) t.record_failure("x", address(i), false);
    fixed.advance(1000);
    // A newcomer waits for the soonest lock to end; its failure is not taken.
    EXPECT_EQ(t.wait_seconds("x", "172.16.0.1", false), 59);
    t.record_failure("x", "172.16.0.1", false);
    for (std::size_t i : {std::size_t{0}, full / 2, full - 1}) EXPECT_EQ(t.wait_seconds("x", address(i), false), 59) << i;
    // Once the locks end there is room again.
    fixed.advance(60'000);
    EXPECT_EQ(t.wait_seconds("x", "172.16.0.1", false), 0);
    for (int n = 0; n < LanSignInThrottle::kPerName.free_failures; ++n) t.record_failure("x", "172.16.0.1", false);
    EXPECT_EQ(t.wait_seconds("x", "172.16.0.1", false), 60);
}
