#include "core/sign_in_throttle.h"

#include <algorithm>

#include "core/clock.h"

namespace medivane {

std::int64_t SignInThrottle::wait_seconds(const std::string& username, const std::string& address) {
    const std::int64_t now = clock::now_ms();
    std::lock_guard lock(lock_);
    auto it = entries_.find({username, address});
    if (it == entries_.end() || it->second.locked_until_ms <= now) return 0;
    // A clock set back never makes a lock longer than the longest one.
    const std::int64_t left = std::min(it->second.locked_until_ms - now, kLongestLockMs);
    return (left + 999) / 1000;
}

void SignInThrottle::record_failure(const std::string& username, const std::string& address) {
    const std::int64_t now = clock::now_ms();
    std::lock_guard lock(lock_);
    auto it = entries_.find({username, address});
    if (it != entries_.end() && now - it->second.last_failure_ms > kForgetAfterMs &&
        it->second.locked_until_ms <= now)
        it->second = Entry{};
    if (it == entries_.end()) {
        make_room(now);
        it = entries_.emplace(Key{username, address}, Entry{}).first;
    }
    Entry& e = it->second;
    e.failures += 1;
    e.last_failure_ms = now;
    if (e.failures >= kFreeFailures) {
        std::int64_t lock_ms = kFirstLockMs;
        for (int n = kFreeFailures; n < e.failures && lock_ms < kLongestLockMs; ++n) lock_ms *= 2;
        e.locked_until_ms = now + std::min(lock_ms, kLongestLockMs);
    }
}

void SignInThrottle::record_success(const std::string& username, const std::string& address) {
    std::lock_guard lock(lock_);
    entries_.erase({username, address});
}

void SignInThrottle::make_room(std::int64_t now) {
    if (entries_.size() < kMaxTracked) return;
    std::erase_if(entries_, [now](const auto& item) {
        return now - item.second.last_failure_ms > kForgetAfterMs && item.second.locked_until_ms <= now;
    });
    if (entries_.size() < kMaxTracked) return;
    // The longest idle of the names not locked now; a lock goes last.
    auto idle = std::min_element(entries_.begin(), entries_.end(), [now](const auto& a, const auto& b) {
        return std::pair(a.second.locked_until_ms > now, a.second.last_failure_ms) <
               std::pair(b.second.locked_until_ms > now, b.second.last_failure_ms);
    });
    entries_.erase(idle);
}

std::string too_many_failures_message(std::int64_t seconds) {
    return "Too many failed attempts. Try again in " + std::to_string(seconds) + " s.";
}

}  // namespace medivane
