#include "services/commands/wards.h"

#include "core/text.h"

namespace medivane {

Outcome<std::string> add_bed(CommandContext& ctx, const NewBed& bed) {
    BedRecord r;
    r.ward = trim(bed.ward);
    r.number = trim(bed.number);
    if (r.ward.empty() || r.number.empty()) return invalid("Please specify both Ward and Bed Identifier.");
    if (bed.daily_rate < kMinDailyRate || bed.daily_rate > kMaxDailyRate)
        return invalid("The daily rate must be between " + cents_text(kMinDailyRate) + " and " +
                       cents_text(kMaxDailyRate, true) + ".");
    r.type = trim(bed.type);
    r.daily_rate = from_cents(bed.daily_rate);
    r.oxygen = bed.oxygen;
    r.ventilator = bed.ventilator;
    return ctx.write([&](Database& db) -> Outcome<std::string> {
        const OpResult added = db.add_bed(r);
        if (!added.ok) return refused_by_store(added);
        return added.text;
    });
}

Outcome<Done> admit(CommandContext& ctx, const std::string& bed_id, const std::string& patient_id) {
    return ctx.write([&](Database& db) { return done_or_refused(db.admit_patient(bed_id, patient_id)); });
}

Outcome<Done> discharge(CommandContext& ctx, const std::string& bed_id, const std::optional<std::string>& patient_id) {
    return ctx.write([&](Database& db) {
        return done_or_refused(patient_id ? db.discharge_bed_of(bed_id, *patient_id) : db.discharge_bed(bed_id));
    });
}

}  // namespace medivane
