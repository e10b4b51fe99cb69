#pragma once
// The LAN server's change counter: it goes up by one with every write a LAN
// client makes, and keeps the time of its latest change. Its own lock guards
// both together; no store operation ever runs under it.
#include <cstdint>
#include <mutex>
#include <string>

namespace medivane {

class RevisionCounter {
public:
    struct Snapshot {
        std::int64_t revision;
        std::string changed_at;
    };

    // Starts at 1, with the time of construction.
    RevisionCounter();

    std::int64_t get() const;
    // Raises the counter by one, records the time and gives the new value.
    std::int64_t bump();
    std::string last_change_time() const;
    // The counter and its time read together, so they always belong to each other.
    Snapshot snapshot() const;

private:
    mutable std::mutex lock_;
    std::int64_t revision_ = 1;
    std::string changed_at_;
};

}  // namespace medivane
