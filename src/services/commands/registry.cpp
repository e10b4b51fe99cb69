/*
 * Validates patient registrations and vital signs, stores them and scores the vitals with NEWS2.
 * The helper checked is the common gate: it trims, range-checks and rewrites the readings into one
 * stored form, and later code parses that form without testing it again. record_vital_signs and
 * update_vitals both lead into record_in, which stores a recording, scores it and adds an
 * escalation audit row when the patient's band has worsened. news2_of works out the score again
 * from a stored row, and set_spo2_scale changes the scale that record_in reads for later
 * recordings.
 */
#include "services/commands/registry.h"

#include <cctype>

#include "core/clock.h"
#include "core/text.h"

namespace medivane {

namespace {

// An empty optional becomes the null Value, so "not measured" stays distinct from 0. Whole numbers
// are widened to 64 bits, the integer type Value holds.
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

// Only s is lowercased, so the suffix must be passed in lower case. The length test keeps the
// index from wrapping below zero, and the cast is needed because tolower is undefined for negative
// char values.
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
    // Without a slash both halves stay empty, so a lone "120" gets the same message as text that
    // is no number.
    const auto systolic = slash == std::string_view::npos ? std::nullopt : parse_int(s.substr(0, slash));
    const auto diastolic = slash == std::string_view::npos ? std::nullopt : parse_int(s.substr(slash + 1));
    if (!systolic || !diastolic) {
        message = "Blood pressure must be written systolic/diastolic, for example 120/80.";
        return std::nullopt;
    }
    // The last test catches readings typed the wrong way round: in 80/120 both numbers are within
    // their ranges, but the diastolic is not below the systolic.
    if (*systolic < 40 || *systolic > 300 || *diastolic < 20 || *diastolic > 200 || *diastolic >= *systolic) {
        message = "Blood pressure must have a systolic of 40 to 300 mmHg above a diastolic of 20 to 200 mmHg.";
        return std::nullopt;
    }
    // Rebuilt from the parsed numbers, so blanks and the unit are gone; record_in splits this text
    // at the slash and relies on both halves being numbers.
    return std::to_string(*systolic) + "/" + std::to_string(*diastolic);
}

// "37.2°C", "37,2 c" or "98.6 F" as "37.2°C" / "98.6°F". The two ranges do
// not overlap, but a number alone is still refused: the unit is part of the reading.
std::optional<std::string> read_temperature(std::string_view s, std::string& message) {
    std::size_t i = 0;
    std::string number;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) number += s[i++];
    // A point or comma counts as decimal only with a digit after it. "37,2 c" gives the number
    // 37.2 and the unit C; "37.C" leaves ".C" as the unit and is refused.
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
    // Either sign takes two bytes in UTF-8, hence the 2.
    if (unit.starts_with("\u00b0") || unit.starts_with("\u00ba")) unit.remove_prefix(2);  // degree or ordinal sign
    skip_blanks();
    // The unit must be exactly one letter; anything longer, such as "Celsius", gives 0 and is
    // refused below.
    const char u = unit.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(unit[0]))) : 0;
    if (number.empty() || (u != 'C' && u != 'F')) {
        message = "Temperature must be given with its unit, for example 37.2\u00b0C or 99.0\u00b0F.";
        return std::nullopt;
    }
    // The number is not empty and holds only digits with at most one inner point, the form
    // parse_real is given here.
    const double value = *parse_real(number);
    // Both ranges include their ends and describe the same span: 25°C is 77°F and 45°C is 113°F.
    if (u == 'C' ? (value < 25 || value > 45) : (value < 77 || value > 113)) {
        message = "Temperature must be between 25 and 45\u00b0C (77 and 113\u00b0F).";
        return std::nullopt;
    }
    return number + "\u00b0" + u;
}

