/*
 * Applies the allergy matcher to QString texts or to stored rows, and words the refusal for a
 * clash.
 */
#include "services/commands/allergy.h"

#include "core/allergy_classes.h"

namespace medivane {

bool allergy_matches(const QString& allergies, const QString& med_name, const QString& med_code) {
    return allergy_names_drug(allergies.toStdString(), med_name.toStdString(), med_code.toStdString());
}

std::optional<AllergyClash> allergy_clash(const Row& patient, const Row& med) {
    const std::string allergies = patient.text("allergies");
    if (!allergy_names_drug(allergies, med.text("name"), med.text("code"))) return std::nullopt;
    return AllergyClash{patient.text("name"), allergies, med.text("name")};
}

Refused allergy_refusal(const AllergyClash& clash) {
    // A conflict rather than an invalid request: dispense accepts the same request once its
    // override flag is set.
    return conflict(clash.patient_name + " has recorded allergies: " + clash.allergies +
                    ". Confirm the allergy override to give " + clash.med_name + ".");
}

}  // namespace medivane
