#include "db/connection.h"
#include "db/audit_spans.h"

#include <limits>

#include "core/clock.h"

namespace medivane {

namespace {

const char* const kAuditColumns =
    "id, at, user_id, username, user_name, role, door, address, action, entity, entity_id, patient_id, summary, hash";

// Every filter takes its place in the statement whether it is given or not:
// a missing one is a constant true clause, so one prepared statement per
// shape serves every value and the planner still picks the filter's index.
struct AuditWhere {
    std::string sql;
    std::string username, patient_id, entity, action, from, to;
};

AuditWhere audit_where(const AuditFilter& f) {
    AuditWhere w;
    auto clause = [&](const std::string& value, const char* column, const char* op, int n) {
        const std::string p = "?" + std::to_string(n);
        w.sql += (w.sql.empty() ? " WHERE " : " AND ") +
                 (value.empty() ? p + " = ''" : std::string(column) + " " + op + " " + p);
    };
    w.username = f.username;
    w.patient_id = f.patient_id;
    w.entity = f.entity;
    w.action = f.action;
    w.from = f.from_date;
    // Moments are "YYYY-MM-DD HH:MM:SS"; '~' sorts after every one of that day.
    w.to = f.to_date.empty() ? "" : f.to_date + " ~";
    clause(w.username, "username", "=", 1);
    clause(w.patient_id, "patient_id", "=", 2);
    clause(w.entity, "entity", "=", 3);
    clause(w.action, "action", "=", 4);
    clause(w.from, "at", ">=", 5);
    clause(w.to, "at", "<=", 6);
    // The days' rows lie between the first id of their first span and the
    // last id before the span after their last one; at still decides each row.
    if (!w.from.empty() || !w.to.empty())
        w.sql += " AND " + audit_ids_of_days("day >= ?5 AND (?6 = '' OR day <= ?6)");
    return w;
}

bool no_filter(const AuditFilter& f) {
    return f.username.empty() && f.patient_id.empty() && f.entity.empty() && f.action.empty() &&
           f.from_date.empty() && f.to_date.empty();
}

}  // namespace

OptRow Database::get_bed_by_id(const std::string& bed_id) const {
    return read([&](Connection& c) { return c.one("SELECT * FROM beds WHERE id = ?", bed_id); });
}

OptRow Database::get_appointment_by_id(const std::string& appointment_id) const {
    return read([&](Connection& c) { return c.one("SELECT * FROM appointments WHERE id = ?", appointment_id); });
}

OptRow Database::get_invoice_by_id(const std::string& invoice_id) const {
    return read([&](Connection& c) { return c.one("SELECT * FROM invoices WHERE id = ?", invoice_id); });
}

OptRow Database::get_user_by_id(const std::string& user_id) const {
    return read([&](Connection& c) {
        return c.one("SELECT id, username, full_name, role, department, is_active FROM users WHERE id = ?", user_id);
    });
}

std::string AuditCheck::text() const {
    const std::string counted = std::to_string(rows) + (rows == 1 ? " audit row\n" : " audit rows\n");
    if (first_bad) return counted + "audit chain broken at row " + std::to_string(*first_bad) + ": its hash does not match";
    return counted + "audit chain intact";
}

void Database::append_audit(Connection& c, AuditRecord& r) {
    r.at = clock::moment_text();
    // The chain's head gives both the hash to chain to and the next id: rows
    // are never deleted (the triggers refuse it), so ids run on without a gap.
    const OptRow head = c.one("SELECT id, hash FROM audit_log ORDER BY id DESC LIMIT 1");
    r.id = head ? head->integer("id") + 1 : 1;
    const std::string hash = audit_hash(head ? head->text("hash") : "", audit_encoding(r));
    c.exec("INSERT INTO audit_log (id, at, user_id, username, user_name, role, door, address, action, entity, "
           "entity_id, patient_id, summary, hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           r.id, r.at, r.user_id, r.username, r.user_name, r.role, r.door, r.address, r.action, r.entity,
           r.entity_id, r.patient_id, r.summary, hash);
    // Upstream keeps the trail as it keeps every other change; its payload is
    // written as text straight away, the same bytes a tree would give.
    std::string payload = "{";
    const std::pair<const char*, const std::string*> fields[] = {
        {"at", &r.at},         {"user_id", &r.user_id}, {"username", &r.username},   {"user_name", &r.user_name},
        {"role", &r.role},     {"door", &r.door},       {"address", &r.address},     {"action", &r.action},
        {"entity", &r.entity}, {"entity_id", &r.entity_id}, {"patient_id", &r.patient_id}, {"summary", &r.summary},
        {"hash", &hash}};
    for (const auto& [key, value] : fields) {
        if (payload.size() > 1) payload += ", ";
        append_json_string(payload, key);
        payload += ": ";
        append_json_string(payload, *value);
    }
    payload += '}';
    record_outbox_text(c, "audit", std::to_string(r.id), "CREATE", payload);
}

void Database::record_audit(AuditRecord r) {
    write([&](Connection& c) { append_audit(c, r); });
}

bool Database::write_audited(AuditRecord& r, const std::function<bool(AuditRecord&)>& body) {
    return write([&](Connection& c) {
        if (!body(r)) return false;
        append_audit(c, r);
        return true;
    });
}

std::int64_t Database::count_audit(const AuditFilter& f) const {
    return read([&](Connection& c) {
        if (no_filter(f)) return c.count("SELECT n FROM audit_log_total WHERE id = 1");
        const AuditWhere w = audit_where(f);
        return c.count("SELECT COUNT(*) FROM audit_log" + w.sql, w.username, w.patient_id, w.entity, w.action,
                       w.from, w.to);
    });
}

namespace {

// The filter's rows with an id below before, newest first, past the first offset.
Rows audit_rows(Connection& c, const AuditFilter& f, std::int64_t before, std::int64_t offset, std::int64_t limit) {
    const AuditWhere w = audit_where(f);
    return c.all(std::string("SELECT ") + kAuditColumns + " FROM audit_log" + w.sql +
                     " AND id < ?7 ORDER BY id DESC LIMIT ?8 OFFSET ?9",
                 w.username, w.patient_id, w.entity, w.action, w.from, w.to, before, limit, offset);
}

}  // namespace

Rows Database::get_audit_page(const AuditFilter& f, std::int64_t offset, std::int64_t limit) const {
    return read([&](Connection& c) {
        return audit_rows(c, f, std::numeric_limits<std::int64_t>::max(), offset, limit);
    });
}

Rows Database::get_audit_rows_before(const AuditFilter& f, std::int64_t before_id, std::int64_t limit) const {
    return read([&](Connection& c) { return audit_rows(c, f, before_id, 0, limit); });
}

std::string AuditHead::text() const {
    return id == 0 ? "empty" : "row " + std::to_string(id) + ", hash " + hash;
}

AuditHead Database::audit_chain_head() const {
    return read([](Connection& c) {
        AuditHead head;
        if (const OptRow last = c.one("SELECT id, hash FROM audit_log ORDER BY id DESC LIMIT 1")) {
            head.id = last->integer("id");
            head.hash = last->text("hash");
        }
        return head;
    });
}

AuditCheck Database::verify_audit_chain(const std::string& path) {
    AuditCheck check;
    try {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        SQLite::Statement rows(db, std::string("SELECT ") + kAuditColumns + " FROM audit_log ORDER BY id");
        std::string encoding, previous;
        while (rows.executeStep()) {
            ++check.rows;
            if (check.first_bad) continue;  // count the rest
            encoding.clear();
            for (int i = 0; i < 13; ++i) {
                const SQLite::Column col = rows.getColumn(i);
                append_audit_field(encoding, std::string_view(static_cast<const char*>(col.getBlob()),
                                                              static_cast<std::size_t>(col.getBytes())));
            }
            const SQLite::Column stored = rows.getColumn(13);
            const std::string_view stored_hash(static_cast<const char*>(stored.getBlob()),
                                               static_cast<std::size_t>(stored.getBytes()));
            std::string hash = audit_hash(previous, encoding);
            if (hash != stored_hash) check.first_bad = rows.getColumn(0).getInt64();
            previous = std::move(hash);
        }
        if (!check.first_bad) check.head = previous;
    } catch (const SQLite::Exception& e) {
        throw StoreError(std::string("The audit log cannot be read: ") + e.what(), e.getExtendedErrorCode());
    }
    return check;
}

}  // namespace medivane
