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
// counts a name's failures from every address together, so spreading guesses
// over many addresses gains nothing, and every failure from one address
// together, so a stream of made-up names gains nothing either. It never asks
// whether a name is an account's: a name that is none is counted and locked
// exactly as one that is, so no answer tells the two apart.
//
// Time is read from clock::now_ms(), so tests move it by hand.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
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
    // Clears the key's count and lock; attempts still being checked stay counted.
    void forget(const std::string& key);

    // Attempts being checked. No more are checked at once than the failures
    // left before the next lock (one once a lock has ended), so attempts made
    // side by side cannot pass the limit that attempts made in turn meet.
    bool has_room_for_attempt(const std::string& key, std::int64_t now) const;
    void begin_attempt(const std::string& key, std::int64_t now);
    // Ends an attempt begun, counting it when it failed.
    void end_attempt(const std::string& key, std::int64_t now, bool failed);

private:
    struct Entry {
        int failures = 0;
        int in_flight = 0;
        std::int64_t last_failure_ms = 0;
        std::int64_t locked_until_ms = 0;
    };
    bool locked(const Entry& e, std::int64_t now) const { return e.locked_until_ms > now; }
    // An entry that must stay: locked, or with attempts being checked.
    bool busy(const Entry& e, std::int64_t now) const { return locked(e, now) || e.in_flight > 0; }
    // Whether the failures have been idle long enough to start again.
    bool stale(const Entry& e, std::int64_t now) const {
        return !locked(e, now) && now - e.last_failure_ms > rule_.forget_after_ms;
    }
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
    // One name from anywhere.
    static constexpr ThrottleRule kPerName{10, 60'000, 900'000, 900'000, 4096, false};
    // One name from one address: a tablet with a stale password stops early.
    static constexpr ThrottleRule kPerSource{5, 5'000, 300'000, 900'000, 4096, false};
    // Every name from one address: a stream of made-up names.
    static constexpr ThrottleRule kPerAddress{20, 60'000, 900'000, 900'000, 4096, false};
    // A name that signed in from an address is not held back there by the
    // locks of the name or of the address (its own count from there still
    // holds) for this long after its latest success, so nobody can keep an
    // account off the tablets it works from by failing for it elsewhere.
    static constexpr std::int64_t kTrustedForMs = 7LL * 24 * 3600 * 1000;
    static constexpr std::size_t kMaxTrusted = 4096;
    // How long an attempt waits for the attempts of the same name or address
    // that are being checked, and how many attempts wait at once.
    static constexpr std::chrono::milliseconds kLongestQueue{2000};
    static constexpr int kMaxQueued = 32;

    // Whole seconds (rounded up) until this name may try again from this
    // address; 0 when it may try now. Reserves nothing.
    std::int64_t wait_seconds(const std::string& username, const std::string& address);
    // Reserves the check of one attempt and answers 0, or answers the whole
    // seconds to wait and reserves nothing. An attempt over the number that
    // may be checked at once waits (up to kLongestQueue) for those being
    // checked to end. Every reservation is ended by end_attempt.
    std::int64_t begin_attempt(const std::string& username, const std::string& address);
    void end_attempt(const std::string& username, const std::string& address, bool succeeded);
    // A success without a check reserved (a password verified before): clears
    // the name's count from this address only, as end_attempt's success does,
    // so a colleague's tablet signing in every few seconds does not wipe out
    // failures from elsewhere.
    void record_success(const std::string& username, const std::string& address);

    // True the first time a held-back name is seen from an address during
    // one wait of wait_seconds: the trail records that attempt, not every
    // retry of a flood, each of which would cost a disk flush.
    bool first_held_back(const std::string& username, const std::string& address, std::int64_t wait_seconds);
    // True for the first attempt with a name that is no account from an
    // address, then not again until the address's lock ends, and at least
    // kPerAddress.first_lock_ms later: however many names it makes up, an
    // address writes one row per lock.
    bool first_unknown_name(const std::string& address);

private:
    // Pairs (name, address) and addresses noted at once; past this the ended
    // waits are forgotten.
    static constexpr std::size_t kMaxNoted = 4096;

    std::int64_t lock_wait_ms(const std::string& name, const std::string& address, std::int64_t now) const;
    bool trusted(const std::string& name, const std::string& address, std::int64_t now) const;
    void trust(const std::string& name, const std::string& address, std::int64_t now);

    std::mutex lock_;
    std::condition_variable attempt_ended_;
    int queued_ = 0;
    FailureTable by_name_{kPerName};
    FailureTable by_source_{kPerSource};
    FailureTable by_address_{kPerAddress};
    // Names as the tables key them (a long one by its digest).
    std::map<std::pair<std::string, std::string>, std::int64_t> trusted_since_ms_;
    std::map<std::pair<std::string, std::string>, std::int64_t> held_back_until_ms_;
    std::map<std::string, std::int64_t> unknown_noted_until_ms_;
};

// The refusal a locked-out sign-in reads.
std::string too_many_failures_message(std::int64_t seconds);

// How the audit trail names a sign-in's user name that is no account's: a
// short keyed hash, the same for the same name while the program runs. The
// name as typed is never kept: it may be a password typed in the wrong field.
std::string unknown_name_tag(std::string_view username);

}  // namespace medivane
