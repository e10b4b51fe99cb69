#include <gtest/gtest.h>

#include <thread>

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

namespace {

// One attempt checked and failed, as the LAN handler makes it.
void fail(LanSignInThrottle& t, const std::string& name, const std::string& address) {
    ASSERT_EQ(t.begin_attempt(name, address), 0) << name << " from " << address;
    t.end_attempt(name, address, false);
}

}  // namespace

TEST(LanSignInThrottle, OneNameIsCountedAcrossAddressesAndSuccessElsewhereDoesNotClearIt) {
    clock::FixedClock fixed(kStart);
    LanSignInThrottle t;
    // Nine failures from nine addresses, then the owner signs in from her tablet.
    for (int i = 0; i < 9; ++i) fail(t, "nina", "10.0.0." + std::to_string(i));
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.200"), 0);
    t.record_success("nina", "10.0.0.200");
    // The tenth failure, from yet another address, locks the name everywhere
    // but where she has just signed in.
    fail(t, "nina", "10.0.0.99");
    for (const char* address : {"10.0.0.99", "192.168.5.5"}) EXPECT_EQ(t.wait_seconds("nina", address), 60) << address;
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.200"), 0);
    EXPECT_EQ(t.wait_seconds("dr.rao", "10.0.0.99"), 0);
    // Each failure after a lock doubles the next, up to a quarter of an hour.
    for (std::int64_t expected : {120, 240, 480, 900, 900}) {
        fixed.advance(t.wait_seconds("nina", "a") * 1000);
        EXPECT_EQ(t.wait_seconds("nina", "a"), 0);
        fail(t, "nina", "b");
        EXPECT_EQ(t.wait_seconds("nina", "a"), expected);
    }
    // A week after her last success there, her tablet is held back like any other.
    fixed.advance(LanSignInThrottle::kTrustedForMs);
    for (int i = 0; i < 10; ++i) fail(t, "nina", "10.0.1." + std::to_string(i));
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.200"), 60);
    // The desk keeps counts of its own.
    SignInThrottle desk;
    EXPECT_EQ(desk.wait_seconds("nina", "this workstation"), 0);
}

TEST(LanSignInThrottle, OneAddressLocksItsOwnGuessesFirst) {
    clock::FixedClock fixed(kStart);
    LanSignInThrottle t;
    for (int i = 0; i < 5; ++i) fail(t, "nina", "10.0.0.7");
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.7"), 5);
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.8"), 0);
    t.record_success("nina", "10.0.0.8");  // another tablet's success leaves this lock alone
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.7"), 5);
}

TEST(LanSignInThrottle, EveryNameFromOneAddressSharesItsCount) {
    clock::FixedClock fixed(kStart);
    LanSignInThrottle t;
    t.record_success("dr.rao", "10.0.0.7");
    for (int i = 0; i < 20; ++i) fail(t, "ghost" + std::to_string(i), "10.0.0.7");
    // Made-up or real, every name waits there alike, but one that signed in from there.
    EXPECT_EQ(t.wait_seconds("never-tried", "10.0.0.7"), 60);
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.7"), 60);
    EXPECT_EQ(t.wait_seconds("dr.rao", "10.0.0.7"), 0);
    EXPECT_EQ(t.wait_seconds("never-tried", "10.0.0.8"), 0);
    // Long names are counted as short ones are.
    const std::string long_name(5000, 'x');
    for (int i = 0; i < 5; ++i) fail(t, long_name, "10.0.0.9");
    EXPECT_EQ(t.wait_seconds(long_name, "10.0.0.9"), 5);
    EXPECT_EQ(t.wait_seconds(long_name + "y", "10.0.0.9"), 0);
}

TEST(LanSignInThrottle, AttemptsCheckedAtOnceNeverPassTheFailuresLeft) {
    clock::FixedClock fixed(kStart);
    LanSignInThrottle t;
    fail(t, "nina", "10.0.0.7");
    // Four failures left: four checks at once, and a fifth waits for them.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(t.begin_attempt("nina", "10.0.0.7"), 0) << i;
    std::int64_t fifth = -1;
    std::thread waiting([&] { fifth = t.begin_attempt("nina", "10.0.0.7"); });
    for (int i = 0; i < 4; ++i) t.end_attempt("nina", "10.0.0.7", false);
    waiting.join();
    EXPECT_EQ(fifth, 5);  // the four failed: the name is locked, and nothing was reserved
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.7"), 5);
    // After a lock one check at a time; a success ends the count.
    fixed.advance(5000);
    ASSERT_EQ(t.begin_attempt("nina", "10.0.0.7"), 0);
    std::thread next([&] { fifth = t.begin_attempt("nina", "10.0.0.7"); });
    t.end_attempt("nina", "10.0.0.7", true);
    next.join();
    EXPECT_EQ(fifth, 0);
    t.end_attempt("nina", "10.0.0.7", true);
    for (int i = 0; i < 4; ++i) fail(t, "nina", "10.0.0.7");
    EXPECT_EQ(t.wait_seconds("nina", "10.0.0.7"), 0);
}

TEST(FailureTable, AFullTableRefusesNewcomersRatherThanDropALock) {
    clock::FixedClock fixed(kStart);
    const ThrottleRule rule{2, 60'000, 900'000, 900'000, 8, false};
    FailureTable t(rule);
    for (int i = 0; i < 8; ++i)
        for (int n = 0; n < rule.free_failures; ++n) t.record_failure("k" + std::to_string(i), kStart);
    const std::int64_t now = kStart + 1000;
    // A newcomer waits for the soonest lock to end; its failure is not taken.
    EXPECT_EQ(t.wait_ms("new", now), 59'000);
    t.record_failure("new", now);
    for (const char* key : {"k0", "k4", "k7"}) EXPECT_EQ(t.wait_ms(key, now), 59'000) << key;
    // Nor does an attempt being checked make way.
    const std::int64_t later = kStart + 60'000;
    t.forget("k0");
    t.begin_attempt("k1", later);
    for (int i = 2; i < 8; ++i) t.forget("k" + std::to_string(i));
    t.begin_attempt("c", later);
    for (int i = 2; i < 8; ++i) t.begin_attempt("b" + std::to_string(i), later);
    EXPECT_EQ(t.wait_ms("another", later), 1000);
    // Once they end there is room again.
    t.end_attempt("c", later, false);
    EXPECT_EQ(t.wait_ms("another", later), 0);
    for (int n = 0; n < rule.free_failures; ++n) t.record_failure("another", later);
    EXPECT_EQ(t.wait_ms("another", later), 60'000);
}
