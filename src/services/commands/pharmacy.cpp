/*
 * Carries out the pharmacy's stock commands: dispensing, receiving and writing off lots, listing a
 * lot's recipients and importing medication files. The commands that change stock check the
 * request's own values first, then do their store calls inside ctx.write, so the change and its
 * audit row stand or fall together. An import turns every row into a MedicationImport before the
 * write begins, and a bad cell ends it through a BadRow exception. lot_recipients changes nothing
 * and records its audit row separately.
 */
#include "services/commands/pharmacy.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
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

// Being noreturn, it lets the cell readers use their parsed value right after the check.
[[noreturn]] void bad_cell(std::size_t row, const char* column, const std::string& problem) {
    throw BadRow{"row " + std::to_string(row) + ": " + column + problem};
}

std::string quoted(const std::string& text) { return " '" + text + "'"; }

// A cell's text, or nothing when the file has no such column or the row ended before it.
std::optional<std::string> given(const CsvRecord& row, const char* column) {
    // Both a missing column and a cell the row ended before come out as nothing, which differs
    // from a cell that is present but empty.
    auto it = row.find(column);
    if (it == row.end()) return std::nullopt;
    return it->second;
}

std::optional<std::int64_t> whole_cell(const CsvRecord& row, std::size_t n, const char* column) {
    const auto text = given(row, column);
    if (!text) return std::nullopt;
    // A cell that is present but does not parse is an error, not a missing value, so a typing
    // mistake cannot pass as "not given".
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
    // NaN compares false with everything, so the two range checks below would let it through.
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
    // The number travels with the record, because skipped blank rows make its position in the list
    // differ from that in the file.
    m.row = n;
    m.code = trim(given(row, "code").value_or(""));
    if (m.code.empty()) bad_cell(n, "code", " is missing.");
    // A file without a name column leaves the name unset, while a name cell that is there but
    // blank is refused.
    if (auto name = given(row, "name")) {
        m.name = trim(*name);
        if (m.name->empty()) bad_cell(n, "name", " is empty.");
    }
    // The other texts are taken as they stand.
    m.category = given(row, "category");
    m.unit = given(row, "unit");
    m.batch_no = given(row, "batch_no");
    m.expiry_date = given(row, "expiry_date");
    // A lot's expiry decides when it stops selling: it must be a real date.
    if (m.batch_no && !trim(*m.batch_no).empty() && m.expiry_date && !m.expiry_date->empty()) {
        const std::string& expiry = *m.expiry_date;
        if (!is_calendar_date(expiry)) bad_cell(n, "expiry_date", quoted(expiry) + " is not a date written YYYY-MM-DD.");
    }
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
    // The quantity and the patient are checked before the write, so a malformed request never
    // takes the store.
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
        // Comes before dispense_medication, so a refused clash leaves the stock untouched and, as
        // the outcome is no success, writes no audit row.
        if (clash && !d.allergy_override) return allergy_refusal(*clash);
        const bool overridden = clash.has_value();
        DispenseRecord record;
        record.med_id = d.med_id;
        record.qty = d.qty;
        record.patient_id = d.patient_id;
        record.allergy_override = overridden;
        // The issuer comes from the signed-in actor and not from the request, so a caller cannot
        // name someone else.
        record.issuer = issuer_of(ctx.actor());
        const RecordedDispense done = store.dispense_medication(record);
        if (!done.result.ok) return refused_by_store(done.result);
        audit.summary = "dispensed " + std::to_string(d.qty) + " of " + med->text("name") + " (" +
                        lots_summary(done.lots) + ")" + (overridden ? " over a recorded allergy (override)" : "");
        return done.result.text;
    });
}

