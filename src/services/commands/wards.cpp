/*
 * Adds beds and moves patients in and out of them. Adding a bed checks the form before the write;
 * admitting and discharging leave the decision to the store, which is also given the acting user's
 * ID. Both read the bed's row before changing it, because the audit summary needs the state that
 * the change replaces.
 */
#include "services/commands/wards.h"

#include "core/text.h"

namespace medivane {

Outcome<std::string> add_bed(CommandContext& ctx, const NewBed& bed) {
    BedRecord r;
    r.ward = trim(bed.ward);
    r.number = trim(bed.number);
    if (r.ward.empty() || r.number.empty()) return invalid("Please specify both Ward and Bed Identifier.");
    // Both ends are allowed: 1000 cents (10.00) passes and 999 is refused.
    if (bed.daily_rate < kMinDailyRate || bed.daily_rate > kMaxDailyRate)
        return invalid("The daily rate must be between " + cents_text(kMinDailyRate) + " and " +
                       cents_text(kMaxDailyRate, true) + ".");
    r.type = trim(bed.type);
    r.daily_rate = from_cents(bed.daily_rate);
    r.oxygen = bed.oxygen;
    r.ventilator = bed.ventilator;
    return ctx.write(audit_of("add_bed", "bed"), [&](Database& db, AuditRecord& audit) -> Outcome<std::string> {
        const OpResult added = db.add_bed(r);
        // On success text holds the new bed's ID; on failure the result is turned into a refusal
        // before text can be taken for one.
        if (!added.ok) return refused_by_store(added);
        audit.entity_id = added.text;
        audit.summary = "bed " + r.number + " in " + r.ward + " (" + r.type + ")";
        return added.text;
    });
}

Outcome<Done> admit(CommandContext& ctx, const std::string& bed_id, const std::string& patient_id) {
    return ctx.write(audit_of("admit", "bed", bed_id, patient_id), [&](Database& db, AuditRecord& audit) {
        // Fetched before the admission, which would otherwise already have replaced the old
        // status.
        const OptRow bed = db.get_bed_by_id(bed_id);
        Outcome<Done> done = done_or_refused(db.admit_patient(bed_id, patient_id, ctx.actor().user_id));
        if (bed) audit.summary = "bed " + bed->text("number") + ": " + changes({{"status", bed->text("status"), "Occupied"}});
        return done;
    });
}

Outcome<Done> discharge(CommandContext& ctx, const std::string& bed_id, const std::optional<std::string>& patient_id) {
    return ctx.write(audit_of("discharge", "bed", bed_id), [&](Database& db, AuditRecord& audit) {
        // Must come before the discharge: this row is the source of the patient ID for the audit
        // entry, as the caller may not have named one.
        const OptRow bed = db.get_bed_by_id(bed_id);
        Outcome<Done> done =
            done_or_refused(patient_id ? db.discharge_bed_of(bed_id, *patient_id, ctx.actor().user_id)
                       : db.discharge_bed(bed_id, ctx.actor().user_id));
        if (bed) {
            audit.patient_id = bed->text("patient_id");
            audit.summary = "bed " + bed->text("number") + ": " + changes({{"status", bed->text("status"), "Available"}});
        }
        return done;
    });
}

}  // namespace medivane