// Both bounds are allowed values. The unit carries its own leading blank, because "%" follows the
// number directly while " bpm" does not.
struct Range {
    const char* what;
    std::int64_t low, high;
    const char* unit;
};
constexpr Range kPulse{"Pulse", 20, 300, " bpm"}, kSpo2{"SpO2", 0, 100, "%"},
    kRr{"Respiratory rate", 4, 80, " breaths/min"};

// Returns the refusal message, so an empty result means acceptable, and a count that was not given
// is acceptable too. A pulse of 310 answers "Pulse must be between 20 and 300 bpm."
std::optional<std::string> out_of(const Range& r, const std::optional<std::int64_t>& v) {
    if (!v || (*v >= r.low && *v <= r.high)) return std::nullopt;
    return std::string(r.what) + " must be between " + std::to_string(r.low) + " and " + std::to_string(r.high) +
           r.unit + ".";
}

// The vitals as they are to be stored, or the message that refuses them.
// Nothing is clamped: a reading outside what a living patient shows is a typing error.
Outcome<Vitals> checked(const Vitals& v) {
    // Starts as a copy, so the three counts pass through unchanged; only the two texts are
    // replaced by their normalized form.
    Vitals out = v;
    std::string message;
    out.bp = given(v.bp);
    // The assignment stores the rewritten reading and tests it at once; an empty result means
    // read_bp has filled in message.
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
    // A blank status counts as Outpatient; any other text must match one of the two names exactly,
    // including case.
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
    // "Unknown" is stored like a blood group that was never given, so readers meet one form of
    // missing.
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
        // The new patient's ID comes back from the store, so the audit row can name the patient
        // only now.
        audit.entity_id = audit.patient_id = done.text;
        audit.summary = "registered " + r.name + " (" + r.status + ")";
        return done.text;
    });
}

