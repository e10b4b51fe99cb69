#include "services/commands/registry.h"

#include "core/text.h"

namespace medivane {

namespace {

template <class T>
Value value_of(const std::optional<T>& v) {
    if (!v) return Value();
    if constexpr (std::is_same_v<T, std::string>) return Value(*v);
    else return Value(static_cast<std::int64_t>(*v));
}

}  // namespace

Outcome<std::string> register_patient(CommandContext& ctx, const NewPatient& p) {
    PatientRecord r;
    r.name = trim(p.name);
    if (r.name.empty()) return invalid("Patient name is required.");
    if (p.age && (*p.age < 0 || *p.age > 150)) return invalid("Age must be between 0 and 150.");
    r.mrn = trim(p.mrn);
    r.age = value_of(p.age ? p.age : std::optional<std::int64_t>(0));
    r.gender = p.gender.value_or("Other");
    r.phone = p.phone;
    r.email = p.email;
    r.blood_group = p.blood_group.value_or("O+");
    r.allergies = p.allergies.value_or("None");
    r.chronic_conditions = p.chronic_conditions.value_or("None");
    r.emergency_contact = p.emergency_contact;
    r.status = p.status.value_or("Outpatient");
    r.bp = p.vitals.bp.value_or("120/80");
    r.pulse = p.vitals.pulse.value_or(75);
    r.spo2 = p.vitals.spo2.value_or(98);
    r.temp = p.vitals.temp.value_or("98.6\u00b0F");
    r.rr = p.vitals.rr.value_or(16);
    r.notes = p.notes;
    return ctx.write([&](Database& db) -> Outcome<std::string> {
        OpResult done = db.add_patient(r);
        if (!done.ok) return refused_by_store(done);
        return done.text;
    });
}

Outcome<Done> update_vitals(CommandContext& ctx, const std::string& patient_id, const Vitals& v,
                            const std::string& notes) {
    VitalsRecord r;
    auto given = [](const auto& f) -> std::optional<Value> {
        if (!f) return std::nullopt;
        return value_of(f);
    };
    r.bp = given(v.bp);
    r.pulse = given(v.pulse);
    r.spo2 = given(v.spo2);
    r.temp = given(v.temp);
    r.rr = given(v.rr);
    r.notes = notes;
    return ctx.write([&](Database& db) -> Outcome<Done> {
        OpResult done = db.update_patient_vitals(patient_id, r);
        if (!done.ok) return refused_by_store(done);
        return Done{};
    });
}

}  // namespace medivane
