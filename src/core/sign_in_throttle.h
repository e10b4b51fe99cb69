#pragma once
// Failed sign-ins cost the one who fails, not the ward.
//
// SignInThrottle guards the desk's own sign-in. After kFreeFailures failures
// for one user name from one address, that name is locked from that address:
// every attempt is refused at once, without deriving a password key, until
// the lock ends. Each further failure doubles the lock, up to kLongestLock. A
// success clears the name's record for that address; a record left alone for
// kForgetAfter is forgotten. The address keeps one person's typing from
// locking a colleague out at another desk.
//
// LanSignInThrottle guards the LAN and keeps counts of its own, so guessing
// from the ward network never locks staff out of the workstation itself. It
// also counts a name's failures from every address together, so spreading
// guesses over many addresses gains nothing.
//
// Time is read from clock::now_ms(), so tests move it by hand.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace medivane {

// How failures for one key turn into locks.
struct ThrottleRule {
    int free_failures;                 // failures before the first lock
    std::int64_t first_lock_ms;        // doubled by each later failure...
    std::int64_t longest_lock_ms;      // ...up to this
    std::int64_t forget_after_ms;      // an unlocked record idle this long starts again
    std::size_t max_tracked;           // keys held at once
    bool evict_locks;                  // when full of locks: drop the oldest (true) or take no new key (false)
};

// Failure counts per key under one rule. Not locked: its owner locks.
class FailureTable {
public:
    explicit FailureTable(ThrottleRule rule) : rule_(rule) {}

    // Milliseconds until the key may try again; 0 when it may try now. A key
    // the table has no room for waits until the soonest lock ends.
    std::int64_t wait_ms(const std::string& key, std::int64_t now) const;
    void record_failure(const std::string& key, std::int64_t now);
    void forget(const std::string& key) { entries_.erase(key); }

private:
    struct Entry {
        int failures = 0;
        std::int64_t last_failure_ms = 0;
        std::int64_t locked_until_ms = 0;
    };
    bool locked(const Entry& e, std::int64_t now) const { return e.locked_until_ms > now; }
    // Whether a new key can be taken, making room when it can.
    bool make_room(std::int64_t now);

    ThrottleRule rule_;
    std::map<std::string, Entry> entries_;
};

class SignInThrottle {
public:
    static constexpr int kFreeFailures = 5;
    static constexpr std::int64_t kFirstLockMs = 5'000;
    static constexpr std::int64_t kLongestLockMs = 300'000;
    static constexpr std::int64_t kForgetAfterMs = 900'000;
    // Names tracked at once; past this the longest-idle record that is not
    // locked makes room.
    static constexpr std::size_t kMaxTracked = 4096;

    // Whole seconds (rounded up) until this name may try again from this
    // address; 0 when it may try now.
    std::int64_t wait_seconds(const std::string& username, const std::string& address);
    void record_failure(const std::string& username, const std::string& address);
    void record_success(const std::string& username, const std::string& address);

private:
    std::mutex lock_;
    FailureTable entries_{{kFreeFailures, kFirstLockMs, kLongestLockMs, kForgetAfterMs, kMaxTracked, true}};
};

class LanSignInThrottle {
public:
    // One name from anywhere, and the made-up names from one address.
    static constexpr ThrottleRule kPerName{10, 60'000, 900'000, 900'000, 4096, false};
    // One name from one address: a tablet with a stale password stops early.
    static constexpr ThrottleRule kPerSource{5, 5'000, 300'000, 900'000, 4096, false};

    // Whole seconds (rounded up) until this attempt may be checked; 0 when it
    // may be checked now. known: the name is an active account's. Names that
    // are not share one count per address, so a stream of made-up names takes
    // one entry, not one each.
    std::int64_t wait_seconds(const std::string& username, const std::string& address, bool known);
    void record_failure(const std::string& username, const std::string& address, bool known);
    // Clears the name's count from this address only: a colleague's tablet
    // signing in every few seconds must not wipe out failures from elsewhere.
    void record_success(const std::string& username, const std::string& address);
    // True the first time a held-back name is seen from an address during
    // one wait of wait_seconds: the trail records that attempt, not every
    // retry of a flood, each of which would cost a disk flush.
    bool first_held_back(const std::string& username, const std::string& address, std::int64_t wait_seconds);

private:
    // Pairs (name, address) noted by first_held_back at once; past this the
    // ended waits are forgotten, and if none has ended, all of them.
    static constexpr std::size_t kMaxHeldBackNoted = 4096;

    std::mutex lock_;
    FailureTable by_name_{kPerName};
    FailureTable by_source_{kPerSource};
    std::map<std::pair<std::string, std::string>, std::int64_t> held_back_until_ms_;
};

// The refusal a locked-out sign-in reads.
std::string too_many_failures_message(std::int64_t seconds);

}  // namespace medivane
