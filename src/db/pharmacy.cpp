#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>

#include "core/clock.h"
#include "db/connection.h"
#include "db/fields.h"

namespace medivane {

namespace {

// Adds a medication under "med-" + the millisecond clock modulo 1000000. Rows
// of one import are written within the same milliseconds, so a taken number
// moves on to the next free one; the insert itself says whether it was taken.
void insert_medication(Connection& c, const std::string& name, const std::string& code, const std::string& category,
                       std::int64_t stock, const Value& unit, std::int64_t threshold, double price, const Value& batch,
                       const Value& expiry) {
    std::int64_t n = next_id_number() % 1000000;
    for (int tries = 0; tries < 1000000; ++tries, n = (n + 1) % 1000000) {
        if (c.exec("INSERT INTO medications (id, name, code, category, stock, unit, min_threshold, price, batch_no, "
                   "expiry_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING",
                   "med-" + std::to_string(n), name, code, category, stock, unit, threshold, price, batch,
                   expiry) == 1)
            return;
    }
    throw StoreError("No medication ID is free.", 0);
}

// A text column that may be not recorded: given (flag) a text, it takes the
// text, or for an empty one becomes not recorded unless it already is (NULL
// and "" both stay), so an exported file imported again changes nothing.
std::string optional_text(const char* given, const char* text, const char* column) {
    return std::string("CASE WHEN NOT ") + given + " THEN " + column + " WHEN " + text + " <> '' THEN " + text +
           " WHEN COALESCE(" + column + ", '') = '' THEN " + column + " ELSE NULL END";
}

// An imported text, or not recorded when the file had none or an empty cell.
Value recorded_text(const std::optional<std::string>& text) {
    return text && !text->empty() ? Value(*text) : Value();
}

}  // namespace

// ---- medications ----

OpResult Database::import_medications(const std::vector<MedicationImport>& rows, ImportMode mode,
                                      ImportCounts& counts) {
    counts = {};
    const bool set_stock = mode == ImportMode::Set;
    static const std::string update_known =
        "UPDATE medications SET name = IIF(?1, ?2, name), category = IIF(?3, ?4, category), unit = " +
        optional_text("?5", "?6", "unit") + ", min_threshold = IIF(?7, ?8, min_threshold), price = IIF(?9, ?10, price), " +
        "batch_no = " + optional_text("?11", "?12", "batch_no") + ", expiry_date = " +
        optional_text("?13", "?14", "expiry_date") + ", stock = IIF(?15, IIF(?16, ?17, stock + ?17), stock) WHERE id = ?18";
    return write([&](Connection& c) -> OpResult {
        ImportCounts n;
        for (const MedicationImport& m : rows) {
            // Rows written earlier in this import are visible here: a repeated code is added, then updated.
            if (auto known = c.one("SELECT id FROM medications WHERE code = ?", m.code)) {
                // Only what the file holds changes; each column is (given?, value).
                c.exec(update_known,
                       m.name.has_value(), m.name.value_or(""), m.category.has_value(), m.category.value_or(""),
                       m.unit.has_value(), m.unit.value_or(""), m.min_threshold.has_value(),
                       m.min_threshold.value_or(0), m.price.has_value(), m.price.value_or(0.0),
                       m.batch_no.has_value(), m.batch_no.value_or(""), m.expiry_date.has_value(),
                       m.expiry_date.value_or(""), m.stock.has_value(), set_stock, m.stock.value_or(0),
                       known->text("id"));
                ++n.updated;
                continue;
            }
            // A new medication needs what identifies and sells it; what else the file
            // lacks is not recorded: nothing on hand, no reorder level, no unit, batch or expiry.
            const char* missing = !m.name ? "name" : !m.price ? "price" : nullptr;
            if (missing)
                return {false,
                        "row " + std::to_string(m.row) + ": new medication " + m.code + " has no " + missing + ".",
                        Refusal::Invalid};
            insert_medication(c, *m.name, m.code, m.category.value_or(""), m.stock.value_or(0), recorded_text(m.unit),
                              m.min_threshold.value_or(0), *m.price, recorded_text(m.batch_no), recorded_text(m.expiry_date));
            ++n.added;
        }
        counts = n;
        return {true, ""};
    });
}

Rows Database::get_medications(const std::string& search) const {
    return read([&](Connection& c) {
        if (search.empty()) return c.all("SELECT * FROM medications ORDER BY name ASC");
        return c.all("SELECT * FROM medications WHERE name LIKE ?1 OR code LIKE ?1 OR category LIKE ?1 "
                     "ORDER BY name ASC",
                     "%" + search + "%");
    });
}

OpResult Database::dispense_medication(const std::string& med_id, std::int64_t qty, const std::string& patient_name,
                                       bool allergy_override) {
    // A quantity below 1 would add stock through the subtraction below.
    if (qty < 1) return {false, "Quantity must be at least 1.", Refusal::Invalid};
    return write([&](Connection& c) -> OpResult {
        auto med = c.one("SELECT stock, name FROM medications WHERE id = ?", med_id);
        if (!med) return {false, "Medication not found.", Refusal::NotFound};
        if (med->integer("stock") < qty) return {false, "Insufficient stock on hand", Refusal::Conflict};
        c.exec("UPDATE medications SET stock = stock - ? WHERE id = ?", qty, med_id);
        record_outbox(c, "medication", med_id, "DISPENSE",
                      Json{{"med_id", med_id}, {"med_name", to_json(med->get("name"))}, {"qty", qty},
                           {"patient_name", patient_name}, {"allergy_override", allergy_override}});
        return {true, "Dispensed " + std::to_string(qty) + " units of " + med->text("name")};
    });
}

OpResult Database::restock_medication(const std::string& med_id, std::int64_t qty) {
    if (qty < 1) return {false, "Quantity must be at least 1.", Refusal::Invalid};
    return write([&](Connection& c) -> OpResult {
        auto med = c.one("SELECT name FROM medications WHERE id = ?", med_id);
        if (!med) return {false, "Medication not found.", Refusal::NotFound};
        c.exec("UPDATE medications SET stock = stock + ? WHERE id = ?", qty, med_id);
        record_outbox(c, "medication", med_id, "RESTOCK", Json{{"med_id", med_id}, {"qty", qty}});
        return {true, med->text("name")};
    });
}

// ---- invoices ----

Rows Database::get_invoices() const {
    return read([](Connection& c) { return c.all("SELECT * FROM invoices ORDER BY date DESC, id DESC"); });
}

OpResult Database::add_invoice(const InvoiceRecord& inv) {
    const std::string id = make_id("inv-");
    const std::string date = clock::date_text();
    Json items = Json::array();
    for (const InvoiceCharge& charge : inv.items) items.push_back(Json{{"item", charge.item}, {"cost", from_cents(charge.cost)}});
    return write([&](Connection& c) -> OpResult {
        auto patient = c.one("SELECT name, mrn FROM patients WHERE id = ?", inv.patient_id);
        if (!patient) return {false, "Patient not found.", Refusal::NotFound};
        const Value name = patient->get("name");
        const Value mrn = patient->get("mrn");
        c.exec("INSERT INTO invoices (id, patient_id, patient_name, mrn, date, total_amount, paid_amount, status, "
               "payment_method, items_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               id, inv.patient_id, name, mrn, date, from_cents(inv.total), from_cents(inv.paid), inv.status,
               inv.payment_method, json_text(items));
        record_outbox(c, "invoice", id, "CREATE",
                      Json{{"patient_id", inv.patient_id},
                           {"patient_name", to_json(name)},
                           {"mrn", to_json(mrn)},
                           {"total_amount", from_cents(inv.total)},
                           {"paid_amount", from_cents(inv.paid)},
                           {"status", inv.status},
                           {"payment_method", inv.payment_method},
                           {"items", items},
                           {"id", id},
                           {"date", date}});
        return {true, id};
    });
}

OpResult Database::mark_invoice_paid(const std::string& invoice_id) {
    return write([&](Connection& c) -> OpResult {
        auto inv = c.one("SELECT total_amount, status FROM invoices WHERE id = ?", invoice_id);
        if (!inv) return {false, "Invoice not found.", Refusal::NotFound};
        // A second desk or a stale list must not settle it twice.
        if (inv->text("status") == "Paid") return {false, "Invoice " + invoice_id + " is already paid."};
        const Value total = inv->get("total_amount");
        c.exec("UPDATE invoices SET status = 'Paid', paid_amount = total_amount WHERE id = ?", invoice_id);
        record_outbox(c, "invoice", invoice_id, "PAYMENT", Json{{"paid_amount", to_json(total)}, {"status", "Paid"}});
        return {true, ""};
    });
}

}  // namespace medivane
