#pragma once
// Issuing prescriptions.
#include <string>
#include <vector>

#include "services/commands/command_context.h"

namespace medivane {

inline constexpr const char* kDiagnosisRequired = "Please enter a clinical diagnosis.";
inline constexpr const char* kMedicationsRequired = "Please add at least one medication to the regimen.";

struct PrescribedItem {
    std::string med_id;
    std::string dosage;             // "" = "Standard"
    std::string freq;               // "" = "Once daily"
    bool allergy_override = false;  // the prescriber saw the allergy warning for this patient
};

struct Prescription {
    std::string patient_id;
    std::string doctor_id;
    std::string diagnosis;
    std::string instructions;
    std::vector<PrescribedItem> items;
};

// The item as issued for a medication (a medications row) and the dosage and
// frequency typed: both trimmed, "Standard" and "Once daily" when left empty.
PrescriptionItem prescription_item(const Row& med, const std::string& dosage, const std::string& freq);

// The new prescription's ID. Names and codes come from the records of the
// ids; texts are trimmed. Refused: no diagnosis (kDiagnosisRequired), then no
// items (kMedicationsRequired) (Invalid); an unknown patient, doctor or
// medication (NotFound); an item that the patient's recorded allergies name
// and that was not overridden (Conflict).
Outcome<std::string> prescribe(CommandContext& ctx, const Prescription& rx);

}  // namespace medivane
