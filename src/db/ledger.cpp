#include <algorithm>

#include "core/clock.h"
#include "db/connection.h"

namespace medivane {

Rows Database::get_outbox_items() const {
    return read([](Connection& c) { return c.all("SELECT * FROM sync_outbox ORDER BY created_at DESC, id DESC"); });
}

std::int64_t Database::count_outbox_items() const {
    return read([](Connection& c) { return c.count("SELECT n FROM sync_outbox_total WHERE id = 1"); });
}

Rows Database::get_outbox_page(std::int64_t offset, std::int64_t limit) const {
    if (offset < 0 || limit <= 0) return {};
    return read([&](Connection& c) {
        // An OFFSET walks every row it skips, so pages in the older half are
        // read from the oldest end and turned round: the first and the last
        // page cost the same, the middle one the most.
        const std::int64_t total = c.count("SELECT n FROM sync_outbox_total WHERE id = 1");
        if (offset >= total) return Rows{};
        if (offset <= total / 2)
            return c.all("SELECT * FROM sync_outbox ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?", limit, offset);
        const std::int64_t end = std::min(total, offset + limit);
        Rows rows = c.all("SELECT * FROM sync_outbox ORDER BY created_at ASC, id ASC LIMIT ? OFFSET ?", end - offset,
                          total - end);
        std::reverse(rows.begin(), rows.end());
        return rows;
    });
}

PendingSummary Database::get_pending_outbox_summary() const {
    // One read, so the count and the highest id describe the same rows; the
    // partial index keeps it to the Pending rows however long the history.
    return read([](Connection& c) {
        auto row = c.one("SELECT COUNT(*) AS n, COALESCE(MAX(id), 0) AS top FROM sync_outbox WHERE status = 'Pending'");
        return PendingSummary{row->integer("n"), row->integer("top")};
    });
}

void Database::clear_synced_outbox(std::optional<std::int64_t> max_id) {
    write([&](Connection& c) {
        // Rows written after the pass counted them stay Pending for the next pass.
        if (max_id) c.exec("UPDATE sync_outbox SET status = 'Synced' WHERE status = 'Pending' AND id <= ?", *max_id);
        else c.exec("UPDATE sync_outbox SET status = 'Synced' WHERE status = 'Pending'");
    });
}

void Database::log_sync(const std::string& event, const std::string& status, const std::string& details) {
    write([&](Connection& c) {
        c.exec("INSERT INTO sync_logs (timestamp, event, status, details) VALUES (?, ?, ?, ?)", clock::moment_text(),
               event, status, details);
    });
}

Rows Database::get_sync_logs(int limit) const {
    return read([&](Connection& c) { return c.all("SELECT * FROM sync_logs ORDER BY id DESC LIMIT ?", limit); });
}

}  // namespace medivane
