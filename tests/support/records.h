#pragma once
// Short ways for tests to make store records: the keys of a map go to the
// fields of the same names; a key left out stays empty (null for numbers).
#include <gtest/gtest.h>

#include "core/json_text.h"
#include "db/database.h"
#include "db/records.h"
#include "services/commands/pharmacy.h"

namespace medivane::testing {

// The signed-in account a window or sidebar is given.
inline Row session_user(const char* role, const char* name = "Test User", const char* id = "usr-1") {
    return Row::make({{"id", std::string(id)}, {"full_name", std::string(name)}, {"role", std::string(role)}});
}

// One column of a list, in the list's order.
inline std::vector<std::string> texts(const Rows& rows, const char* column) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.text(column));
    return out;
}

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

inline BedRecord bed_record(const Json& m) {
    auto text = [&](const char* k) { return m.contains(k) ? m.at(k).get<std::string>() : std::string(); };
    BedRecord b;
    b.ward = text("ward");
    b.number = text("number");
    b.type = text("type");
    b.daily_rate = m.value("daily_rate", 0.0);
    b.oxygen = m.value("oxygen", false);
    b.ventilator = m.value("ventilator", false);
    return b;
}

inline AppointmentRecord appointment_record(const Json& m) {
    auto text = [&](const char* k) { return m.contains(k) ? m.at(k).get<std::string>() : std::string(); };
    AppointmentRecord a;
    a.patient_id = text("patient_id");
    a.doctor_id = text("doctor_id");
    a.date = text("date");
    a.time = text("time");
    a.token_number = text("token_number");
    a.type = text("type");
    a.status = text("status");
    a.notes = text("notes");
    return a;
}

// ---- staff accounts and invoices ----

// An account with its password hashed as the staff commands hash it. Keys:
// username, full_name, password, role (NURSE when left out), department.
inline StaffAccountRecord staff_record(const Json& m) {
    auto text = [&](const char* k, const char* fallback = "") {
        return m.contains(k) ? m.at(k).get<std::string>() : std::string(fallback);
    };
    StaffAccountRecord a;
    a.username = text("username");
    a.full_name = text("full_name", "Staff Member");
    a.role = text("role", "NURSE");
    a.department = text("department");
    auto [hash, salt] = hash_seed_password(text("password", "pw"));
    a.password = {hash, salt};
    return a;
}

inline PasswordRecord password_record(const std::string& password) {
    auto [hash, salt] = hash_seed_password(password);
    return {hash, salt};
}

// An invoice of one charge for the patient; status from the paid amount unless given.
inline InvoiceRecord invoice_record(const std::string& patient_id, double total, double paid,
                                    const std::string& status = "") {
    InvoiceRecord r;
    r.patient_id = patient_id;
    r.total = to_cents(total);
    r.paid = to_cents(paid);
    r.items = {{"Consultation", r.total}};
    r.status = !status.empty() ? status : r.paid >= r.total ? "Paid" : r.paid > 0 ? "Pending" : "Unpaid";
    r.payment_method = "Cash";
    return r;
}

// ---- medications ----

// Medication rows written as a bulk upload writes them (stock added), by nobody in particular.
inline Outcome<std::string> import_rows(Database& db, const std::vector<CsvRecord>& rows,
                                        ImportMode mode = ImportMode::Add) {
    CommandContext ctx(db, Actor{});
    return import_medications(ctx, rows, mode);
}

// A patient or a bed added through the store; its id, or "" with the test
// failed when the store refused it.
inline std::string added_patient(Database& db, const std::string& name, Json fields = Json::object()) {
    fields["name"] = name;
    const OpResult r = db.add_patient(patient_record(fields));
    EXPECT_TRUE(r.ok) << r.text;
    return r.ok ? r.text : std::string();
}
inline std::string added_bed(Database& db, const std::string& ward, const std::string& number) {
    const OpResult r = db.add_bed(bed_record({{"ward", ward}, {"number", number}}));
    EXPECT_TRUE(r.ok) << r.text;
    return r.ok ? r.text : std::string();
}

}  // namespace medivane::testing
