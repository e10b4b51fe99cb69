#pragma once
// The drug–allergy rule: whether a patient's recorded allergies name a
// medication. Dispensing and prescribing refuse such a pair unless the user
// has seen the warning and overrides it, at the desk and on the LAN alike.
#include <QString>
#include <optional>
#include <string>

#include "core/row.h"
#include "services/commands/outcome.h"

namespace medivane {

// True when the allergies text names the medication by its name, a class it
// belongs to or its code (allergy_names_drug in core/allergy_classes.h). "",
// "NKDA", "None" and "None known" name nothing.
bool allergy_matches(const QString& allergies, const QString& med_name, const QString& med_code);

// A patient whose recorded allergies name a medication.
struct AllergyClash {
    std::string patient_name;
    std::string allergies;
    std::string med_name;
};

// The clash of giving this medication (a medications row) to this patient (a patients row), if any.
std::optional<AllergyClash> allergy_clash(const Row& patient, const Row& med);

// How a command refuses a clash that was not overridden.
Refused allergy_refusal(const AllergyClash& clash);

}  // namespace medivane
