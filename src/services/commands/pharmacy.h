#pragma once
// The pharmacy's stock: dispensing to a patient, restocking, and the bulk
// import of medication files.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/csv.h"
#include "core/money.h"
#include "services/commands/command_context.h"

namespace medivane {

// The most units one dispense, restock or file cell may name; more is a typing slip.
inline constexpr std::int64_t kMaxUnits = 1'000'000'000;
// The highest unit price a file may give, 10^10 cents: no sale's total can grow past what its sums hold.
inline constexpr double kMaxUnitPrice = 1e8;

struct Dispense {
    std::string med_id;
    std::int64_t qty = 0;
    std::string patient_id;         // the recipient; the name on record is what is journaled
    bool allergy_override = false;  // the user saw the allergy warning and gives it anyway
};

// "Dispensed {qty} units of {name}"; the outbox row's allergy_override says
// whether it was given over a clash with the patient's recorded allergies. Refused: a quantity outside 1 to kMaxUnits
// or no recipient (Invalid), an unknown medication or patient (NotFound), a
// clash with the patient's recorded allergies that was not overridden and a
// stock below the quantity ("Insufficient stock on hand") (Conflict).
Outcome<std::string> dispense(CommandContext& ctx, const Dispense& request);

// A delivery: the units go into one lot of the medication.
struct Restock {
    std::string med_id;
    std::string lot_number;   // trimmed; required
    std::string expiry_date;  // YYYY-MM-DD, today or later
    std::int64_t qty = 0;
    std::optional<Cents> unit_cost;
    std::string supplier;  // "" = not recorded
};

struct Restocked {
    std::string med_name;
};

// Adds delivered units to a lot: a new lot number makes the lot, a known one
// with the same expiry adds to it. Refused: no lot number, an expiry that is
// no date or has passed, a quantity outside 1 to kMaxUnits, a unit cost below
// 0 or above kMaxUnitPrice (Invalid); an unknown medication (NotFound); a
// known lot number with another expiry (Conflict). Nothing is journaled then.
Outcome<Restocked> restock(CommandContext& ctx, const Restock& request);

struct WriteOff {
    std::int64_t lot_id = 0;
    std::int64_t qty = 0;
    std::string reason;  // one of kWriteOffReasons
};

// Stock that leaves a lot as a recorded loss, valued at the lot's unit cost;
// the only way units of an expired lot leave. Answers the message to show.
// Refused: a quantity outside 1 to kMaxUnits, a reason not listed (Invalid);
// an unknown lot (NotFound); more than the lot holds (Conflict).
Outcome<std::string> write_off(CommandContext& ctx, const WriteOff& request);

// Every dispense and sale of a lot number, oldest first (Database::get_lot_recipients),
// and an audit row saying who read it. Refused: no lot number (Invalid).
Outcome<Rows> lot_recipients(CommandContext& ctx, const std::string& lot_number);

// Writes the rows of a medication file (as read_csv_records gives them), all or
// nothing, and answers the summary to show. A known code changes only in the
// columns the file has; its `stock` is added (ImportMode::Add, a delivery) or
// set (ImportMode::Set, a stock-take). A new code needs a name and a price.
// Rows with nothing in them are passed over. Refusals begin "Bulk import error: "
// and name the row (Invalid).
Outcome<std::string> import_medications(CommandContext& ctx, const std::vector<CsvRecord>& rows, ImportMode mode);

}  // namespace medivane
