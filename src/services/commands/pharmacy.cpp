#include "services/commands/pharmacy.h"

#include <cmath>

#include "core/text.h"
#include "services/commands/allergy.h"

namespace medivane {

namespace {

LotIssuer issuer_of(const Actor& actor) { return {actor.door_text(), actor.staff_name()}; }

Refused bad_quantity() { return invalid("Quantity must be a whole number from 1 to 1000000000."); }

// ---- medication files ----

// Why a row cannot be imported; caught by import_medications.
struct BadRow {
    std::string message;
};

[[noreturn]] void bad_cell(std::size_t row, const char* column, const std::string& problem) {
    throw BadRow{"row " + std::to_string(row) + ": " + column + problem};
}

std::string quoted(const std::string& text) { return " '" + text + "'"; }

// A cell's text, or nothing when the file has no such column or the row ended before it.
std::optional<std::string> given(const CsvRecord& row, const char* column) {
    auto it = row.find(column);
    if (it == row.end()) return std::nullopt;
    return it->second;
}

std::optional<std::int64_t> whole_cell(const CsvRecord& row, std::size_t n, const char* column) {
    const auto text = given(row, column);
    if (!text) return std::nullopt;
    const auto v = parse_int(*text);
    if (!v) bad_cell(n, column, quoted(*text) + " is not a whole number.");
    if (*v < 0) bad_cell(n, column, quoted(*text) + " is negative.");
    if (*v > kMaxUnits) bad_cell(n, column, quoted(*text) + " is out of range.");
    return v;
}

std::optional<double> price_cell(const CsvRecord& row, std::size_t n, const char* column) {
    const auto text = given(row, column);
    if (!text) return std::nullopt;
    const auto v = parse_real(*text);
    if (!v || std::isnan(*v)) bad_cell(n, column, quoted(*text) + " is not a number.");
    if (*v < 0) bad_cell(n, column, quoted(*text) + " is negative.");
    if (*v > kMaxUnitPrice) bad_cell(n, column, quoted(*text) + " is out of range.");
    return v;
}

bool blank(const CsvRecord& row) {
    for (const auto& [column, text] : row)
        if (text && !trim(*text).empty()) return false;
    return true;
}

// One row as the store writes it; n is its number among the data rows.
MedicationImport medication_of(const CsvRecord& row, std::size_t n) {
    MedicationImport m;
    m.row = n;
    m.code = trim(given(row, "code").value_or(""));
    if (m.code.empty()) bad_cell(n, "code", " is missing.");
    if (auto name = given(row, "name")) {
        m.name = trim(*name);
        if (m.name->empty()) bad_cell(n, "name", " is empty.");
    }
    // The other texts are taken as they stand.
    m.category = given(row, "category");
    m.unit = given(row, "unit");
    m.batch_no = given(row, "batch_no");
    m.expiry_date = given(row, "expiry_date");
    m.stock = whole_cell(row, n, "stock");
    m.min_threshold = whole_cell(row, n, "min_threshold");
    m.price = price_cell(row, n, "price");
    return m;
}

std::string summary(const ImportCounts& counts, ImportMode mode) {
    return "Bulk import complete: " + std::to_string(counts.added) + " new medications added, " +
           std::to_string(counts.updated) + " existing records updated.\n" +
           (mode == ImportMode::Add ? "Stock in the file was added to the stock on hand (a delivery)."
                                    : "Stock in the file replaced the stock on hand (a stock-take).");
}

}  // namespace

Outcome<std::string> dispense(CommandContext& ctx, const Dispense& d) {
    if (d.qty < 1 || d.qty > kMaxUnits) return bad_quantity();
    if (d.patient_id.empty()) return invalid("Recipient patient is required.");
    // The allergies are read inside the write that gives the medication: one
    // recorded meanwhile cannot be missed.
    return ctx.write(audit_of("dispense", "medication", d.med_id, d.patient_id),
                     [&](Database& store, AuditRecord& audit) -> Outcome<std::string> {
        const OptRow med = store.get_medication_by_id(d.med_id);
        if (!med) return not_found("Medication not found.");
        const OptRow patient = store.get_patient_by_id(d.patient_id);
        if (!patient) return not_found("Patient not found.");
        // The journal says that the user gave it over a recorded allergy; a flag sent without a clash overrode nothing.
        const auto clash = allergy_clash(*patient, *med);
        if (clash && !d.allergy_override) return allergy_refusal(*clash);
        const bool overridden = clash.has_value();
        DispenseRecord record;
        record.med_id = d.med_id;
        record.qty = d.qty;
        record.patient_id = d.patient_id;
        record.allergy_override = overridden;
        record.issuer = issuer_of(ctx.actor());
        const RecordedDispense done = store.dispense_medication(record);
        if (!done.result.ok) return refused_by_store(done.result);
        audit.summary = "dispensed " + std::to_string(d.qty) + " of " + med->text("name") + " (" +
                        lots_summary(done.lots) + ")" + (overridden ? " over a recorded allergy (override)" : "");
        return done.result.text;
    });
}

Outcome<Restocked> restock(CommandContext& ctx, const std::string& med_id, std::int64_t qty) {
    if (qty < 1 || qty > kMaxUnits) return bad_quantity();
    return ctx.write(audit_of("restock", "medication", med_id), [&](Database& db, AuditRecord& audit) -> Outcome<Restocked> {
        const OptRow before = db.get_medication_by_id(med_id);
        const OpResult done = db.restock_medication(med_id, qty);
        if (!done.ok) return refused_by_store(done);
        if (before) {
            const std::int64_t stock = before->integer("stock");
            audit.summary = changes({{"stock", std::to_string(stock), std::to_string(stock + qty)}});
        }
        return Restocked{done.text};
    });
}

Outcome<std::string> import_medications(CommandContext& ctx, const std::vector<CsvRecord>& rows, ImportMode mode) {
    std::vector<MedicationImport> medications;
    medications.reserve(rows.size());
    try {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!blank(rows[i])) medications.push_back(medication_of(rows[i], i + 1));
    } catch (const BadRow& bad) {
        return invalid("Bulk import error: " + bad.message);
    }
    return ctx.write(audit_of("import_medications", "medication"), [&](Database& db, AuditRecord& audit) -> Outcome<std::string> {
        ImportCounts counts;
        const OpResult done = db.import_medications(medications, mode, counts);
        if (!done.ok) return Refused{done.refusal, "Bulk import error: " + done.text};
        audit.summary = summary(counts, mode);
        return audit.summary;
    });
}

}  // namespace medivane
