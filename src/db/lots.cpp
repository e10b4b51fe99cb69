// Medication lots: the stock kept by expiry, what leaves each lot and why.
#include <algorithm>

#include "core/clock.h"
#include "db/connection.h"

namespace medivane {

namespace {

// The comparison gives 0 for a dated lot and 1 for one without expiry, so undated lots come last;
// sorted by the text alone, '' would come first.
constexpr const char* kSellingOrder = "ORDER BY expiry_date = '', expiry_date, received_at, lot_number";

// A value that holds no string, such as NULL, becomes ''.
std::string text_or_empty(const Value& v) {
    const auto* s = std::get_if<std::string>(&v);
    return s ? *s : std::string();
}

}  // namespace

// Brings the figures that depend on the date up to today, at the cost of one small read when the
// day has not changed. It opens no write of its own: the caller must already be in one, and calls
// this before it reads or changes lots.
void Database::settle_lot_expiry(Connection& c) {
    const std::string today = clock::date_text();
    const std::string kept = text_or_empty(c.scalar("SELECT day FROM medication_stock_day WHERE id = 1"));
    if (kept == today) return;
    c.exec("INSERT OR REPLACE INTO medication_stock_day (id, day) VALUES (1, ?)", today);
    // Lots whose expiry lies between the two days changed side (either way,
    // should the clock have gone back); touching them has the triggers keep
    // their medications' figures again.
    const auto [from, to] = std::minmax(kept, today);
    // The range takes in the earlier day and leaves out the later one, as a lot is still good on
    // its expiry day. From 2025-03-01 to 2025-03-04 it touches lots expiring on the 1st, 2nd and
    // 3rd. With no day kept yet the lower bound is '', so every dated lot already past is touched.
    // Setting quantity to itself changes no stock; it is there to fire the triggers.
    c.exec("UPDATE medication_lots SET quantity = quantity WHERE quantity > 0 AND expiry_date <> '' "
           "AND expiry_date >= ?1 AND expiry_date < ?2",
           from, to);
}

// The same step as a write of its own, for when the day turns without any stock being moved.
void Database::settle_expired_stock() {
    write([](Connection& c) { settle_lot_expiry(c); });
}

// Plans the whole quantity first, then takes it lot by lot and records each take. It runs inside
// the caller's write, and a refusal in the loop can come after earlier lots were already reduced,
// so the caller must let the write be undone when the result is not ok. taken is filled only on
// success.
OpResult Database::take_from_lots(Connection& c, const std::string& med_id, const std::string& med_name,
                                  std::int64_t qty, const LotIssue& issue, std::vector<LotTake>& taken) {
    settle_lot_expiry(c);
    std::vector<Lot> lots;
    for (const Row& r : c.all("SELECT id, lot_number, expiry_date, COALESCE(received_at, '') AS received_at, quantity "
                              "FROM medication_lots WHERE med_id = ? AND quantity > 0",
                              med_id))
        lots.push_back({r.integer("id"), r.text("lot_number"), r.text("expiry_date"), r.text("received_at"),
                        r.integer("quantity")});
    // Nothing has been written to a lot yet, so too little stock is refused here with no take to
    // undo.
    Allocation a = allocate_fefo(std::move(lots), qty, clock::date_text());
    if (!a.ok())
        return {false, "Insufficient stock for " + med_name + ": " + std::to_string(a.sellable) + " sellable.",
                Refusal::Conflict};
    for (const LotTake& t : a.takes) {
        // This write holds the file, so the lot still holds what was read; the
        // guard keeps even another program's write from taking it below zero.
        if (c.exec("UPDATE medication_lots SET quantity = quantity - ?1 WHERE id = ?2 AND quantity >= ?1", t.qty,
                   t.lot_id) != 1)
            return {false, "Insufficient stock for " + med_name + ": the lots changed meanwhile.", Refusal::Conflict};
        // Lot number, expiry and names are copied into the issue, so get_lot_recipients can answer
        // from this table alone. A sale spread over two lots leaves two rows, each with its own
        // quantity.
        c.exec("INSERT INTO lot_issues (at, lot_id, lot_number, expiry_date, med_id, med_name, qty, kind, record_id, "
               "receipt_number, patient_id, patient_name, mrn, door, staff) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               issue.at, t.lot_id, t.lot_number, t.expiry_date, med_id, med_name, t.qty, issue.kind, issue.record_id,
               issue.receipt_number, issue.patient_id, issue.patient_name, issue.mrn, issue.issuer.door,
               issue.issuer.staff);
    }
    taken = std::move(a.takes);
    return {true, ""};
}

// Each medication's stock that came without a lot is kept in its legacy lot. With 40 in it and qty
// 15, set makes it 15 and otherwise it becomes 55. When there is no such lot yet, one is created
// holding qty either way; if the medication does not exist, the SELECT yields no row and nothing
// is inserted.
void Database::put_in_legacy_lot(Connection& c, const std::string& med_id, std::int64_t qty, bool set) {
    settle_lot_expiry(c);
    if (c.exec("UPDATE medication_lots SET quantity = IIF(?3, ?2, quantity + ?2) WHERE med_id = ?1 AND legacy = 1",
               med_id, qty, set) == 1)
        return;
    // Its number is the medication's batch when no other lot holds that number.
    c.exec("INSERT INTO medication_lots (med_id, lot_number, expiry_date, quantity, received_at, legacy) "
           "SELECT ?1, IIF(EXISTS (SELECT 1 FROM medication_lots WHERE med_id = ?1 AND lot_number = "
           "COALESCE(m.batch_no, '')), '', COALESCE(m.batch_no, '')), '', ?2, NULL, 1 FROM medications m WHERE m.id = ?1",
           med_id, qty);
}

// A lot number stands for one expiry date within a medication: a delivery under a known number
// adds to that lot only when the dates agree, and an unknown number opens a new lot.
OpResult Database::receive_lot(const LotReceipt& r) {
    if (r.qty < 1) return {false, "Quantity must be at least 1.", Refusal::Invalid};
    return write([&](Connection& c) -> OpResult {
        settle_lot_expiry(c);
        OptRow med = c.one("SELECT name FROM medications WHERE id = ?", r.med_id);
        if (!med) return {false, "Medication not found.", Refusal::NotFound};
        // An unknown cost is bound as NULL, not as 0, so COALESCE below can tell it from a real
        // price.
        const Value cost = r.unit_cost ? Value(from_cents(*r.unit_cost)) : Value();
        if (OptRow lot = c.one("SELECT id, expiry_date FROM medication_lots WHERE med_id = ? AND lot_number = ?",
                               r.med_id, r.lot_number)) {
            if (lot->text("expiry_date") != r.expiry_date) {
                const std::string recorded = lot->text("expiry_date").empty() ? "no expiry" : "expiry " + lot->text("expiry_date");
                return {false,
                        "Lot " + r.lot_number + " of " + med->text("name") + " is recorded with " + recorded +
                            ", not " + r.expiry_date + ". A delivery with another expiry needs its own lot number.",
                        Refusal::Conflict};
            }
            // A delivery that names no cost or supplier leaves the recorded ones alone; one that
            // does replaces them for the whole lot, and write_off_lot then values its units at the
            // new cost.
            c.exec("UPDATE medication_lots SET quantity = quantity + ?1, unit_cost = COALESCE(?2, unit_cost), "
                   "supplier = COALESCE(NULLIF(?3, ''), supplier) WHERE id = ?4",
                   r.qty, cost, r.supplier, lot->integer("id"));
        } else {
            c.exec("INSERT INTO medication_lots (med_id, lot_number, expiry_date, quantity, received_at, supplier, "
                   "unit_cost) VALUES (?, ?, ?, ?, ?, NULLIF(?, ''), ?)",
                   r.med_id, r.lot_number, r.expiry_date, r.qty, clock::moment_text(), r.supplier, cost);
        }
        // qty is what was delivered, not the lot's new total. The record is made in the same write
        // as the stock change, so neither is kept without the other.
        Json payload{{"med_id", r.med_id}, {"qty", r.qty}, {"lot_number", r.lot_number},
                     {"expiry_date", r.expiry_date}};
        if (r.unit_cost) payload["unit_cost"] = from_cents(*r.unit_cost);
        record_outbox(c, "medication", r.med_id, "RESTOCK", payload);
        return {true, med->text("name")};
    });
}

// The lambda fills out as it goes, so a refusal for too few units still names the lot and its
// expiry, while a lot that is not found leaves them unset.
WrittenOff Database::write_off_lot(const LotWriteOffRecord& w) {
    WrittenOff out;
    if (w.qty < 1) {
        out.result = {false, "Quantity must be at least 1.", Refusal::Invalid};
        return out;
    }
    out.result = write([&](Connection& c) -> OpResult {
        settle_lot_expiry(c);
        OptRow lot = c.one("SELECT l.med_id, l.lot_number, l.expiry_date, l.quantity, l.unit_cost, m.name "
                           "FROM medication_lots l JOIN medications m ON m.id = l.med_id WHERE l.id = ?",
                           w.lot_id);
        if (!lot) return {false, "Lot not found.", Refusal::NotFound};
        out.lot_number = lot->text("lot_number");
        out.expiry_date = lot->text("expiry_date");
        if (lot->integer("quantity") < w.qty)
            return {false,
                    "Lot " + out.lot_number + " of " + lot->text("name") + " holds " +
                        std::to_string(lot->integer("quantity")) + " units.",
                    Refusal::Conflict};
        c.exec("UPDATE medication_lots SET quantity = quantity - ? WHERE id = ?", w.qty, w.lot_id);
        // Stays NULL when the lot has no recorded cost, so an unknown loss is not written down as
        // a loss of zero.
        Value value;
        if (!lot->is_null("unit_cost")) {
            // Multiplied in whole cents to avoid rounding drift: 3 units at 12.50 are 1250 * 3 =
            // 3750 cents, stored as 37.50.
            out.value = to_cents(lot->real("unit_cost")) * w.qty;
            value = from_cents(*out.value);
        }
        c.exec("INSERT INTO lot_write_offs (at, lot_id, lot_number, expiry_date, med_id, qty, reason, unit_cost, value, "
               "staff) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               clock::moment_text(), w.lot_id, out.lot_number, out.expiry_date, lot->text("med_id"), w.qty, w.reason,
               lot->get("unit_cost"), value, w.staff);
        record_outbox(c, "medication", lot->text("med_id"), "WRITE_OFF",
                      Json{{"med_id", lot->text("med_id")}, {"lot_number", out.lot_number},
                           {"expiry_date", out.expiry_date}, {"qty", w.qty}, {"reason", w.reason},
                           {"value", to_json(value)}});
        return {true, lot->text("name")};
    });
    return out;
}

Rows Database::get_medication_lots(const std::string& med_id) const {
    return read([&](Connection& c) {
        // Emptied lots are listed too, as there is no test on quantity.
        return c.all(std::string("SELECT id, lot_number, expiry_date, quantity, received_at, supplier, unit_cost, legacy "
                                 "FROM medication_lots WHERE med_id = ? ") + kSellingOrder,
                     med_id);
    });
}

OptRow Database::get_lot(std::int64_t lot_id) const {
    return read([&](Connection& c) {
        return c.one("SELECT l.*, m.name AS med_name, m.code FROM medication_lots l JOIN medications m ON m.id = l.med_id "
                     "WHERE l.id = ?",
                     lot_id);
    });
}

Rows Database::get_lot_recipients(const std::string& lot_number) const {
    return read([&](Connection& c) {
        // Matched by number alone: if two medications share a lot number, the issues of both come
        // back, and med_name tells them apart.
        return c.all("SELECT at, kind, med_name, lot_number, expiry_date, qty, patient_name, mrn, receipt_number, door, "
                     "staff FROM lot_issues WHERE lot_number = ? ORDER BY at, id",
                     lot_number);
    });
}

// Counts medications, not lots: one that is both low on stock and has several lots near expiry
// counts once, thanks to EXISTS. There is no lower date bound, so lots already expired but still
// holding units count as well.
std::int64_t Database::count_pharmacy_alerts(int days) const {
    const std::string until = clock::date_text_after(days);
    return read([&](Connection& c) {
        return c.count("SELECT COUNT(*) FROM medications m WHERE stock <= min_threshold OR EXISTS (SELECT 1 FROM "
                       "medication_lots l WHERE l.med_id = m.id AND l.quantity > 0 AND l.expiry_date <> '' "
                       "AND l.expiry_date <= ?)",
                       until);
    });
}

Rows Database::get_inventory_lots() const {
    return read([](Connection& c) {
        // A medication with three lots gives three rows, each with that lot's quantity, number and
        // expiry. One without lots still gives one row through the LEFT JOIN, where l.id is NULL
        // and the medication's own stock, batch and expiry are used. Empty lot texts are turned
        // into NULL.
        return c.all(
            "SELECT m.id, m.code, m.name, m.category, IIF(l.id IS NULL, m.stock, l.quantity) AS stock, m.unit, "
            "m.min_threshold, m.price, IIF(l.id IS NULL, m.batch_no, NULLIF(l.lot_number, '')) AS batch_no, "
            "IIF(l.id IS NULL, m.expiry_date, NULLIF(l.expiry_date, '')) AS expiry_date "
            "FROM medications m LEFT JOIN medication_lots l ON l.med_id = m.id "
            "ORDER BY m.name, m.id, l.expiry_date = '', l.expiry_date, l.received_at, l.lot_number");
    });
}

}  // namespace medivane
