#include <cstdio>

#include "core/text.h"
#include "services/fhir/bundle.h"
#include "services/fhir/resources.h"

namespace medivane::fhir {

namespace {

// "10:30 AM", "14:05" or "9:00" as HH:MM:SS; "" when it is none of them.
std::string clock_time(std::string text) {
    text = trim(text);
    int h = 0, m = 0;
    char half[3] = "";
    if (std::sscanf(text.c_str(), "%d:%d %2s", &h, &m, half) < 2) return "";
    const std::string ampm = half;
    if (ampm == "PM" || ampm == "pm") h = h % 12 + 12;
    else if (ampm == "AM" || ampm == "am") h = h % 12;
    if (h < 0 || h > 23 || m < 0 || m > 59) return "";
    char out[9];
    std::snprintf(out, sizeof out, "%02d:%02d:00", h, m);
    return out;
}

std::string start_of(const Row& a) {
    const std::string time = clock_time(a.text("time"));
    return time.empty() ? a.text("date") : fhir_date_time(a.text("date") + " " + time);
}

}  // namespace

std::string appointment_status(const std::string& stored) {
    if (stored == "Checked-in" || stored == "In Consultation") return "arrived";
    if (stored == "Completed") return "fulfilled";
    if (stored == "Cancelled") return "cancelled";
    return "booked";
}

std::string encounter_status(const std::string& stored) {
    if (stored == "Checked-in") return "arrived";
    if (stored == "In Consultation") return "in-progress";
    if (stored == "Completed") return "finished";
    if (stored == "Cancelled") return "cancelled";
    return "planned";
}

Json appointment_resource(const Row& a) {
    Json r{{"resourceType", "Appointment"}, {"id", a.text("id")}};
    r["status"] = appointment_status(a.text("status"));
    if (!trim(a.text("type")).empty()) r["appointmentType"] = Json{{"text", a.text("type")}};
    if (!trim(a.text("specialty")).empty()) r["specialty"] = Json::array({Json{{"text", a.text("specialty")}}});
    const std::string start = start_of(a);
    // A start needs the time of day (an instant).
    if (start.size() > 10) r["start"] = start;
    if (!trim(a.text("notes")).empty()) r["comment"] = a.text("notes");
    r["participant"] = Json::array(
        {Json{{"actor", Json{{"reference", "Patient/" + a.text("patient_id")}, {"display", a.text("patient_name")}}},
              {"status", "accepted"}},
         Json{{"actor", Json{{"reference", "Practitioner/" + a.text("doctor_id")}, {"display", a.text("doctor_name")}}},
              {"status", "accepted"}}});
    return r;
}

Json ambulatory_encounter(const Row& a) {
    Json r{{"resourceType", "Encounter"}, {"id", a.text("id")}};
    r["status"] = encounter_status(a.text("status"));
    r["class"] = Json{{"system", "http://terminology.hl7.org/CodeSystem/v3-ActCode"}, {"code", "AMB"}, {"display", "ambulatory"}};
    r["subject"] = Json{{"reference", "Patient/" + a.text("patient_id")}, {"display", a.text("patient_name")}};
    r["participant"] = Json::array(
        {Json{{"individual", Json{{"reference", "Practitioner/" + a.text("doctor_id")}, {"display", a.text("doctor_name")}}}}});
    r["appointment"] = Json::array({Json{{"reference", "Appointment/" + a.text("id")}}});
    r["period"] = Json{{"start", start_of(a)}};
    return r;
}

}  // namespace medivane::fhir
