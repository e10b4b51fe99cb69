/*
 * Checks a prescription request and stores it under a doctor's signature. prescribe fills one
 * record step by step: the signer, the texts, the patient, the doctor from prescribing_doctor,
 * then each item through prescription_item and the allergy check. These refusals all return before
 * ctx.write is called, so one bad item means nothing is stored.
 */
#include "services/commands/prescriptions.h"

#include "core/text.h"
#include "services/commands/allergy.h"

namespace medivane {

namespace {

// Asked in prescribe before anything else, and again in prescribing_doctor, which can also be
// called on its own.
bool may_sign(const Actor& actor) { return actor.is_admin() || actor.role == "DOCTOR"; }

}  // namespace

Outcome<PrescriptionItem> prescription_item(const Row& med, const std::string& dosage, const std::string& freq,
                                            std::optional<std::int64_t> days) {
    const std::string d = trim(dosage), f = trim(freq);
    if (d.empty()) return invalid(kDosageRequired);
    if (f.empty()) return invalid(kFrequencyRequired);
    if (!days || *days < 1 || *days > kMaxDurationDays) return invalid(kDurationRequired);
    // 1 gives "1 day", 14 gives "14 days".
    const std::string duration = std::to_string(*days) + (*days == 1 ? " day" : " days");
    return PrescriptionItem{med.text("name"), med.text("code"), d, f, duration};
}

Outcome<Row> prescribing_doctor(const CommandContext& ctx, const std::string& doctor_id) {
    const Actor& actor = ctx.actor();
    if (!may_sign(actor)) return invalid(kSignerRequired);
    Database& db = ctx.db();
    // An administrator who is also a doctor enters for whichever doctor they name.
    if (actor.is_admin()) {
        if (doctor_id.empty()) return invalid(kDoctorRequired);
        const OptRow doctor = db.get_doctor_by_id(doctor_id);
        if (!doctor) return not_found("Doctor not found.");
        return *doctor;
    }
    const OptRow own = db.get_doctor_by_user_id(actor.user_id);
    if (!own) return invalid(kNoDoctorProfile);
    // An empty doctor_id means the account's own doctor; a filled one must match it.
    if (!doctor_id.empty() && doctor_id != own->text("id")) return invalid(kOwnSignature);
    return *own;
}

Outcome<std::string> prescribe(CommandContext& ctx, const Prescription& rx) {
    if (!may_sign(ctx.actor())) return invalid(kSignerRequired);
    PrescriptionRecord r;
    r.diagnosis = trim(rx.diagnosis);
    r.instructions = trim(rx.instructions);
    if (r.diagnosis.empty()) return invalid(kDiagnosisRequired);
    if (rx.items.empty()) return invalid(kMedicationsRequired);
    Database& db = ctx.db();
    const OptRow patient = db.get_patient_by_id(rx.patient_id);
    if (!patient) return not_found("Patient not found.");
    const Outcome<Row> doctor = prescribing_doctor(ctx, rx.doctor_id);
    if (!doctor) return doctor.refused();
    r.patient_id = rx.patient_id;
    // Names are copied from the records found, not from the request.
    r.patient_name = patient->text("name");
    r.doctor_id = doctor.value().text("id");
    r.doctor_name = doctor.value().text("name");
    r.entered_by = ctx.actor().user_id;
    for (const PrescribedItem& item : rx.items) {
        const OptRow med = db.get_medication_by_id(item.med_id);
        if (!med) return not_found("Medication not found.");
        Outcome<PrescriptionItem> issued = prescription_item(*med, item.dosage, item.freq, item.days);
        if (!issued) return issued.refused();
        // An override skips the clash check for this item only; the other items are still checked.
        if (!item.allergy_override)
            if (auto clash = allergy_clash(*patient, *med)) return allergy_refusal(*clash);
        r.items.push_back(std::move(issued.value()));
    }
    return ctx.write(audit_of("prescribe", "prescription", "", r.patient_id),
                     [&](Database& store, AuditRecord& audit) -> Outcome<std::string> {
        const std::string id = store.add_prescription(r);
        // The ID exists only once the prescription is added, so audit_of was given an empty one
        // above.
        audit.entity_id = id;
        audit.summary = "signed by " + r.doctor_name + ": ";
        for (std::size_t i = 0; i < r.items.size(); ++i)
            audit.summary += (i ? ", " : "") + r.items[i].name;
        for (const PrescribedItem& item : rx.items)
            if (item.allergy_override) {
                // One mark covers the whole prescription however many items were overridden, hence
                // the break.
                audit.summary += " (allergy warning overridden)";
                break;
            }
        return id;
    });
}

}  // namespace medivane
