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

// Adds a medication under "med-" + the millisecond clock modulo 1000000 and
// answers its ID. Rows of one import are written within the same
// milliseconds, so a taken number moves on to the next free one; the insert
// itself says whether it was taken. Its stock comes in through its lots.
std::string insert_medication(Connection& c, const std::string& name, const std::string& code,
                              const std::string& category, const Value& unit, std::int64_t threshold, double price) {
    std::int64_t n = next_id_number() % 1000000;
    for (int tries = 0; tries < 1000000; ++tries, n = (n + 1) % 1000000) {
        const std::string id = "med-" + std::to_string(n);
        if (c.exec("INSERT INTO medications (id, name, code, category, stock, unit, min_threshold, price) "
                   "VALUES (?, ?, ?, ?, 0, ?, ?, ?) ON CONFLICT (id) DO NOTHING",
                   id, name, code, category, unit, threshold, price) == 1)
            return id;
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
        optional_text("?5", "?6", "unit") + ", min_threshold = IIF(?7, ?8, min_threshold), price = IIF(?9, ?10, price) " +
        "WHERE id = ?11";
    return write([&](Connection& c) -> OpResult {
        settle_lot_expiry(c);
        ImportCounts n;
        for (const MedicationImport& m : rows) {
            std::string id;
            // Rows written earlier in this import are visible here: a repeated code is added, then updated.
            if (auto known = c.one("SELECT id FROM medications WHERE code = ?", m.code)) {
                id = known->text("id");
                // Only what the file holds changes; each column is (given?, value).
                c.exec(update_known,
                       m.name.has_value(), m.name.value_or(""), m.category.has_value(), m.category.value_or(""),
                       m.unit.has_value(), m.unit.value_or(""), m.min_threshold.has_value(),
                       m.min_threshold.value_or(0), m.price.has_value(), m.price.value_or(0.0), id);
                ++n.updated;
            } else {
                // A new medication needs what identifies and sells it; what else the file
                // lacks is not recorded: nothing on hand, no reorder level, no unit.
                const char* missing = !m.name ? "name" : !m.price ? "price" : nullptr;
                if (missing)
                    return {false,
                            "row " + std::to_string(m.row) + ": new medication " + m.code + " has no " + missing + ".",
                            Refusal::Invalid};
                id = insert_medication(c, *m.name, m.code, m.category.value_or(""), recorded_text(m.unit),
                                       m.min_threshold.value_or(0), *m.price);
                ++n.added;
            }
            if (!m.stock) continue;
            // The row's stock goes to its lot (batch_no and expiry_date), or
            // without them to the legacy lot; "Add" and "Set" act on that lot alone.
            const std::string batch = m.batch_no.value_or(""), expiry = m.expiry_date.value_or("");
            const std::string row = "row " + std::to_string(m.row) + ": ";
            // No lot number: stock of unknown lot, whatever expiry the row gives.
            if (batch.empty()) {
                put_in_legacy_lot(c, id, *m.stock, set_stock);
                continue;
            }
            OptRow lot = c.one("SELECT id, expiry_date FROM medication_lots WHERE med_id = ? AND lot_number = ?", id, batch);
            if (lot && !expiry.empty() && lot->text("expiry_date") != expiry)
                return {false,
                        row + "lot " + batch + " of " + m.code + " is recorded with " +
                            (lot->text("expiry_date").empty() ? "no expiry" : "expiry " + lot->text("expiry_date")) +
                            ", not " + expiry + ".",
                        Refusal::Invalid};
            if (lot) {
                c.exec("UPDATE medication_lots SET quantity = IIF(?1, ?2, quantity + ?2) WHERE id = ?3", set_stock,
                       *m.stock, lot->integer("id"));
                continue;
            }
            if (expiry.empty())
                return {false, row + "lot " + batch + " of " + m.code + " is new and needs an expiry_date.",
                        Refusal::Invalid};
            c.exec("INSERT INTO medication_lots (med_id, lot_number, expiry_date, quantity, received_at) "
                   "VALUES (?, ?, ?, ?, ?)",
                   id, batch, expiry, *m.stock, clock::moment_text());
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
    DispenseRecord d;
    d.med_id = med_id;
    d.qty = qty;
    d.patient_name = patient_name;
    d.allergy_override = allergy_override;
    return dispense_medication(d).result;
}

RecordedDispense Database::dispense_medication(const DispenseRecord& d) {
    RecordedDispense out;
    // A quantity below 1 would add stock.
    if (d.qty < 1) {
        out.result = {false, "Quantity must be at least 1.", Refusal::Invalid};
        return out;
    }
    const std::string dispense_id = make_id("dsp-");
    out.result = write([&](Connection& c) -> OpResult {
        auto med = c.one("SELECT name FROM medications WHERE id = ?", d.med_id);
        if (!med) return {false, "Medication not found.", Refusal::NotFound};
        out.med_name = med->text("name");
        LotIssue issue{"dispense", dispense_id, "", d.patient_id, d.patient_name, "", clock::moment_text(), d.issuer};
        if (!d.patient_id.empty()) {
            OptRow patient = c.one("SELECT name, mrn FROM patients WHERE id = ?", d.patient_id);
            if (!patient) return {false, "Patient not found.", Refusal::NotFound};
            issue.patient_name = patient->text("name");
            issue.mrn = patient->text("mrn");
        }
        if (OpResult taken = take_from_lots(c, d.med_id, out.med_name, d.qty, issue, out.lots); !taken.ok) return taken;
        record_outbox(c, "medication", d.med_id, "DISPENSE",
                      Json{{"med_id", d.med_id}, {"med_name", out.med_name}, {"qty", d.qty},
                           {"patient_name", issue.patient_name}, {"allergy_override", d.allergy_override},
                           {"dispense_id", dispense_id}, {"lots", lots_json(out.lots)}});
        return {true, "Dispensed " + std::to_string(d.qty) + " units of " + out.med_name};
    });
    if (!out.result.ok) out.lots.clear();
    return out;
}

OpResult Database::restock_medication(const std::string& med_id, std::int64_t qty) {
    if (qty < 1) return {false, "Quantity must be at least 1.", Refusal::Invalid};
    return write([&](Connection& c) -> OpResult {
        auto med = c.one("SELECT name FROM medications WHERE id = ?", med_id);
        if (!med) return {false, "Medication not found.", Refusal::NotFound};
        put_in_legacy_lot(c, med_id, qty, false);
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
