#pragma once
// Local time texts and record IDs. Tests install a fixed clock so that IDs,
// MRNs and timestamps are predictable.
#include <cstdint>
#include <functional>
#include <string>

namespace medivane {

namespace clock {

// Unix time in milliseconds (the installed clock, or the system's).
std::int64_t now_ms();
inline std::int64_t now_s() { return now_ms() / 1000; }

// Local time, 24-hour, zero-padded, so text order is time order.
std::string moment_text();  // YYYY-MM-DD HH:MM:SS
std::string minute_text();  // YYYY-MM-DD HH:MM
std::string date_text();    // YYYY-MM-DD
std::string date_text_after(int days);  // the local date that many days on (back when negative)
std::string moment_text_at(std::int64_t unix_ms);

// Replaces the time source; pass nullptr to go back to the system clock.
void install(std::function<std::int64_t()> source);

// A clock for tests that stands still until moved. Installed on construction,
// removed on destruction.
class FixedClock {
public:
    explicit FixedClock(std::int64_t unix_ms);
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
    void set(std::int64_t unix_ms);
    void advance(std::int64_t ms);
    std::int64_t ms() const;

private:
    struct State;
    State* state_;
};

}  // namespace clock

// prefix + Unix milliseconds, strictly increasing within the process so that
// two records made in one millisecond never share an ID.
std::string make_id(const std::string& prefix);
// The number make_id would use next (and reserves it).
std::int64_t next_id_number();

}  // namespace medivane
