#include "core/sign_in_throttle.h"

#include <algorithm>
#include <limits>

#include "core/clock.h"

namespace medivane {

namespace {

std::int64_t whole_seconds(std::int64_t ms) { return (ms + 999) / 1000; }

std::string source_key(const std::string& username, const std::string& address) {
    return username + '\0' + address;
}

}  // namespace

std::int64_t FailureTable::wait_ms(const std::string& key, std::int64_t now) const {
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        if (!locked(it->second, now)) return 0;
        // A clock set back never makes a lock longer than the longest one.
        return std::min(it->second.locked_until_ms - now, rule_.longest_lock_ms);
    }
    if (entries_.size() < rule_.max_tracked || rule_.evict_locks) return 0;
    std::int64_t soonest = std::numeric_limits<std::int64_t>::max();
    for (const auto& [k, e] : entries_) {
        if (!locked(e, now)) return 0;  // make_room can drop this one
        soonest = std::min(soonest, e.locked_until_ms - now);
    }
    return std::min(soonest, rule_.longest_lock_ms);
}

void FailureTable::record_failure(const std::string& key, std::int64_t now) {
    auto it = entries_.find(key);
    if (it != entries_.end() && now - it->second.last_failure_ms > rule_.forget_after_ms && !locked(it->second, now))
        it->second = Entry{};
    if (it == entries_.end()) {
        if (!make_room(now)) return;
        it = entries_.emplace(key, Entry{}).first;
    }
    Entry& e = it->second;
    e.failures += 1;
    e.last_failure_ms = now;
    if (e.failures >= rule_.free_failures) {
        std::int64_t lock_ms = rule_.first_lock_ms;
        for (int n = rule_.free_failures; n < e.failures && lock_ms < rule_.longest_lock_ms; ++n) lock_ms *= 2;
        e.locked_until_ms = now + std::min(lock_ms, rule_.longest_lock_ms);
    }
}

bool FailureTable::make_room(std::int64_t now) {
    if (entries_.size() < rule_.max_tracked) return true;
    std::erase_if(entries_, [&](const auto& item) {
        return now - item.second.last_failure_ms > rule_.forget_after_ms && !locked(item.second, now);
    });
    if (entries_.size() < rule_.max_tracked) return true;
    // The longest idle of the keys not locked now; a lock goes last, or never.
    auto idle = std::min_element(entries_.begin(), entries_.end(), [&](const auto& a, const auto& b) {
        return std::pair(locked(a.second, now), a.second.last_failure_ms) <
               std::pair(locked(b.second, now), b.second.last_failure_ms);
    });
    if (locked(idle->second, now) && !rule_.evict_locks) return false;
    entries_.erase(idle);
    return true;
}

std::int64_t SignInThrottle::wait_seconds(const std::string& username, const std::string& address) {
    const std::int64_t now = clock::now_ms();
    std::lock_guard lock(lock_);
    return whole_seconds(entries_.wait_ms(source_key(username, address), now));
}

void SignInThrottle::record_failure(const std::string& username, const std::string& address) {
    const std::int64_t now = clock::now_ms();
    std::lock_guard lock(lock_);
    entries_.record_failure(source_key(username, address), now);
}

void SignInThrottle::record_success(const std::string& username, const std::string& address) {
    std::lock_guard lock(lock_);
    entries_.forget(source_key(username, address));
}

std::int64_t LanSignInThrottle::wait_seconds(const std::string& username, const std::string& address, bool known) {
    const std::int64_t now = clock::now_ms();
    std::lock_guard lock(lock_);
    if (!known) return whole_seconds(by_name_.wait_ms("a" + address, now));
    return whole_seconds(
        std::max(by_name_.wait_ms("n" + username, now), by_source_.wait_ms(source_key(username, address), now)));
}

void LanSignInThrottle::record_failure(const std::string& username, const std::string& address, bool known) {
    const std::int64_t now = clock::now_ms();
    std::lock_guard lock(lock_);
    if (!known) return by_name_.record_failure("a" + address, now);
    by_name_.record_failure("n" + username, now);
    by_source_.record_failure(source_key(username, address), now);
}

void LanSignInThrottle::record_success(const std::string& username, const std::string& address) {
    std::lock_guard lock(lock_);
    by_source_.forget(source_key(username, address));
}

bool LanSignInThrottle::first_held_back(const std::string& username, const std::string& address,
                                        std::int64_t wait_seconds) {
    const std::int64_t now = clock::now_ms();
    std::lock_guard lock(lock_);
    if (held_back_until_ms_.size() >= kMaxHeldBackNoted) {
        std::erase_if(held_back_until_ms_, [now](const auto& entry) { return entry.second <= now; });
        // Still full: forgetting only means a few more rows are written.
        if (held_back_until_ms_.size() >= kMaxHeldBackNoted) held_back_until_ms_.clear();
    }
    auto [it, inserted] = held_back_until_ms_.try_emplace({username, address}, 0);
    if (!inserted && now < it->second) return false;
    it->second = now + wait_seconds * 1000;
    return true;
}

std::string too_many_failures_message(std::int64_t seconds) {
    return "Too many failed attempts. Try again in " + std::to_string(seconds) + " s.";
}

}  // namespace medivane