Outcome<Restocked> restock(CommandContext& ctx, const Restock& request) {
    LotReceipt r;
    r.med_id = request.med_id;
    r.lot_number = trim(request.lot_number);
    r.expiry_date = trim(request.expiry_date);
    r.qty = request.qty;
    r.unit_cost = request.unit_cost;
    r.supplier = trim(request.supplier);
    if (r.lot_number.empty()) return invalid("Lot number is required.");
    if (!is_calendar_date(r.expiry_date)) return invalid("Expiry date must be a date written YYYY-MM-DD.");
    // Dates written YYYY-MM-DD sort as text in calendar order, so a plain string comparison is
    // enough. A lot that expires today is still accepted.
    if (r.expiry_date < clock::date_text())
        return invalid("Expiry date " + r.expiry_date + " has passed: expired stock cannot be received.");
    if (r.qty < 1 || r.qty > kMaxUnits) return bad_quantity();
    // The cost is optional; only one that was given is held to the range, and 0 is allowed.
    if (r.unit_cost && (*r.unit_cost < 0 || *r.unit_cost > to_cents(kMaxUnitPrice)))
        return invalid("Unit cost must be between 0.00 and " + cents_text(to_cents(kMaxUnitPrice), true) + ".");
    return ctx.write(audit_of("restock", "medication", r.med_id), [&](Database& db, AuditRecord& audit) -> Outcome<Restocked> {
        // Read before receive_lot, so that this is the stock without the new lot.
        const OptRow before = db.get_medication_by_id(r.med_id);
        const OpResult done = db.receive_lot(r);
        if (!done.ok) return refused_by_store(done);
        const std::int64_t stock = before ? before->integer("stock") : 0;
        // With 40 on hand and 25 received, the summary ends in "stock: 40 → 65".
        audit.summary = "lot " + r.lot_number + " exp " + r.expiry_date + " +" + std::to_string(r.qty) + "; " +
                        changes({{"stock", std::to_string(stock), std::to_string(stock + r.qty)}});
        return Restocked{done.text};
    });
}

Outcome<std::string> write_off(CommandContext& ctx, const WriteOff& request) {
    if (request.qty < 1 || request.qty > kMaxUnits) return bad_quantity();
    // The reason must match a listed one exactly; it is not trimmed or changed in case.
    const auto* reason = std::find(std::begin(kWriteOffReasons), std::end(kWriteOffReasons), request.reason);
    if (reason == std::end(kWriteOffReasons)) return invalid("Reason must be one of: Expired, Damaged, Lost, Recalled.");
    LotWriteOffRecord w{request.lot_id, request.qty, request.reason, ctx.actor().staff_name()};
    return ctx.write(audit_of("write_off", "medication_lot", std::to_string(request.lot_id)),
                     [&](Database& db, AuditRecord& audit) -> Outcome<std::string> {
        const WrittenOff done = db.write_off_lot(w);
        if (!done.result.ok) return refused_by_store(done.result);
        // A lot without a recorded cost is reported as such, since a value of 0.00 would read as
        // worthless stock.
        const std::string value = done.value ? cents_text(*done.value, true) : "no unit cost recorded";
        audit.summary = std::to_string(w.qty) + " of " + done.result.text + " " +
                        lot_line(done.lot_number, done.expiry_date) + " written off (" + w.reason + "), value " + value;
        return "Wrote off " + std::to_string(w.qty) + " units of " + done.result.text + " (" +
               lot_line(done.lot_number, done.expiry_date) + ") as " + w.reason + "; value " + value + ".";
    });
}

Outcome<Rows> lot_recipients(CommandContext& ctx, const std::string& lot_number) {
    const std::string lot = trim(lot_number);
    if (lot.empty()) return invalid("Lot number is required.");
    Rows rows = ctx.db().get_lot_recipients(lot);
    // Who read which recall list is kept: it names patients.
    ctx.record(audit_of("read_recall", "medication_lot", lot, "", std::to_string(rows.size()) + " line(s)"));
    return rows;
}

Outcome<std::string> import_medications(CommandContext& ctx, const std::vector<CsvRecord>& rows, ImportMode mode) {
    std::vector<MedicationImport> medications;
    medications.reserve(rows.size());
    try {
        // Blank rows are skipped but still counted: if the second row is blank, an error in the
        // next is reported as row 3. The first bad row stops the whole import before the store is
        // touched.
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!blank(rows[i])) medications.push_back(medication_of(rows[i], i + 1));
    } catch (const BadRow& bad) {
        return invalid("Bulk import error: " + bad.message);
    }
    return ctx.write(audit_of("import_medications", "medication"), [&](Database& db, AuditRecord& audit) -> Outcome<std::string> {
        ImportCounts counts;
        const OpResult done = db.import_medications(medications, mode, counts);
        // Keeps the store's kind of refusal and only puts the import prefix before its message.
        if (!done.ok) return Refused{done.refusal, "Bulk import error: " + done.text};
        audit.summary = summary(counts, mode);
        // The user is shown the same text that the audit row keeps.
        return audit.summary;
    });
}

}  // namespace medivane