namespace {

// "2026-12-18 09:30:00" as written, or nothing when it is no such moment.
bool is_moment_text(const std::string& t) {
    // The length test comes first, so every index used below exists. The fixed width also matters
    // to record_in, which compares these texts as strings.
    if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    auto two = [&](std::size_t i) { return (t[i] - '0') * 10 + (t[i + 1] - '0'); };
    return two(5) >= 1 && two(5) <= 12 && two(8) >= 1 && two(8) <= 31 && two(11) < 24 && two(14) < 60 &&
           two(17) < 60;
}

// 86,400,000 milliseconds; the refusal message in record_in states the same 24 hours in words.
constexpr std::int64_t kRecordingWindowMs = 24LL * 60 * 60 * 1000;

// The stored temperature text ("37.2°C") as Celsius, for scoring.
std::optional<double> celsius_of(const Value& number, const std::string& unit) {
    if (is_null(number)) return std::nullopt;
    // The number may be held as a double or as an integer, so both are accepted; another type
    // would make std::get throw.
    const double v = std::holds_alternative<double>(number) ? std::get<double>(number)
                                                             : static_cast<double>(std::get<std::int64_t>(number));
    // 98.6 with unit "F" gives 37.0; any unit other than "F" is taken as Celsius already.
    return unit == "F" ? celsius_from_fahrenheit(v) : v;
}

// Does the work for both recording commands; action is the name the audit row carries. All checks
// of the input come before ctx.write, and the steps inside the write depend on their order: the
// earlier state is read, then the recording is stored, then the two are compared.
Outcome<RecordedVitals> record_in(CommandContext& ctx, const std::string& action, const std::string& patient_id,
                                  const VitalSigns& given_recording) {
    const auto vitals = checked(given_recording.vitals);
    if (!vitals) return vitals.refused();
    const Vitals& v = vitals.value();
    VitalSignsRecord r;
    r.patient_id = patient_id;
    r.entered_by = ctx.actor().user_id;
    r.entered_by_name = ctx.actor().username;
    // One reading of the clock serves the default time and both limits, so they cannot disagree.
    const std::int64_t now = clock::now_ms();
    r.recorded_at = given(given_recording.recorded_at).value_or(clock::moment_text_at(now));
    if (!is_moment_text(r.recorded_at))
        return invalid("The time measured must be written YYYY-MM-DD HH:MM:SS.");
    // Comparing strings is comparing times here, because the year comes first and each part has a
    // fixed width. At "2026-12-18 09:30:00" a measurement of 09:30:01 is refused.
    if (r.recorded_at > clock::moment_text_at(now)) return invalid("Vital signs cannot be recorded in the future.");
    if (r.recorded_at < clock::moment_text_at(now - kRecordingWindowMs))
        return invalid("Vital signs can be recorded at most 24 hours after they were measured.");
    // Oxygen left unstated also differs from true, so a flow needs an explicit yes.
    if (given_recording.o2_flow && given_recording.oxygen != true)
        return invalid("An oxygen flow is recorded only for a patient on oxygen.");
    // Written as a negated range so that a NaN, which fails both comparisons, would be refused
    // too.
    if (given_recording.o2_flow && !(*given_recording.o2_flow >= 0 && *given_recording.o2_flow <= 15))
        return invalid("Oxygen flow must be between 0 and 15 L/min.");
    const auto consciousness = given(given_recording.consciousness);
    if (consciousness && (consciousness->size() != 1 || !is_acvpu((*consciousness)[0])))
        return invalid("Consciousness must be one of A, C, V, P or U (ACVPU).");
    // For oxygen this asks whether it was stated, so a plain "not on oxygen" counts as a sign.
    // Notes do not count; update_vitals handles notes alone by another path.
    if (!v.bp && !v.pulse && !v.spo2 && !v.temp && !v.rr && !given_recording.oxygen && !consciousness)
        return invalid("No vital sign was given.");

    if (v.bp) {
        const auto slash = v.bp->find('/');
        r.systolic = Value(*parse_int(v.bp->substr(0, slash)));
        r.diastolic = Value(*parse_int(v.bp->substr(slash + 1)));
    }
    r.pulse = value_of(v.pulse);
    r.spo2 = value_of(v.spo2);
    if (v.temp) {
        // read_temperature wrote it "<number>°<unit>".
        r.temperature = Value(*parse_real(v.temp->substr(0, v.temp->find("\u00b0"))));
        r.temp_unit = Value(v.temp->substr(v.temp->size() - 1));
    }
    r.rr = value_of(v.rr);
    // Stated "no" is stored as 0, while unstated leaves the field as it was created; news2_of
    // makes the same distinction.
    if (given_recording.oxygen) r.oxygen = Value(std::int64_t{*given_recording.oxygen ? 1 : 0});
    if (given_recording.o2_flow) r.o2_flow = Value(*given_recording.o2_flow);
    if (consciousness) r.consciousness = Value(*consciousness);

    // The outer optional says whether the sign was measured at all. Signs left empty here are
    // skipped when the audit summary lists the changes below.
    auto measured = [](const auto& f) -> std::optional<Value> {
        if (!f) return std::nullopt;
        return value_of(f);
    };
    r.kept.bp = measured(v.bp);
    r.kept.pulse = measured(v.pulse);
    r.kept.spo2 = measured(v.spo2);
    r.kept.temp = measured(v.temp);
    r.kept.rr = measured(v.rr);
    r.kept.notes = given_recording.notes;

    return ctx.write(audit_of(action, "patient", patient_id, patient_id),
                     [&](Database& db, AuditRecord& audit) -> Outcome<RecordedVitals> {
        const OptRow before = db.get_patient_by_id(patient_id);
        if (!before) return not_found("Patient not found.");
        // Read inside the write and kept with the recording, so the row records which scale its
        // score was worked out on.
        r.spo2_scale = db.get_spo2_scale(patient_id);
        News2Reading reading;
        // r.rr was filled from v.rr by value_of and is null just when v.rr is empty, so testing
        // one allows reading the other; spo2 and pulse work the same way.
        if (!is_null(r.rr)) reading.rr = static_cast<int>(*v.rr);
        if (!is_null(r.spo2)) reading.spo2 = static_cast<int>(*v.spo2);
        reading.spo2_scale2 = r.spo2_scale == 2;
        reading.oxygen = given_recording.oxygen;
        if (!is_null(r.systolic)) reading.systolic = static_cast<int>(std::get<std::int64_t>(r.systolic));
        if (!is_null(r.pulse)) reading.pulse = static_cast<int>(*v.pulse);
        if (consciousness) reading.consciousness = (*consciousness)[0];
        reading.temperature_c = celsius_of(r.temperature, value_text(r.temp_unit));
        RecordedVitals out;
        out.news2 = news2(reading);
        // With a parameter missing there may be no total; the recording is then stored without
        // score and band, and cannot escalate.
        if (out.news2.complete()) {
            r.news2_score = Value(std::int64_t{*out.news2.score});
            r.news2_band = Value(std::string(news2_band_name(*out.news2.band)));
        }
        // Must be read before record_vital_signs, or the new recording could be found as its own
        // predecessor and no rise would be seen.
        const OptRow previous = db.get_latest_news2(patient_id);
        const OpResult done = db.record_vital_signs(r);
        if (!done.ok) return refused_by_store(done);
        out.id = done.text;
        std::vector<std::array<std::string, 3>> fields;
        const std::pair<const char*, const std::optional<Value>*> given_fields[] = {
            {"bp", &r.kept.bp}, {"pulse", &r.kept.pulse}, {"spo2", &r.kept.spo2}, {"temp", &r.kept.temp},
            {"rr", &r.kept.rr}};
        for (const auto& [column, value] : given_fields)
            if (*value) fields.push_back({column, before->text(column), value_text(**value)});
        // The audit row names the patient, while the escalation row below names the recording.
        audit.entity_id = patient_id;
        audit.summary = changes(fields);
        if (audit.summary.empty()) audit.summary = "vitals re-entered unchanged";
        if (out.news2.complete()) audit.summary += "; " + out.news2.text();

        // Only the patient's newest scored recording moves them; a late entry
        // of an older measurement does not.
        const OptRow latest = db.get_latest_news2(patient_id);
        if (out.news2.complete() && latest && latest->text("id") == out.id &&
            *out.news2.band >= News2Band::Medium) {
            // Turns a stored band name back into its enum value for comparison, or -1 if no band
            // has that name. The comparisons here need the enumerators of News2Band to rise with
            // severity.
            auto rank = [](const std::string& band) {
                for (News2Band b : {News2Band::Low, News2Band::LowMedium, News2Band::Medium, News2Band::High})
                    if (band == news2_band_name(b)) return static_cast<int>(b);
                return -1;
            };
            // Escalates only on a rise or with no earlier score: from Low to Medium it does, from
            // Medium to Medium or from High to Medium it does not, so a patient who stays in a
            // band is not reported again each time.
            if (!previous || rank(previous->text("news2_band")) < static_cast<int>(*out.news2.band)) {
                // Copied from the main audit row so that it keeps the same patient; the action,
                // entity and summary are then replaced.
                AuditRecord escalation = audit;
                escalation.action = kNews2Escalation;
                escalation.entity = "vital_signs";
                escalation.entity_id = out.id;
                escalation.summary = before->text("name") + ": " + out.news2.text() +
                                     (previous ? " (was " + previous->text("news2_score") + ", " +
                                                     previous->text("news2_band") + ")"
                                               : "");
                db.record_audit(escalation);
                out.escalated = true;
            }
        }
        return out;
    });
}

}  // namespace

