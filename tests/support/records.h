#pragma once
// Short ways for tests to make store records: the keys of a map go to the
// fields of the same names; a key left out stays empty (null for numbers).
#include "core/json_text.h"
#include "db/records.h"
#include "services/commands/pharmacy.h"

namespace medivane::testing {

inline Value value_of_json(const Json& v) {
    if (v.is_null()) return Value();
    if (v.is_string()) return Value(v.get<std::string>());
    if (v.is_number_integer()) return Value(v.get<std::int64_t>());
    if (v.is_number()) return Value(v.get<double>());
    return Value(json_text(v));
}

inline PatientRecord patient_record(const Json& m) {
    auto text = [&](const char* k) {
        if (!m.contains(k) || m.at(k).is_null()) return std::string();
        return m.at(k).is_string() ? m.at(k).get<std::string>() : json_text(m.at(k));
    };
    auto value = [&](const char* k) { return m.contains(k) ? value_of_json(m.at(k)) : Value(); };
    PatientRecord p;
    p.name = text("name");
    p.mrn = text("mrn");
    p.age = value("age");
    p.gender = text("gender");
    p.phone = text("phone");
    p.email = text("email");
    p.blood_group = text("blood_group");
    p.allergies = text("allergies");
    p.chronic_conditions = text("chronic_conditions");
    p.emergency_contact = text("emergency_contact");
    p.status = m.contains("status") ? text("status") : "Outpatient";
    p.bp = value("bp");
    p.pulse = value("pulse");
    p.spo2 = value("spo2");
    p.temp = value("temp");
    p.rr = value("rr");
    p.notes = text("notes");
    return p;
}

// ---- medications ----

// Medication rows written as a bulk upload writes them (stock added), by nobody in particular.
inline Outcome<std::string> import_rows(Database& db, const std::vector<CsvRecord>& rows,
                                        ImportMode mode = ImportMode::Add) {
    CommandContext ctx(db, Actor{});
    return import_medications(ctx, rows, mode);
}

}  // namespace medivane::testing
