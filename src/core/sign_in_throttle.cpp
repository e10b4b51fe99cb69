/*
 * Slows down repeated failed sign-ins. FailureTable counts failures per key, sets locks that
 * double and limits its own size; its methods take no mutex, so the classes around it hold lock_
 * during each call. SignInThrottle keys on name and address together, while LanSignInThrottle also
 * counts each alone, remembers pairs that lately signed in and queues attempts. There, each
 * begin_attempt that returns 0 needs one end_attempt with the same name and address, which takes
 * the count down, records the result and wakes the queue. The rest limits repeated notes and words
 * messages.
 */
#include "core/sign_in_throttle.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include "core/clock.h"
#include "core/text.h"

namespace medivane {

namespace {

// Rounds up, because 0 means no wait: 1 ms left gives 1 s and 1500 ms gives 2 s.
std::int64_t whole_seconds(std::int64_t ms) { return (ms + 999) / 1000; }

// The zero byte keeps the parts distinct: "ab" with "c" and "a" with "bc" give different keys, as
// long as the address holds no zero byte.
std::string source_key(const std::string& username, const std::string& address) {
    return username + '\0' + address;
}

// A name as the LAN's tables hold it: a long one by its digest, so a flood of
// long made-up names costs the tables no more than short ones.
std::string throttle_key(const std::string& username) {
    // A digest key is "#" and 64 hex digits, 65 characters in all, so it cannot equal a name kept
    // as typed, which has at most 64.
    if (username.size() <= 64) return username;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(username.data(), username.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return "#" + lower_hex(digest.data(), length);
}

}  // namespace

std::int64_t FailureTable::wait_ms(const std::string& key, std::int64_t now) const {
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        if (!locked(it->second, now)) return 0;
        // A clock set back never makes a lock longer than the longest one.
        return std::min(it->second.locked_until_ms - now, rule_.longest_lock_ms);
    }
    // A key without an entry waits only when the table is full and locks may not be dropped, for
    // then make_room might find it no place.
    if (entries_.size() < rule_.max_tracked || rule_.evict_locks) return 0;
    std::int64_t soonest = std::numeric_limits<std::int64_t>::max();
    for (const auto& [k, e] : entries_) {
        if (!busy(e, now)) return 0;  // make_room can drop this one
        // The first lock to end is the earliest moment a locked entry can give up its place.
        if (locked(e, now)) soonest = std::min(soonest, e.locked_until_ms - now);
    }
    // Full of attempts being checked: they end within moments.
    if (soonest == std::numeric_limits<std::int64_t>::max()) return 1000;
    return std::min(soonest, rule_.longest_lock_ms);
}

void FailureTable::record_failure(const std::string& key, std::int64_t now) {
    auto it = entries_.find(key);
    // Old failures no longer count, but attempts still being checked do, so their number is
    // carried over.
    if (it != entries_.end() && stale(it->second, now)) it->second = Entry{.in_flight = it->second.in_flight};
    if (it == entries_.end()) {
        if (!make_room(now)) return;
        it = entries_.emplace(key, Entry{}).first;
    }
    Entry& e = it->second;
    e.failures += 1;
    e.last_failure_ms = now;
    if (e.failures >= rule_.free_failures) {
        std::int64_t lock_ms = rule_.first_lock_ms;
        // Doubles once for each failure past the free ones. If five were free and the first lock
        // 30 s, the fifth failure would give 30 s, the sixth 60 s and the eighth 240 s. Stopping
        // at the longest lock keeps the doubling from overflowing, and the min below trims the
        // last step.
        for (int n = rule_.free_failures; n < e.failures && lock_ms < rule_.longest_lock_ms; ++n) lock_ms *= 2;
        e.locked_until_ms = now + std::min(lock_ms, rule_.longest_lock_ms);
    }
}

void FailureTable::forget(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    // While attempts are running the entry must stay, or has_room_for_attempt would no longer
    // count them.
    if (it->second.in_flight > 0)
        it->second = Entry{.in_flight = it->second.in_flight};
    else
        entries_.erase(it);
}

bool FailureTable::has_room_for_attempt(const std::string& key, std::int64_t now) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return true;
    const Entry& e = it->second;
    const int failures = stale(e, now) ? 0 : e.failures;
    // Running attempts are treated as if they will fail: with five free failures and three on
    // record, two may run at once. When the free ones are used up, one runs at a time.
    const int at_once = failures < rule_.free_failures ? rule_.free_failures - failures : 1;
    return e.in_flight < at_once;
}