Outcome<RecordedVitals> record_vital_signs(CommandContext& ctx, const std::string& patient_id,
                                           const VitalSigns& recording) {
    return record_in(ctx, "record_vital_signs", patient_id, recording);
}

// For callers with the plain vitals only; the rest of the recording keeps its defaults.
Outcome<Done> update_vitals(CommandContext& ctx, const std::string& patient_id, const Vitals& given_vitals,
                            const std::string& notes) {
    VitalSigns recording;
    recording.vitals = given_vitals;
    return update_vitals(ctx, patient_id, recording, notes);
}

Outcome<Done> update_vitals(CommandContext& ctx, const std::string& patient_id, VitalSigns recording,
                            const std::string& notes) {
    recording.notes = notes;
    // Checked here to learn what was really given: a blood pressure of blanks comes back empty and
    // does not count as a measurement. record_in gets the recording as typed and checks it again
    // itself.
    const auto vitals = checked(recording.vitals);
    if (!vitals) return vitals.refused();
    const Vitals& v = vitals.value();
    if (v.bp || v.pulse || v.spo2 || v.temp || v.rr || recording.oxygen || recording.consciousness) {
        const auto r = record_in(ctx, "update_vitals", patient_id, recording);
        if (!r) return r.refused();
        return Done{};
    }
    // Only the notes: no recording to keep.
    VitalsRecord r;
    // Only the notes are set; this path stores no recording and works out no score.
    r.notes = notes;
    return ctx.write(audit_of("update_vitals", "patient", patient_id, patient_id),
                     [&](Database& db, AuditRecord& audit) -> Outcome<Done> {
        OpResult done = db.update_patient_vitals(patient_id, r);
        if (!done.ok) return refused_by_store(done);
        audit.summary = "vitals re-entered unchanged";
        return Done{};
    });
}

