#pragma once
// Medication lots: which lot sells next (first expiry, first out) and how a
// quantity is taken from them. No store: the store reads a medication's lots
// inside its write and hands them here, so every counter allocates alike.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "core/row.h"

namespace medivane {

struct Lot {
    std::int64_t id = 0;
    std::string lot_number;
    std::string expiry_date;  // YYYY-MM-DD; "" = expiry unknown (an older file's stock)
    std::string received_at;  // moment text; "" = not recorded
    std::int64_t quantity = 0;
};

// What one lot gave to one line of a sale or dispense.
struct LotTake {
    std::int64_t lot_id = 0;
    std::string lot_number;
    std::string expiry_date;
    std::int64_t qty = 0;
};

// Expired: the expiry date lies before today (both YYYY-MM-DD, local date).
// A lot sells through its expiry date and stops at the following midnight.
bool lot_expired(const std::string& expiry_date, const std::string& today);

// True when the lots are in selling order: earliest expiry first (unknown
// expiry last), then the oldest receipt, then the lot number.
bool sells_before(const Lot& a, const Lot& b);

struct Allocation {
    std::vector<LotTake> takes;  // in selling order; empty when refused
    std::int64_t sellable = 0;   // units in lots that are not expired
    bool ok() const { return !takes.empty(); }
};

// Takes qty (at least 1) from the lots that are not expired, in selling
// order, splitting across lots as needed. When the sellable units do not
// cover qty, nothing is taken (takes empty) and sellable says how many there are.
Allocation allocate_fefo(std::vector<Lot> lots, std::int64_t qty, const std::string& today);

// How the pharmacy shows a lot: "Expired", "Expiring" (by warn_until, the
// last day of the warning window), "Sellable", or "Expiry unknown".
std::string lot_status(const std::string& expiry_date, const std::string& today, const std::string& warn_until);

// "2027-03" for an expiry date; "unknown" when there is none.
std::string expiry_month(const std::string& expiry_date);
// The receipt's line for one lot: "Lot A123 exp 2027-03".
std::string lot_line(const std::string& lot_number, const std::string& expiry_date);

// [{"lot_number": …, "expiry_date": …, "qty": …}, …] as sales, dispenses and
// their outbox rows keep an allocation.
Json lots_json(const std::vector<LotTake>& takes);
// "lot A123 exp 2027-03 ×6, lot B7 exp 2027-05 ×4" for audit summaries.
std::string lots_summary(const std::vector<LotTake>& takes);

// The recall list as a CSV file (Database::get_lot_recipients' rows): date,
// kind, medication, lot, expiry, quantity, patient, MRN, receipt, counter, staff.
std::string lot_recall_csv(const Rows& recipients);

}  // namespace medivane
