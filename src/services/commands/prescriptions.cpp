#include "services/commands/prescriptions.h"

#include "core/text.h"
#include "services/commands/allergy.h"

namespace medivane {

PrescriptionItem prescription_item(const Row& med, const std::string& dosage, const std::string& freq) {
    const std::string d = trim(dosage), f = trim(freq);
    return {med.text("name"), med.text("code"), d.empty() ? "Standard" : d, f.empty() ? "Once daily" : f, "7 days"};
}

Outcome<std::string> prescribe(CommandContext& ctx, const Prescription& rx) {
    PrescriptionRecord r;
    r.diagnosis = trim(rx.diagnosis);
    r.instructions = trim(rx.instructions);
    if (r.diagnosis.empty()) return invalid(kDiagnosisRequired);
    if (rx.items.empty()) return invalid(kMedicationsRequired);
    Database& db = ctx.db();
    const OptRow patient = db.get_patient_by_id(rx.patient_id);
    if (!patient) return not_found("Patient not found.");
    const OptRow doctor = db.get_doctor_by_id(rx.doctor_id);
    if (!doctor) return not_found("Doctor not found.");
    r.patient_id = rx.patient_id;
    r.patient_name = patient->text("name");
    r.doctor_id = rx.doctor_id;
    r.doctor_name = doctor->text("name");
    for (const PrescribedItem& item : rx.items) {
        const OptRow med = db.get_medication_by_id(item.med_id);
        if (!med) return not_found("Medication not found.");
        if (!item.allergy_override)
            if (auto clash = allergy_clash(*patient, *med)) return allergy_refusal(*clash);
        r.items.push_back(prescription_item(*med, item.dosage, item.freq));
    }
    return ctx.write([&](Database& store) -> Outcome<std::string> { return store.add_prescription(r); });
}

}  // namespace medivane