// Rebuilds the reading from the columns of a stored recording. Null columns stay empty, so an
// incomplete recording is passed to news2 as incomplete, not as zeros.
News2 news2_of(const Row& row) {
    News2Reading reading;
    auto whole = [&](const char* column) -> std::optional<int> {
        if (row.is_null(column)) return std::nullopt;
        return static_cast<int>(row.integer(column));
    };
    reading.rr = whole("rr");
    reading.spo2 = whole("spo2");
    // The scale comes from the row, not from a lookup of the patient's setting.
    reading.spo2_scale2 = row.integer("spo2_scale") == 2;
    if (!row.is_null("oxygen")) reading.oxygen = row.integer("oxygen") != 0;
    reading.systolic = whole("systolic");
    reading.pulse = whole("pulse");
    // Anything but a single character is treated as not recorded.
    if (row.text("consciousness").size() == 1) reading.consciousness = row.text("consciousness")[0];
    reading.temperature_c = celsius_of(row.get("temperature"), row.text("temp_unit"));
    return news2(reading);
}

// The role is checked before the number, so an account that may not change the scale is told so
// whatever it sends. Scores already stored are not recalculated here; record_in picks up the new
// scale at the next recording.
Outcome<Done> set_spo2_scale(CommandContext& ctx, const std::string& patient_id, int scale) {
    if (!ctx.actor().is_admin() && ctx.actor().role != "DOCTOR")
        return invalid("Only a doctor or an administrator sets the NEWS2 SpO2 scale.");
    if (scale != 1 && scale != 2) return invalid("The NEWS2 SpO2 scale is 1 or 2.");
    return ctx.write(audit_of("set_spo2_scale", "patient", patient_id, patient_id),
                     [&](Database& db, AuditRecord& audit) -> Outcome<Done> {
        // Read before the change, so the summary can show both, for example "1 → 2".
        const int before = db.get_spo2_scale(patient_id);
        const OpResult done = db.set_spo2_scale(patient_id, scale, ctx.actor().user_id);
        if (!done.ok) return refused_by_store(done);
        audit.summary = "NEWS2 SpO2 scale: " + std::to_string(before) + " \u2192 " + std::to_string(scale);
        return Done{};
    });
}

}  // namespace medivane
