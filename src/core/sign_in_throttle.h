#pragma once
// Failed sign-ins cost the one who fails, not the ward. After kFreeFailures
// failures for one user name from one address, that name is locked from that
// address: every attempt is refused at once, without deriving a password key,
// until the lock ends. Each further failure doubles the lock, up to
// kLongestLock. A success clears the name's record for that address; a
// record left alone for kForgetAfter is forgotten.
//
// The address keeps one person's typing from locking a colleague out at
// another desk. Time is read from clock::now_ms(), so tests move it by hand.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace medivane {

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
    struct Entry {
        int failures = 0;
        std::int64_t last_failure_ms = 0;
        std::int64_t locked_until_ms = 0;
    };
    using Key = std::pair<std::string, std::string>;
    void make_room(std::int64_t now);

    std::mutex lock_;
    std::map<Key, Entry> entries_;
};

// The refusal a locked-out sign-in reads.
std::string too_many_failures_message(std::int64_t seconds);

}  // namespace medivane
