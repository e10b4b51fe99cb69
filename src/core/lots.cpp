/*
 * Decides which lots sell, in what order and how much each gives, and writes lots out as status
 * words, receipt lines, JSON and CSV. allocate_fefo() drops lots by lot_expired(), sorts the rest
 * by sells_before() and returns takes that lots_json() and lots_summary() can print. Dates stay
 * text throughout: YYYY-MM-DD has a fixed width, so comparing text compares dates.
 */
#include "core/lots.h"

#include <algorithm>
#include <tuple>

#include "core/csv.h"

namespace medivane {

bool lot_expired(const std::string& expiry_date, const std::string& today) {
    return !expiry_date.empty() && expiry_date < today;
}

bool sells_before(const Lot& a, const Lot& b) {
    // The empty() flag comes first because "" sorts before any date and would put unknown expiry
    // at the front. An unrecorded receipt has no such flag and so counts as the oldest.
    return std::tuple(a.expiry_date.empty(), a.expiry_date, a.received_at, a.lot_number) <
           std::tuple(b.expiry_date.empty(), b.expiry_date, b.received_at, b.lot_number);
}

Allocation allocate_fefo(std::vector<Lot> lots, std::int64_t qty, const std::string& today) {
    Allocation out;
    // Dropping empty and negative lots keeps every take at one unit or more.
    std::erase_if(lots, [&](const Lot& l) { return l.quantity <= 0 || lot_expired(l.expiry_date, today); });
    std::sort(lots.begin(), lots.end(), sells_before);
    for (const Lot& l : lots) out.sellable += l.quantity;
    // Refused only after the sum, so sellable is filled in either way. Past this point the lots
    // cover qty and left reaches 0.
    if (qty < 1 || out.sellable < qty) return out;
    std::int64_t left = qty;
    for (const Lot& l : lots) {
        if (left == 0) break;
        // For 10 units from lots of 6 and 8, the first gives 6 and the second 4.
        const std::int64_t take = std::min(left, l.quantity);
        out.takes.push_back({l.id, l.lot_number, l.expiry_date, take});
        left -= take;
    }
    return out;
}

std::string lot_status(const std::string& expiry_date, const std::string& today, const std::string& warn_until) {
    // Must come first: "" would also pass the warn_until comparison and read as "Expiring".
    if (expiry_date.empty()) return "Expiry unknown";
    if (lot_expired(expiry_date, today)) return "Expired";
    return expiry_date <= warn_until ? "Expiring" : "Sellable";
}

std::string lot_recall_csv(const Rows& recipients) {
    std::string out;
    append_csv_row(out, {"date", "kind", "medication", "lot_number", "expiry_date", "qty", "patient", "mrn",
                         "receipt_number", "counter", "staff"});
    for (const Row& r : recipients)
        append_csv_row(out, {r.text("at"), r.text("kind"), r.text("med_name"), r.text("lot_number"), r.text("expiry_date"),
                             std::to_string(r.integer("qty")), r.text("patient_name"), r.text("mrn"),
                             r.text("receipt_number"), r.text("door"), r.text("staff")});
    return out;
}

std::string expiry_month(const std::string& expiry_date) {
    return expiry_date.empty() ? "unknown" : expiry_date.substr(0, 7);
}

std::string lot_line(const std::string& lot_number, const std::string& expiry_date) {
    return "Lot " + (lot_number.empty() ? std::string("(no number)") : lot_number) + " exp " + expiry_month(expiry_date);
}

Json lots_json(const std::vector<LotTake>& takes) {
    Json list = Json::array();
    for (const LotTake& t : takes)
        list.push_back(Json{{"lot_number", t.lot_number}, {"expiry_date", t.expiry_date}, {"qty", t.qty}});
    return list;
}

std::string lots_summary(const std::vector<LotTake>& takes) {
    std::string out;
    for (const LotTake& t : takes) {
        if (!out.empty()) out += ", ";
        out += "lot " + (t.lot_number.empty() ? std::string("(no number)") : t.lot_number) + " exp " +
               expiry_month(t.expiry_date) + " \u00d7" + std::to_string(t.qty);
    }
    return out;
}
}  // namespace medivane
