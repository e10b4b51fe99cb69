#pragma once
// The pharmacy's stock: dispensing to a patient, restocking, and the bulk
// import of medication files.
#include <cstdint>
#include <string>
#include <vector>

#include "core/csv.h"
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

struct Restocked {
    std::string med_name;
};

// Adds delivered units to a medication's stock. Refused: a quantity outside
// 1 to kMaxUnits (Invalid), an unknown medication (NotFound, nothing journaled).
Outcome<Restocked> restock(CommandContext& ctx, const std::string& med_id, std::int64_t qty);

// Writes the rows of a medication file (as read_csv_records gives them), all or
// nothing, and answers the summary to show. A known code changes only in the
// columns the file has; its `stock` is added (ImportMode::Add, a delivery) or
// set (ImportMode::Set, a stock-take). A new code needs a name and a price.
// Rows with nothing in them are passed over. Refusals begin "Bulk import error: "
// and name the row (Invalid).
Outcome<std::string> import_medications(CommandContext& ctx, const std::vector<CsvRecord>& rows, ImportMode mode);

}  // namespace medivane
