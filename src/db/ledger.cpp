#include <unistd.h>

#include <QUuid>
#include <algorithm>
#include <fstream>

#include "core/clock.h"
#include "core/database_files.h"
#include "core/paths.h"
#include "core/text.h"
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

std::string new_workstation_id() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// The computer this runs on: systemd's machine id, else the host name.
std::string replication_machine_name() {
    std::string id;
    std::ifstream in("/etc/machine-id");
    std::getline(in, id);
    id = trim(id);
    if (!id.empty()) return id;
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// Where the database file lies: the computer, its file system and its inode,
// from stat() alone. A copy lies elsewhere (another computer, another file,
// or a file put in its place by a restore); a file renamed or moved within its
// file system does not. Nothing for a database that is not a file.
std::optional<std::string> replication_file_marker(const std::string& path) {
    if (!is_database_on_disk(path)) return std::nullopt;
    const std::optional<FileId> id = file_id(path);
    if (!id) return std::nullopt;
    return replication_machine_name() + ":" + std::to_string(id->device) + ":" + std::to_string(id->inode);
}

}  // namespace

void Database::prepare_replication(Connection& c, const std::string& path, bool new_file) {
    const std::optional<std::string> here = replication_file_marker(path);
    const OptRow id_row = c.one("SELECT value FROM settings WHERE key = 'workstation_id'");
    const OptRow recorded = c.one("SELECT value FROM settings WHERE key = ?", std::string(kWorkstationFileKey));
    const bool has_identities = c.count("SELECT COUNT(*) FROM replication_identities") > 0;
    const bool moved = here && recorded && recorded->text("value") != *here;
    if (id_row && has_identities && !moved && (!here || recorded)) return;

    const std::string now = clock::moment_text();
    c.exec("BEGIN IMMEDIATE");
    if (!id_row) {
        const std::string id = new_workstation_id();
        c.exec("INSERT INTO settings (key, value) VALUES ('workstation_id', ?)", id);
        // Without an id nothing has been sent: no earlier identity holds a row upstream.
        c.exec("DELETE FROM replication_identities");
        c.exec("INSERT INTO replication_identities (since_outbox_id, workstation_id, at, reason) VALUES (0, ?, ?, ?)",
               id, now, std::string("first start"));
        if (!new_file) {
            // Until now a pass marked rows Synced without sending them anywhere:
            // none of them has left this computer.
            c.exec("UPDATE sync_outbox SET status = 'Pending' WHERE status = 'Synced'");
            c.exec("UPDATE settings SET value = '' WHERE key = 'upstream_url' AND value = ?", kRetiredUpstream);
        }
    } else {
        const std::string old_id = id_row->text("value");
        // A file from before identities were kept: every row so far is its one identity's.
        if (!has_identities)
            c.exec("INSERT INTO replication_identities (since_outbox_id, workstation_id, at, reason) VALUES (0, ?, ?, ?)",
                   old_id, now, std::string("the identity this file had"));
        if (moved) {
            // The rows already here may be upstream under the old identity (the
            // original sent them, or will): they stay under it, where a resend
            // is a replay. Every row from now on takes a new one, so it cannot
            // land on a key the original, or this file's own past, already used.
            const std::int64_t since =
                c.count("SELECT MAX(COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'sync_outbox'), 0), "
                        "COALESCE((SELECT MAX(id) FROM sync_outbox), 0)) + 1");
            const std::string id = new_workstation_id();
            const std::string was = recorded->text("value");
            const std::string why = was.rfind(kCopyMarkerPrefix, 0) == 0
                                        ? "This file is a " + was.substr(std::string(kCopyMarkerPrefix).size())
                                        : "This file was copied (or moved to another disk or computer)";
            c.exec("INSERT OR REPLACE INTO replication_identities (since_outbox_id, workstation_id, at, reason) "
                   "VALUES (?, ?, ?, ?)",
                   since, id, now, why);
            c.exec("UPDATE settings SET value = ? WHERE key = 'workstation_id'", id);
            AuditRecord r = system_audit("new_replication_identity", "workstation", id,
                                         why + ": its changes from outbox id " + std::to_string(since) +
                                             " go upstream as workstation " + id + "; those before stay under " +
                                             old_id);
            append_audit(c, r);
        }
    }
    if (here)
        c.exec("INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = ?2",
               std::string(kWorkstationFileKey), *here);
    c.exec("COMMIT");
}

std::vector<ReplicationIdentity> Database::replication_identities() const {
    return read([](Connection& c) {
        std::vector<ReplicationIdentity> out;
        for (const Row& r : c.all("SELECT since_outbox_id, workstation_id, at, reason FROM replication_identities "
                                  "ORDER BY since_outbox_id"))
            out.push_back({r.integer("since_outbox_id"), r.text("workstation_id"), r.text("at"), r.text("reason")});
        return out;
    });
}

std::string identity_of_outbox_row(const std::vector<ReplicationIdentity>& identities, std::int64_t outbox_id) {
    std::string owner;
    for (const ReplicationIdentity& i : identities) {
        if (i.since_outbox_id > outbox_id) break;
        owner = i.workstation_id;
    }
    return owner;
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
        std::vector<ReplicationIdentity> identities;
        for (const Row& r : c.all("SELECT since_outbox_id, workstation_id FROM replication_identities "
                                  "ORDER BY since_outbox_id"))
            identities.push_back({r.integer("since_outbox_id"), r.text("workstation_id"), "", ""});
        std::vector<OutboxChange> batch;
        batch.reserve(rows.size());
        for (const Row& r : rows) {
            std::string owner = identity_of_outbox_row(identities, r.integer("id"));
            // One identity per batch: the upstream transaction writes under one workstation id.
            if (!batch.empty() && owner != batch.front().workstation_id) break;
            batch.push_back({r.integer("id"), r.text("entity"), r.text("entity_id"), r.text("action"),
                             r.text("payload_json"), r.text("created_at"), std::move(owner)});
        }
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
