#include <QUuid>
#include <algorithm>

#include "core/clock.h"
#include "db/connection.h"

namespace medivane {

namespace {

// The upstream_url that files were given before there was a regional
// database to send to; it names no server.
const char* const kRetiredUpstream = "https://sync.sarovan-hospital.example/v1/sync";

// Commits on this connection without waiting for the disk until the end of
// the scope. Only for writes whose loss in a power cut costs nothing.
class RelaxedDurability {
public:
    explicit RelaxedDurability(Connection& c) : c_(c) { c_.exec("PRAGMA synchronous=NORMAL"); }
    ~RelaxedDurability() {
        try {
            c_.exec("PRAGMA synchronous=FULL");
        } catch (...) {
        }
    }
    RelaxedDurability(const RelaxedDurability&) = delete;
    RelaxedDurability& operator=(const RelaxedDurability&) = delete;

private:
    Connection& c_;
};

}  // namespace

void Database::prepare_replication(Connection& c, bool new_file) {
    if (c.one("SELECT 1 FROM settings WHERE key = 'workstation_id'")) return;
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    c.exec("BEGIN IMMEDIATE");
    c.exec("INSERT INTO settings (key, value) VALUES ('workstation_id', ?)", id);
    if (!new_file) {
        // Until now a pass marked rows Synced without sending them anywhere:
        // none of them has left this computer.
        c.exec("UPDATE sync_outbox SET status = 'Pending' WHERE status = 'Synced'");
        c.exec("UPDATE settings SET value = '' WHERE key = 'upstream_url' AND value = ?", kRetiredUpstream);
    }
    c.exec("COMMIT");
}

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

std::vector<OutboxChange> Database::get_pending_outbox_batch(int limit) const {
    if (limit <= 0) return {};
    return read([&](Connection& c) {
        // The partial index holds only Pending rows, in id order.
        const Rows rows = c.all("SELECT id, entity, entity_id, action, payload_json, created_at FROM sync_outbox "
                                "WHERE status = 'Pending' ORDER BY id LIMIT ?",
                                limit);
        std::vector<OutboxChange> batch;
        batch.reserve(rows.size());
        for (const Row& r : rows)
            batch.push_back({r.integer("id"), r.text("entity"), r.text("entity_id"), r.text("action"),
                             r.text("payload_json"), r.text("created_at")});
        return batch;
    });
}

OldestPending Database::get_oldest_pending_outbox() const {
    return read([](Connection& c) {
        auto row = c.one("SELECT id, created_at FROM sync_outbox WHERE status = 'Pending' ORDER BY id LIMIT 1");
        return row ? OldestPending{row->integer("id"), row->text("created_at")} : OldestPending{};
    });
}

void Database::clear_synced_outbox(std::int64_t first_id, std::int64_t last_id) {
    if (last_id < first_id) return;
    // A mark lost to a power cut only makes the worker send those rows
    // again, which the upstream key absorbs; so the mark does not wait for
    // the disk, and holds the store for the update alone.
    std::lock_guard lock(lock_);
    const RelaxedDurability relaxed(*conn_);
    write([&](Connection& c) {
        // Rows written since the batch was read have higher ids and stay Pending.
        c.exec("UPDATE sync_outbox SET status = 'Synced' WHERE id BETWEEN ? AND ? AND status = 'Pending'", first_id,
               last_id);
        c.exec("INSERT INTO settings (key, value) VALUES ('last_acked_outbox_id', ?1) ON CONFLICT (key) "
               "DO UPDATE SET value = excluded.value WHERE CAST(value AS INTEGER) < ?2",
               std::to_string(last_id), last_id);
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