void FailureTable::begin_attempt(const std::string& key, std::int64_t now) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (!make_room(now)) return;  // wait_ms already kept such a key waiting
        it = entries_.emplace(key, Entry{}).first;
    }
    it->second.in_flight += 1;
}

void FailureTable::end_attempt(const std::string& key, std::int64_t now, bool failed) {
    auto it = entries_.find(key);
    // The entry can be gone, and the count must not drop below zero. It is lowered before
    // record_failure, which may carry it into a fresh entry.
    if (it != entries_.end() && it->second.in_flight > 0) it->second.in_flight -= 1;
    if (failed) return record_failure(key, now);
    // A success leaves no entry behind that holds nothing.
    if (it != entries_.end() && it->second.failures == 0 && it->second.in_flight == 0) entries_.erase(it);
}

bool FailureTable::make_room(std::int64_t now) {
    if (entries_.size() < rule_.max_tracked) return true;
    // Entries that no longer count go first, all in one pass; one that still counts is given up
    // only if that frees nothing.
    std::erase_if(entries_, [&](const auto& item) { return stale(item.second, now) && !busy(item.second, now); });
    if (entries_.size() < rule_.max_tracked) return true;
    // The longest idle of the keys not busy now; a lock goes last, or never.
    auto idle = std::min_element(entries_.begin(), entries_.end(), [&](const auto& a, const auto& b) {
        return std::pair(busy(a.second, now), a.second.last_failure_ms) <
               std::pair(busy(b.second, now), b.second.last_failure_ms);
    });
    // Entries that are not busy sort first, so a busy one here means that all of them are.
    if (busy(idle->second, now) && !rule_.evict_locks) return false;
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

std::int64_t LanSignInThrottle::lock_wait_ms(const std::string& name, const std::string& address,
                                             std::int64_t now) const {
    const std::int64_t own = by_source_.wait_ms(source_key(name, address), now);
    // A pair that signed in lately answers only for its own failures, so others failing on the
    // same name or address cannot lock it out. For the rest, the longest of the three waits holds.
    if (trusted(name, address, now)) return own;
    return std::max({own, by_name_.wait_ms(name, now), by_address_.wait_ms(address, now)});
}

bool LanSignInThrottle::trusted(const std::string& name, const std::string& address, std::int64_t now) const {
    auto it = trusted_since_ms_.find({name, address});
    return it != trusted_since_ms_.end() && now - it->second <= kTrustedForMs;
}

void LanSignInThrottle::trust(const std::string& name, const std::string& address, std::int64_t now) {
    // Renewing a listed pair adds no entry, so room is made only for a new one: expired pairs go
    // first, then, if still full, the one whose last success is oldest.
    if (trusted_since_ms_.size() >= kMaxTrusted && !trusted_since_ms_.contains({name, address})) {
        std::erase_if(trusted_since_ms_, [now](const auto& item) { return now - item.second > kTrustedForMs; });
        if (trusted_since_ms_.size() >= kMaxTrusted)
            trusted_since_ms_.erase(std::min_element(trusted_since_ms_.begin(), trusted_since_ms_.end(),
                                                     [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    trusted_since_ms_[{name, address}] = now;
}

std::int64_t LanSignInThrottle::wait_seconds(const std::string& username, const std::string& address) {
    const std::string name = throttle_key(username);
    std::lock_guard lock(lock_);
    return whole_seconds(lock_wait_ms(name, address, clock::now_ms()));
}

std::int64_t LanSignInThrottle::begin_attempt(const std::string& username, const std::string& address) {
    const std::string name = throttle_key(username);
    const std::string source = source_key(name, address);
    // Set once, outside the loop and on the steady clock, so neither repeated wake-ups nor a
    // changed system time stretch the wait.
    const auto give_up = std::chrono::steady_clock::now() + kLongestQueue;
    std::unique_lock lock(lock_);
    for (;;) {
        const std::int64_t now = clock::now_ms();
        // Asked again on each pass, because the attempt that just ended may have failed and set a
        // lock.
        if (const std::int64_t wait = lock_wait_ms(name, address, now)) return whole_seconds(wait);
        // All the questions come before the first count, within one hold of lock_, so an attempt
        // is entered in three tables or in none.
        const bool room = by_source_.has_room_for_attempt(source, now) &&
                          (trusted(name, address, now) ||
                           (by_name_.has_room_for_attempt(name, now) && by_address_.has_room_for_attempt(address, now)));
        if (room) {
            by_source_.begin_attempt(source, now);
            // A trusted pair is counted here too, though not held to these limits, so end_attempt
            // can lower all three without knowing who was trusted.
            by_name_.begin_attempt(name, now);
            by_address_.begin_attempt(address, now);
            return 0;
        }
        // The 1 returned here, and after a timeout below, means a short wait before asking again,
        // not a lock. The cap limits how many threads can sleep here.
        if (queued_ >= kMaxQueued) return 1;
        ++queued_;
        // lock_ is released during the wait, which lets end_attempt in. A wake-up grants nothing
        // by itself; it only leads to another pass, so a spurious one does no harm.
        const bool ended = attempt_ended_.wait_until(lock, give_up) == std::cv_status::no_timeout;
        --queued_;
        if (!ended) return 1;
    }
}

void LanSignInThrottle::end_attempt(const std::string& username, const std::string& address, bool succeeded) {
    const std::string name = throttle_key(username);
    const std::string source = source_key(name, address);
    const std::int64_t now = clock::now_ms();
    {
        std::lock_guard lock(lock_);
        by_source_.end_attempt(source, now, !succeeded);
        by_name_.end_attempt(name, now, !succeeded);
        by_address_.end_attempt(address, now, !succeeded);
        if (succeeded) {
            // Only the pair's failures are cleared. Those of the name and the address stay, so one
            // good sign-in does not wipe out what others caused.
            by_source_.forget(source);
            trust(name, address, now);
        }
    }
    // Waiters queue for different keys, so waking just one might pick one that still has no room.
    // It happens after lock_ is released, so they do not wake only to block on it.
    attempt_ended_.notify_all();
}

void LanSignInThrottle::record_success(const std::string& username, const std::string& address) {
    const std::string name = throttle_key(username);
    std::lock_guard lock(lock_);
    // Attempts still running stay counted, as forget keeps their number; end_attempt lowers it.
    by_source_.forget(source_key(name, address));
    trust(name, address, clock::now_ms());
}

bool LanSignInThrottle::first_held_back(const std::string& username, const std::string& address,
                                        std::int64_t wait_seconds) {
    const std::string name = throttle_key(username);
    const std::int64_t now = clock::now_ms();
    std::lock_guard lock(lock_);
    if (held_back_until_ms_.size() >= kMaxNoted) {
        std::erase_if(held_back_until_ms_, [now](const auto& entry) { return entry.second <= now; });
        // Still full: forgetting only means a few more rows are written.
        if (held_back_until_ms_.size() >= kMaxNoted) held_back_until_ms_.clear();
    }
    auto [it, inserted] = held_back_until_ms_.try_emplace({name, address}, 0);
    // True once per pair and wait: after a call with 30 s, further calls return false for 30 s,
    // then one returns true and starts a new span. A pair just inserted skips the test.
    if (!inserted && now < it->second) return false;
    it->second = now + wait_seconds * 1000;
    return true;
}

bool LanSignInThrottle::first_unknown_name(const std::string& address) {
    const std::int64_t now = clock::now_ms();
    std::lock_guard lock(lock_);
    auto it = unknown_noted_until_ms_.find(address);
    if (it != unknown_noted_until_ms_.end() && now < it->second) return false;
    // An address already listed can be renewed in a full table, as that adds no entry; only a new
    // one needs room.
    if (it == unknown_noted_until_ms_.end() && unknown_noted_until_ms_.size() >= kMaxNoted) {
        std::erase_if(unknown_noted_until_ms_, [now](const auto& entry) { return entry.second <= now; });
        // Still full of addresses noted just now: a row more for each new one
        // would be the flood this bounds.
        if (unknown_noted_until_ms_.size() >= kMaxNoted) return false;
    }
    // Stays quiet for the length of a first lock, or longer if the address is locked for longer.
    unknown_noted_until_ms_[address] = now + std::max(by_address_.wait_ms(address, now), kPerAddress.first_lock_ms);
    return true;
}

std::string too_many_failures_message(std::int64_t seconds) {
    return "Too many failed attempts. Try again in " + std::to_string(seconds) + " s.";
}

std::string unknown_name_tag(std::string_view username) {
    // A key of this run only: no copy of the trail, here or upstream, can be
    // searched for a guessed password by hashing candidates.
    static const std::array<unsigned char, 32> key = [] {
        std::array<unsigned char, 32> k{};
        // Throwing leaves the static unset, so the next call tries again, and no tag is ever made
        // with a key that was not filled.
        if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1)
            throw std::runtime_error("no secure random source for the sign-in name key");
        return k;
    }();
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(username.data()),
         username.size(), mac.data(), &length);
    // Six bytes give 12 hex digits. The same name gives the same tag throughout a run, so repeats
    // can be matched without showing what was typed.
    return "(unknown name " + lower_hex(mac.data(), 6) + ")";
}

}  // namespace medivane
