#pragma once
// Registering patients and logging their vital signs.
#include <optional>
#include <string>

#include "services/commands/command_context.h"

namespace medivane {

// Vital signs as given; nothing (or blank text) = not measured. BP reads
// "systolic/diastolic"; the temperature carries its unit ("37.2°C", "98.6 F").
struct Vitals {
    std::optional<std::string> bp;
    std::optional<std::int64_t> pulse;
    std::optional<std::int64_t> spo2;
    std::optional<std::string> temp;
    std::optional<std::int64_t> rr;
};

// Allergies stored as "NKDA" mean the patient was asked and has none;
// empty means nobody recorded them.
inline constexpr const char* kNoKnownAllergies = "NKDA";

struct NewPatient {
    std::string name;
    std::string mrn;  // "" = the next free one
    std::optional<std::int64_t> age;
    std::optional<std::string> gender;
    std::string phone;
    std::string email;
    std::optional<std::string> blood_group;  // "Unknown" is not recorded
    std::optional<std::string> allergies;
    std::optional<std::string> chronic_conditions;
    std::string emergency_contact;
    std::optional<std::string> status;  // Outpatient (when not given) or Emergency
    Vitals vitals;
    std::string notes;
};

// The new patient's ID. What the caller did not give is stored as not
// recorded (NULL or ""); impossible vitals and an admission without a bed are refused.
Outcome<std::string> register_patient(CommandContext& ctx, const NewPatient& patient);

// Writes the vitals and notes of an existing patient; a value not given keeps the stored one.
Outcome<Done> update_vitals(CommandContext& ctx, const std::string& patient_id, const Vitals& vitals,
                            const std::string& notes);

}  // namespace medivane
