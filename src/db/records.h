#pragma once
// What the store's writes take: plain records whose every field is what the
// caller decided. The store adds nothing but IDs, numbers and moments.
#include <optional>
#include <string>

#include "core/row.h"

namespace medivane {

// A patient as registered. Nullable columns are Values (null = not recorded).
struct PatientRecord {
    std::string name;
    std::string mrn;  // "" = the store picks a free one
    Value age;
    std::string gender;
    std::string phone;
    std::string email;
    std::string blood_group;
    std::string allergies;
    std::string chronic_conditions;
    std::string emergency_contact;
    std::string status;
    Value bp, pulse, spo2, temp, rr;
    std::string notes;
};

// The latest vital signs of a patient. A field left empty keeps the stored
// value; a null Value records "not measured".
struct VitalsRecord {
    std::optional<Value> bp, pulse, spo2, temp, rr;
    std::string notes;
};

}  // namespace medivane
