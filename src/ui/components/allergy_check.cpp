/*
 * Looks up the patient and the medication, lets allergy_clash decide, and asks the user only when
 * it reports a clash.
 */
#include "ui/components/allergy_check.h"

#include "db/database.h"
#include "ui/components/prompts.h"

namespace medivane {

std::optional<bool> ask_allergy_override(QWidget* parent, Database& db, const QString& patient_id,
                                         const QString& med_id) {
    const OptRow patient = db.get_patient_by_id(patient_id.toStdString());
    const OptRow med = db.get_medication_by_id(med_id.toStdString());
    if (!patient || !med) return false;  // the command says what is missing
    const auto clash = allergy_clash(*patient, *med);
    if (!clash) return false;
    // No returns an empty optional and not false, so a caller must test for a value first: false
    // means that no question was needed.
    if (!Prompts::get().question(parent, "Allergy Warning",
                                 QString::fromStdString(clash->patient_name + " has recorded allergies: " +
                                                        clash->allergies + ". Add " + clash->med_name + " anyway?")))
        return std::nullopt;
    return true;
}

}  // namespace medivane
