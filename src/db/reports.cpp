// The reports' reads: each report's own SQL on a reading connection.
#include "db/connection.h"

namespace medivane {

namespace {

int stop_when_cancelled(void* cancel) { return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0; }

}  // namespace

Rows Database::read_report(const char* sql, const std::vector<Value>& args, const std::atomic<bool>* cancel) const {
    return read_committed([&](Connection& c) {
        sqlite3* handle = c.raw().getHandle();
        // Looked at every few thousand steps: a cancelled read stops within milliseconds.
        if (cancel) sqlite3_progress_handler(handle, 4000, stop_when_cancelled, const_cast<std::atomic<bool>*>(cancel));
        struct Off {
            sqlite3* h;
            ~Off() { sqlite3_progress_handler(h, 0, nullptr, nullptr); }
        } off{handle};
        return c.all_bound(sql, args);
    });
}

}  // namespace medivane
