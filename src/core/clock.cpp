/*
 * Builds the current-time texts and the record numbers on now_ms, which asks an installed source
 * first and falls back to the system clock. The source is shared by the whole process and guarded
 * by a mutex. FixedClock puts a settable value in that slot, and next_id_number adds an atomic
 * counter that keeps numbers rising even when the clock does not.
 */
#include "core/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

namespace medivane {

namespace clock {

namespace {
std::mutex source_mutex;
std::function<std::int64_t()> source;

std::string format_local(std::int64_t unix_ms, const char* fmt) {
    std::time_t t = static_cast<std::time_t>(unix_ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}
}  // namespace

std::int64_t now_ms() {
    {
        std::lock_guard lock(source_mutex);
        // The source runs with the mutex held, so install cannot replace it in mid-call; it must
        // not call now_ms or install itself.
        if (source) return source();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string moment_text_at(std::int64_t unix_ms) { return format_local(unix_ms, "%Y-%m-%d %H:%M:%S"); }
std::string moment_text() { return moment_text_at(now_ms()); }
std::string minute_text() { return format_local(now_ms(), "%Y-%m-%d %H:%M"); }
std::string date_text() { return format_local(now_ms(), "%Y-%m-%d"); }

std::string date_text_after(int days) {
    // Calendar days on the local date, whatever the clock reads within it (and across a change of daylight saving).
    const std::time_t t = static_cast<std::time_t>(now_ms() / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    tm.tm_mday += days;
    // Noon keeps the result away from hours that a daylight saving change skips or repeats, and -1
    // lets mktime decide whether it applies. mktime also carries extra days: 30 January plus 3 is
    // day 33, which becomes 2 February.
    tm.tm_hour = 12;
    tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    std::mktime(&tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

void install(std::function<std::int64_t()> s) {
    std::lock_guard lock(source_mutex);
    source = std::move(s);
}

struct FixedClock::State {
    std::atomic<std::int64_t> ms;
};

FixedClock::FixedClock(std::int64_t unix_ms) : state_(new State{unix_ms}) {
    State* st = state_;
    install([st] { return st->ms.load(); });
}
FixedClock::~FixedClock() {
    // The source reads the state, so it has to be uninstalled before the delete; install waits for
    // a call still running under the mutex.
    install(nullptr);
    delete state_;
}
void FixedClock::set(std::int64_t unix_ms) { state_->ms = unix_ms; }
void FixedClock::advance(std::int64_t ms) { state_->ms += ms; }
std::int64_t FixedClock::ms() const { return state_->ms; }

}  // namespace clock

std::int64_t next_id_number() {
    static std::atomic<std::int64_t> last{0};
    std::int64_t now = clock::now_ms();
    std::int64_t prev = last.load();
    std::int64_t next;
    do {
        // With last at 1000, a clock reading 1000 or set back to 900 gives 1001. A failed exchange
        // reloads prev, so next is worked out again from the newer value.
        next = now > prev ? now : prev + 1;
    } while (!last.compare_exchange_weak(prev, next));
    return next;
}

std::string make_id(const std::string& prefix) { return prefix + std::to_string(next_id_number()); }

}  // namespace medivane
