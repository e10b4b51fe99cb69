#pragma once
// What the store's writes take: plain records whose every field is what the
// caller decided. The store adds nothing but IDs, numbers and moments.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// ---- pharmacy and prescriptions ----

// What a bulk import does with a known medication's `stock`: adds the file's
// count to it (a delivery) or makes it the file's count (a stock-take).
enum class ImportMode { Add, Set };

// One medication row of a bulk import. The code finds the medication; a field
// without a value was not in the file (or its row ended before it) and leaves
// a known medication's column as it is. An empty unit, batch or expiry is not
// recorded (NULL), and leaves one that is not recorded as it is.
struct MedicationImport {
    std::size_t row = 0;  // the row's number among the file's data rows, for messages
    std::string code;
    std::optional<std::string> name, category, unit, batch_no, expiry_date;
    std::optional<std::int64_t> stock, min_threshold;
    std::optional<double> price;
};

struct ImportCounts {
    std::int64_t added = 0, updated = 0;
};

// One item of a prescription as issued; items_json keeps these keys in this order.
struct PrescriptionItem {
    std::string name, code, dosage, freq, duration;
};

struct PrescriptionRecord {
    std::string patient_id, patient_name, doctor_id, doctor_name;
    std::string diagnosis, instructions;
    std::vector<PrescriptionItem> items;
};

}  // namespace medivane
