/*
 * Splits one recording of vital signs into an Observation for each reading it holds, and maps
 * codes and ids in requests back to readings. A reading is known by its bit: readings_of_code
 * turns a searched code into one, observations_of filters by a mask of them, and taken and
 * observation choose the columns by it. The entries of kReadings and kProfiles have to stay in the
 * same order, as one index is used for both.
 */
#include "services/fhir/bundle.h"
#include "services/fhir/resources.h"

namespace medivane::fhir {

namespace {

// The R4 vital-signs profile of each reading.
constexpr std::string_view kProfiles[] = {"heartrate", "resprate", "oxygensat", "bodytemp", "bp"};

Json loinc(std::string_view code, std::string_view display) {
    return Json{{"system", kLoinc}, {"code", std::string(code)}, {"display", std::string(display)}};
}

// The unit is the wording for people and the code is its UCUM form, so the two can differ, as in
// "mmHg" and "mm[Hg]".
Json quantity(const Value& value, std::string_view unit, std::string_view code) {
    Json q{{"value", to_json(value)}, {"unit", std::string(unit)}, {"system", kUcum}, {"code", std::string(code)}};
    return q;
}

// A blood-pressure component: its value, or why there is none.
Json component(const Row& row, const char* column, std::string_view code, std::string_view display) {
    Json c{{"code", Json{{"coding", Json::array({loinc(code, display)})}, {"text", std::string(display)}}}};
    // Reached when just one of the two pressures was recorded: the missing one is marked as
    // unknown, so the other can still be sent.
    if (row.is_null(column))
        c["dataAbsentReason"] =
            Json{{"coding", Json::array({Json{{"system", "http://terminology.hl7.org/CodeSystem/data-absent-reason"},
                                              {"code", "unknown"},
                                              {"display", "Unknown"}}})}};
    else
        c["valueQuantity"] = quantity(row.get(column), "mmHg", "mm[Hg]");
    return c;
}

bool taken(const Row& row, std::int64_t bit) {
    switch (bit) {
        case 1: return !row.is_null("pulse");
        case 2: return !row.is_null("rr");
        case 4: return !row.is_null("spo2");
        case 8: return !row.is_null("temperature");
        // The remaining bit is blood pressure, for which either value is enough.
        default: return !row.is_null("systolic") || !row.is_null("diastolic");
    }
}

Json observation(const Row& row, std::size_t which) {
    const Reading& reading = kReadings[which];
    Json r{{"resourceType", "Observation"}, {"id", row.text("id") + "-" + std::string(reading.suffix)}};
    r["meta"]["profile"] = Json::array({"http://hl7.org/fhir/StructureDefinition/" + std::string(kProfiles[which])});
    // entered_at is when the reading was stored, recorded_at below when it applied; they can
    // differ if values are typed in later.
    set_last_updated(r, row.text("entered_at"));
    r["status"] = "final";
    r["category"] = Json::array(
        {Json{{"coding", Json::array({Json{{"system", "http://terminology.hl7.org/CodeSystem/observation-category"},
                                           {"code", "vital-signs"},
                                           {"display", "Vital Signs"}}})},
              {"text", "Vital Signs"}}});
    Json coding = Json::array({loinc(reading.loinc, reading.display)});
    // Oxygen saturation carries a second code for pulse oximetry, which readings_of_code accepts
    // as well.
    if (reading.bit == 4) coding.push_back(loinc("59408-5", "Oxygen saturation in Arterial blood by Pulse oximetry"));
    r["code"] = Json{{"coding", std::move(coding)}, {"text", std::string(reading.display)}};
    r["subject"] = Json{{"reference", "Patient/" + row.text("patient_id")}};
    r["effectiveDateTime"] = fhir_date_time(row.text("recorded_at"));
    switch (reading.bit) {
        case 1: r["valueQuantity"] = quantity(row.get("pulse"), "beats/minute", "/min"); break;
        case 2: r["valueQuantity"] = quantity(row.get("rr"), "breaths/minute", "/min"); break;
        case 4: r["valueQuantity"] = quantity(row.get("spo2"), "%", "%"); break;
        case 8: {
            // The value goes out on the scale it was stored in, without conversion; a unit other
            // than "F" is labelled Celsius.
            const bool fahrenheit = row.text("temp_unit") == "F";
            r["valueQuantity"] =
                quantity(row.get("temperature"), fahrenheit ? "degF" : "C", fahrenheit ? "[degF]" : "Cel");
            break;
        }
        default:
            r["component"] = Json::array({component(row, "systolic", "8480-6", "Systolic blood pressure"),
                                          component(row, "diastolic", "8462-4", "Diastolic blood pressure")});
    }
    return r;
}

}  // namespace

// Returns the bit of the reading, or 0 for a code that is none of them; used as a mask, 0 selects
// nothing.
std::int64_t readings_of_code(std::string_view value) {
    // Both "|59408-5" and "59408-5" give 4. With another system before the bar, the same code
    // gives 0.
    if (const auto bar = value.find('|'); bar != std::string_view::npos) {
        // A system given must be LOINC's; "|code" is any system.
        if (bar != 0 && value.substr(0, bar) != kLoinc) return 0;
        value.remove_prefix(bar + 1);
    }
    // Checked on its own because kReadings holds one LOINC code for each reading, and this is the
    // additional one for saturation.
    if (value == "59408-5") return 4;
    for (const Reading& r : kReadings)
        if (value == r.loinc) return r.bit;
    return 0;
}

std::vector<Json> observations_of(const Row& recording, std::int64_t mask, std::int64_t skip) {
    std::vector<Json> out;
    for (std::size_t i = 0; i < std::size(kReadings); ++i) {
        // Comes before the skip so that only readings that would be returned are counted. With
        // mask 7 (1, 2 and 4), a null rr and a skip of 1, the pulse is passed over, rr is not
        // counted and the saturation is returned.
        if ((mask & kReadings[i].bit) == 0 || !taken(recording, kReadings[i].bit)) continue;
        // Lets a page begin in the middle of a recording, after readings that an earlier page
        // already showed.
        if (skip > 0) {
            --skip;
            continue;
        }
        out.push_back(observation(recording, i));
    }
    return out;
}

std::optional<std::pair<std::string, const Reading*>> observation_id(std::string_view id) {
    // Splits at the last dash, so a recording's id may contain dashes itself, but a suffix may
    // not.
    const auto dash = id.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    // The pointer returned leads into kReadings, so the caller has nothing to free.
    for (const Reading& r : kReadings)
        if (id.substr(dash + 1) == r.suffix) return std::pair{std::string(id.substr(0, dash)), &r};
    return std::nullopt;
}

}  // namespace medivane::fhir
