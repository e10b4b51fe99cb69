#include "services/commands/registry.h"

#include <cctype>

#include "core/text.h"

namespace medivane {

namespace {

template <class T>
Value value_of(const std::optional<T>& v) {
    if (!v) return Value();
    if constexpr (std::is_same_v<T, std::string>) return Value(*v);
    else return Value(static_cast<std::int64_t>(*v));
}

// Blank text counts as not given.
std::optional<std::string> given(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string t = trim(*text);
    if (t.empty()) return std::nullopt;
    return t;
}

bool ends_with_folded(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

// "120/80" or "120 / 80 mmHg" as "120/80"; nothing when it does not read so
// or no circulation produces it.
std::optional<std::string> read_bp(std::string_view text, std::string& message) {
    std::string_view s = text;
    if (ends_with_folded(s, "mmhg")) s.remove_suffix(4);
    const auto slash = s.find('/');
    const auto systolic = slash == std::string_view::npos ? std::nullopt : parse_int(s.substr(0, slash));
    const auto diastolic = slash == std::string_view::npos ? std::nullopt : parse_int(s.substr(slash + 1));
    if (!systolic || !diastolic) {
        message = "Blood pressure must be written systolic/diastolic, for example 120/80.";
        return std::nullopt;
    }
    if (*systolic < 40 || *systolic > 300 || *diastolic < 20 || *diastolic > 200 || *diastolic >= *systolic) {
        message = "Blood pressure must have a systolic of 40 to 300 mmHg above a diastolic of 20 to 200 mmHg.";
        return std::nullopt;
    }
    return std::to_string(*systolic) + "/" + std::to_string(*diastolic);
}

// "37.2°C", "37,2 c" or "98.6 F" as "37.2°C" / "98.6°F". The two ranges do
// not overlap, but a number alone is still refused: the unit is part of the reading.
std::optional<std::string> read_temperature(std::string_view s, std::string& message) {
    std::size_t i = 0;
    std::string number;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) number += s[i++];
    if (!number.empty() && i + 1 < s.size() && (s[i] == '.' || s[i] == ',') &&
        std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
        number += '.';
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) number += s[i++];
    }
    std::string_view unit = s.substr(i);
    auto skip_blanks = [&] {
        while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
    };
    skip_blanks();
    if (unit.starts_with("\u00b0") || unit.starts_with("\u00ba")) unit.remove_prefix(2);  // degree or ordinal sign
    skip_blanks();
    const char u = unit.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(unit[0]))) : 0;
    if (number.empty() || (u != 'C' && u != 'F')) {
        message = "Temperature must be given with its unit, for example 37.2\u00b0C or 99.0\u00b0F.";
        return std::nullopt;
    }
    const double value = *parse_real(number);
    if (u == 'C' ? (value < 25 || value > 45) : (value < 77 || value > 113)) {
        message = "Temperature must be between 25 and 45\u00b0C (77 and 113\u00b0F).";
        return std::nullopt;
    }
    return number + "\u00b0" + u;
}

struct Range {
    const char* what;
    std::int64_t low, high;
    const char* unit;
};
constexpr Range kPulse{"Pulse", 20, 300, " bpm"}, kSpo2{"SpO2", 0, 100, "%"},
    kRr{"Respiratory rate", 4, 80, " breaths/min"};

std::optional<std::string> out_of(const Range& r, const std::optional<std::int64_t>& v) {
    if (!v || (*v >= r.low && *v <= r.high)) return std::nullopt;
    return std::string(r.what) + " must be between " + std::to_string(r.low) + " and " + std::to_string(r.high) +
           r.unit + ".";
}

