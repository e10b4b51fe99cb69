#pragma once
// Issuing prescriptions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/commands/command_context.h"

namespace medivane {

inline constexpr const char* kDiagnosisRequired = "Please enter a clinical diagnosis.";
inline constexpr const char* kMedicationsRequired = "Please add at least one medication to the regimen.";
inline constexpr const char* kDosageRequired = "Please enter the dosage for each medication.";
inline constexpr const char* kFrequencyRequired = "Please enter the frequency for each medication.";
inline constexpr const char* kDurationRequired = "Please enter the duration in days for each medication.";
inline constexpr const char* kSignerRequired = "Only a doctor or an administrator can sign a prescription.";
inline constexpr const char* kOwnSignature = "A doctor signs prescriptions only in their own name.";
inline constexpr const char* kNoDoctorProfile =
    "This account is not linked to a doctor's profile, so it cannot sign prescriptions.";
inline constexpr const char* kDoctorRequired = "Please choose the prescribing doctor.";
// The longest course one item may give; more is a typing slip.
inline constexpr std::int64_t kMaxDurationDays = 365;

struct PrescribedItem {
    std::string med_id;
    std::string dosage;                // as typed; required
    std::string freq;                  // as typed; required
    std::optional<std::int64_t> days;  // the course in days; required
    bool allergy_override = false;     // the prescriber saw the allergy warning for this patient
};

struct Prescription {
    std::string patient_id;
    std::string doctor_id;  // an administrator names the doctor; a doctor's own is taken when empty
    std::string diagnosis;
    std::string instructions;
    std::vector<PrescribedItem> items;
};

// The item as issued for a medication (a medications row): dosage and
// frequency trimmed, the duration as "{days} days". Refused (Invalid): a blank
// dosage (kDosageRequired) or frequency (kFrequencyRequired), no days or days
// outside 1 to kMaxDurationDays (kDurationRequired).
Outcome<PrescriptionItem> prescription_item(const Row& med, const std::string& dosage, const std::string& freq,
                                            std::optional<std::int64_t> days);

// The doctor a prescription from this account is signed by: a DOCTOR
// account's own doctor (doctors.user_id), whatever doctor_id names; for an
// administrator the doctor of doctor_id. Refused: any other role
// (kSignerRequired), a DOCTOR account naming another doctor (kOwnSignature) or
// linked to none (kNoDoctorProfile), an administrator naming none
// (kDoctorRequired) (Invalid); an unknown doctor (NotFound).
Outcome<Row> prescribing_doctor(const CommandContext& ctx, const std::string& doctor_id);

// The new prescription's ID. Names and codes come from the records of the
// ids; texts are trimmed; the account that entered it is recorded. Refused:
// who may sign as prescribing_doctor says, checked first; no diagnosis
// (kDiagnosisRequired), then no items (kMedicationsRequired), an item
// prescription_item refuses (Invalid); an unknown patient, doctor or
// medication (NotFound); an item that the patient's recorded allergies name
// and that was not overridden (Conflict).
Outcome<std::string> prescribe(CommandContext& ctx, const Prescription& rx);

}  // namespace medivane
