/*
 * Builds synthetic audit rows from their id alone and writes them to a store file as a valid hash
 * chain. Since the same id gives the same row each time, a caller can rebuild the hashed bytes in
 * memory with filled_audit_row and needs no file for it. fill_audit takes the ids upwards from 1,
 * hashes each row's encoding onto the hash before it, and stores row and hash together in one
 * transaction.
 */
#pragma once
// Fills a store file's audit trail straight through SQLite with a valid hash
// chain: rows spread over 10 000 patients and five accounts, one a minute.
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <string>

#include "core/audit_chain.h"

namespace medivane::bench {

inline const char* const kAuditUsers[] = {"admin", "nina", "phil", "dr.rao", "bill"};
inline const char* const kAuditActions[] = {"open_chart", "update_vitals", "dispense", "prescribe", "issue_invoice"};

inline AuditRecord filled_audit_row(std::int64_t id) {
    AuditRecord r;
    r.id = id;
    char at[32];
    const std::int64_t minute = id;
    // Id 1500 gives 2025-01-02 01:00:00. Days stay within 1 to 28, so the date exists in every
    // month.
    std::snprintf(at, sizeof at, "2025-%02lld-%02lld %02lld:%02lld:00", static_cast<long long>(1 + minute / 43200 % 12),
                  static_cast<long long>(1 + minute / 1440 % 28), static_cast<long long>(minute / 60 % 24),
                  static_cast<long long>(minute % 60));
    r.at = at;
    // The action uses the same remainder, so an account repeats one action: id 7 is phil with
    // dispense.
    const std::size_t who = static_cast<std::size_t>(id % 5);
    r.user_id = std::string("usr-") + kAuditUsers[who];
    r.username = kAuditUsers[who];
    r.user_name = std::string("Staff ") + kAuditUsers[who];
    r.role = who == 0 ? "ADMIN" : "NURSE";
    r.door = id % 3 == 0 ? "LAN" : "desk";
    r.address = id % 3 == 0 ? "10.0.0.7" : "";
    r.action = kAuditActions[id % 5];
    r.entity = "patient";
    r.patient_id = "pat-fill-" + std::to_string(id % 10000);
    r.entity_id = r.patient_id;
    r.summary = "pulse: 72 \u2192 80; spo2: 97 \u2192 98";
    return r;
}

// Appends count rows after what the file holds (which must be an empty trail).
inline void fill_audit(const std::string& path, std::int64_t count) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    SQLite::Transaction t(db);
    SQLite::Statement q(db, "INSERT INTO audit_log (id, at, user_id, username, user_name, role, door, address, action, "
                            "entity, entity_id, patient_id, summary, hash) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::string previous;
    for (std::int64_t id = 1; id <= count; ++id) {
        const AuditRecord r = filled_audit_row(id);
        previous = audit_hash(previous, audit_encoding(r));
        q.bind(1, static_cast<std::int64_t>(r.id));
        int i = 2;
        // These twelve texts fill parameters 2 to 13, so their order must follow the column list.
        for (const std::string* f : {&r.at, &r.user_id, &r.username, &r.user_name, &r.role, &r.door, &r.address,
                                     &r.action, &r.entity, &r.entity_id, &r.patient_id, &r.summary})
            q.bind(i++, *f);
        q.bind(14, previous);
        q.exec();
        q.reset();
    }
    t.commit();
}

}  // namespace medivane::bench
