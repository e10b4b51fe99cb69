#pragma once
// Registering patients and logging their vital signs.
#include <optional>
#include <string>

#include "core/news2.h"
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

// Records the vitals given (record_vital_signs, measured now) and writes the
// notes of an existing patient; a value not given keeps the stored one.
Outcome<Done> update_vitals(CommandContext& ctx, const std::string& patient_id, const Vitals& vitals,
                            const std::string& notes);

// One vital-signs recording as given at either door. The five readings are
// checked as Vitals are; the rest is what NEWS2 needs besides them.
struct VitalSigns {
    std::optional<std::string> recorded_at;  // "YYYY-MM-DD HH:MM:SS", up to 24 h back; nothing = now
    Vitals vitals;
    std::optional<bool> oxygen;      // true: supplemental oxygen, false: air
    std::optional<double> o2_flow;   // L/min, 0 to 15, only with oxygen
    std::optional<std::string> consciousness;  // "A", "C", "V", "P" or "U"
    std::optional<std::string> notes;          // nothing keeps the patient's notes
};

// The same with a whole recording as the desk's form gives it (oxygen and
// consciousness too); only the notes are written when it holds no reading.
Outcome<Done> update_vitals(CommandContext& ctx, const std::string& patient_id, VitalSigns recording,
                            const std::string& notes);

struct RecordedVitals {
    std::string id;
    News2 news2;
    bool escalated = false;  // moved the patient into the medium or high band
};

inline constexpr const char* kNews2Escalation = "news2_escalation";

// Keeps the recording as a row of the patient's chart (and the patient row's
// latest values when it is the newest), with its NEWS2 on the patient's SpO2
// scale. A recording that moves the patient into the medium or high band
// also writes a news2_escalation audit row. Refused: no reading at all,
// impossible readings, a moment in the future or more than 24 h back.
Outcome<RecordedVitals> record_vital_signs(CommandContext& ctx, const std::string& patient_id,
                                           const VitalSigns& recording);

// The NEWS2 of a stored vital_signs row, on the scale it was recorded with.
News2 news2_of(const Row& vital_signs_row);

// Sets the patient's NEWS2 SpO2 scale (1 or 2); a DOCTOR or an administrator only.
Outcome<Done> set_spo2_scale(CommandContext& ctx, const std::string& patient_id, int scale);

}  // namespace medivane
