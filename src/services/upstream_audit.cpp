/*
 * Compares the audit rows in a database file with the copies held upstream and stops at the first
 * disagreement. The file is opened read-only; its rows go into one map by audit id, and the
 * upstream rows, fetched identity by identity, go into another. Both maps are ordered by id, so a
 * single merge walk pairs them up. Exceptions from either database end as a result with ok false,
 * so callers read the outcome from the returned struct.
 */
#include "services/upstream_audit.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>
#include <optional>

#include "core/text.h"
#include "db/database.h"
#include "services/pg_connection.h"
#include "services/pg_sender.h"

namespace medivane {

namespace {

struct LocalAuditRow {
    std::string hash;
    std::optional<std::string> outbox_status;  // nothing when its outbox row is gone
};

// Ordered by since_outbox_id, because the caller takes each entry's upper bound from the one after
// it.
std::vector<ReplicationIdentity> identities_in_file(SQLite::Database& db) {
    std::vector<ReplicationIdentity> out;
    if (db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name = 'replication_identities'").getInt() > 0) {
        SQLite::Statement q(db, "SELECT since_outbox_id, workstation_id FROM replication_identities ORDER BY 1");
        while (q.executeStep()) out.push_back({q.getColumn(0).getInt64(), q.getColumn(1).getString(), "", ""});
    }
    // With no identity rows, the workstation's own id covers the whole history from outbox id 0.
    // If that setting is missing too, the list stays empty and no upstream rows are fetched.
    if (out.empty()) {
        SQLite::Statement q(db, "SELECT value FROM settings WHERE key = 'workstation_id'");
        if (q.executeStep()) out.push_back({0, q.getColumn(0).getString(), "", ""});
    }
    return out;
}

}  // namespace

UpstreamAuditCheck verify_audit_upstream(const std::string& db_path) {
    try {
        SQLite::Database db(db_path, SQLite::OPEN_READONLY);
        std::string url;
        {
            SQLite::Statement q(db, "SELECT value FROM settings WHERE key = 'upstream_url'");
            if (q.executeStep()) url = trim(q.getColumn(0).getString());
        }
        if (url.empty()) return {false, "No regional database is configured (upstream_url): there is nothing to compare with."};
        const std::vector<ReplicationIdentity> identities = identities_in_file(db);

        std::map<std::int64_t, LocalAuditRow> local;
        {
            SQLite::Statement q(db, "SELECT id, hash FROM audit_log");
            while (q.executeStep()) local[q.getColumn(0).getInt64()].hash = q.getColumn(1).getString();
            // Runs after the audit rows are loaded, since a status is attached only to an id
            // already in the map; an entity_id that is not a number is passed over.
            SQLite::Statement sent(db, "SELECT entity_id, status FROM sync_outbox WHERE entity = 'audit'");
            while (sent.executeStep()) {
                const std::optional<std::int64_t> id = parse_int(sent.getColumn(0).getString());
                auto it = id ? local.find(*id) : local.end();
                if (it != local.end()) it->second.outbox_status = sent.getColumn(1).getString();
            }
        }

        // Upstream, each identity's rows within its own range of outbox ids:
        // rows an identity sent beyond it belong to a history this file no
        // longer has (the rows a restore took back).
        PgConnection pg(url, passfile_in_use(db_path));
        std::map<std::int64_t, std::string> upstream;
        // to_regclass gives null for a table that does not exist, so an upstream without the log
        // counts as holding no rows instead of failing the query.
        const bool has_log = pg.query("SELECT to_regclass('medivane.change_log') IS NOT NULL").at(0).at(0) == "t";
        for (std::size_t i = 0; has_log && i < identities.size(); ++i) {
            // The upper bound is exclusive: with identities starting at 0 and 500, the first
            // covers 0 to 499 and the second 500 onward. The last one runs to the largest bigint.
            const std::string to =
                i + 1 < identities.size() ? std::to_string(identities[i + 1].since_outbox_id) : "9223372036854775807";
            for (const PgRow& r : pg.query("SELECT entity_id, payload ->> 'hash' FROM medivane.change_log "
                                           "WHERE workstation_id = $1::uuid AND entity = 'audit' AND action = 'CREATE' "
                                           "AND outbox_id >= $2::bigint AND outbox_id < $3::bigint",
                                           {identities[i].workstation_id,
                                            std::to_string(identities[i].since_outbox_id), to}))
                if (const auto id = parse_int(r.at(0).value_or(""))) upstream[*id] = r.at(1).value_or("");
        }

        std::int64_t matched = 0, waiting = 0;
        auto up = upstream.begin();
        auto here = local.begin();
        while (up != upstream.end() || here != local.end()) {
            // The smaller id is handled first. With 4 next upstream and 5 next here, 4 cannot turn
            // up later in the local map, so it is missing.
            const bool up_first = here == local.end() || (up != upstream.end() && up->first < here->first);
            if (up_first)
                return {false, "audit row " + std::to_string(up->first) +
                                   " is missing here; the regional database holds it"};
            // This id exists only here. That is a mismatch only when its outbox status is exactly
            // Synced; otherwise it counts as waiting.
            if (up == upstream.end() || here->first < up->first) {
                if (here->second.outbox_status == "Synced")
                    return {false, "audit row " + std::to_string(here->first) +
                                       " is marked sent, but the regional database does not hold it"};
                ++waiting;
                ++here;
                continue;
            }
            if (up->second != here->second.hash)
                return {false, "audit row " + std::to_string(here->first) + " differs from the regional database's copy"};
            ++matched;
            ++up;
            ++here;
        }
        // Reached only when both maps are used up: ids 1 and 2 on both sides and a pending 3 here
        // give 2 matched and 1 waiting.
        return {true, std::to_string(matched) + " audit rows match the regional database, " + std::to_string(waiting) +
                          " not sent yet\naudit chain intact"};
    } catch (const std::exception& e) {
        return {false, std::string("The audit trail could not be compared with the regional database: ") + e.what()};
    }
}

}  // namespace medivane