// The vitals as they are to be stored, or the message that refuses them.
// Nothing is clamped: a reading outside what a living patient shows is a typing error.
Outcome<Vitals> checked(const Vitals& v) {
    Vitals out = v;
    std::string message;
    out.bp = given(v.bp);
    if (out.bp && !(out.bp = read_bp(*out.bp, message))) return invalid(message);
    const std::pair<const Range&, const std::optional<std::int64_t>&> counts[] = {
        {kPulse, v.pulse}, {kSpo2, v.spo2}, {kRr, v.rr}};
    for (const auto& [range, value] : counts)
        if (auto refusal = out_of(range, value)) return invalid(*refusal);
    out.temp = given(v.temp);
    if (out.temp && !(out.temp = read_temperature(*out.temp, message))) return invalid(message);
    return out;
}

}  // namespace

Outcome<std::string> register_patient(CommandContext& ctx, const NewPatient& p) {
    PatientRecord r;
    r.name = trim(p.name);
    if (r.name.empty()) return invalid("Patient name is required.");
    if (p.age && (*p.age < 0 || *p.age > 150)) return invalid("Age must be between 0 and 150.");
    r.status = given(p.status).value_or("Outpatient");
    if (r.status != "Outpatient" && r.status != "Emergency")
        return invalid("A patient is registered as Outpatient or Emergency; admission gives them a bed.");
    const auto vitals = checked(p.vitals);
    if (!vitals) return vitals.refused();
    const Vitals& v = vitals.value();
    r.mrn = trim(p.mrn);
    r.age = value_of(p.age);
    r.gender = given(p.gender).value_or("");
    r.phone = p.phone;
    r.email = p.email;
    r.blood_group = given(p.blood_group).value_or("");
    if (r.blood_group == "Unknown") r.blood_group.clear();
    r.allergies = given(p.allergies).value_or("");
    r.chronic_conditions = given(p.chronic_conditions).value_or("");
    r.emergency_contact = p.emergency_contact;
    // BP and temperature are texts: not measured is "", as the numbers' NULL.
    r.bp = Value(v.bp.value_or(""));
    r.pulse = value_of(v.pulse);
    r.spo2 = value_of(v.spo2);
    r.temp = Value(v.temp.value_or(""));
    r.rr = value_of(v.rr);
    r.notes = p.notes;
    return ctx.write(audit_of("register_patient", "patient"), [&](Database& db, AuditRecord& audit) -> Outcome<std::string> {
        OpResult done = db.add_patient(r);
        if (!done.ok) return refused_by_store(done);
        audit.entity_id = audit.patient_id = done.text;
        audit.summary = "registered " + r.name + " (" + r.status + ")";
        return done.text;
    });
}

Outcome<Done> update_vitals(CommandContext& ctx, const std::string& patient_id, const Vitals& given_vitals,
                            const std::string& notes) {
    const auto vitals = checked(given_vitals);
    if (!vitals) return vitals.refused();
    const Vitals& v = vitals.value();
    VitalsRecord r;
    auto measured = [](const auto& f) -> std::optional<Value> {
        if (!f) return std::nullopt;
        return value_of(f);
    };
    r.bp = measured(v.bp);
    r.pulse = measured(v.pulse);
    r.spo2 = measured(v.spo2);
    r.temp = measured(v.temp);
    r.rr = measured(v.rr);
    r.notes = notes;
    return ctx.write(audit_of("update_vitals", "patient", patient_id, patient_id),
                     [&](Database& db, AuditRecord& audit) -> Outcome<Done> {
        const OptRow before = db.get_patient_by_id(patient_id);
        OpResult done = db.update_patient_vitals(patient_id, r);
        if (!done.ok) return refused_by_store(done);
        std::vector<std::array<std::string, 3>> fields;
        const std::pair<const char*, const std::optional<Value>*> given_fields[] = {
            {"bp", &r.bp}, {"pulse", &r.pulse}, {"spo2", &r.spo2}, {"temp", &r.temp}, {"rr", &r.rr}};
        for (const auto& [column, value] : given_fields)
            if (*value) fields.push_back({column, before ? before->text(column) : "", value_text(**value)});
        audit.summary = changes(fields);
        if (audit.summary.empty()) audit.summary = "vitals re-entered unchanged";
        return Done{};
    });
}

}  // namespace medivane
