/*
 * Builds Appointment and Encounter resources from joined rows. Both take the start of a visit from
 * start_of, which joins the stored date with a time typed in one of several forms and lets
 * fhir_date_time add the zone. Where the time cannot be read, the date alone is left, and each
 * resource deals with that in its own way.
 */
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
    // Both numbers are required and the suffix is optional: "14:05" reads two fields and leaves
    // half empty. The width of 2 keeps the suffix within its three bytes.
    if (std::sscanf(text.c_str(), "%d:%d %2s", &h, &m, half) < 2) return "";
    const std::string ampm = half;
    // The remainder handles twelve o'clock: 12:15 PM gives 12 % 12 + 12 = 12, and 12:15 AM gives
    // 0. Without a suffix the hour is taken as 24-hour time.
    if (ampm == "PM" || ampm == "pm")
        h = h % 12 + 12;
    else if (ampm == "AM" || ampm == "am")
        h = h % 12;
    // Checked after the conversion, on the 24-hour value. It also keeps the text below to eight
    // characters, which with the terminator fill out.
    if (h < 0 || h > 23 || m < 0 || m > 59) return "";
    char out[9];
    std::snprintf(out, sizeof out, "%02d:%02d:00", h, m);
    return out;
}

std::string start_of(const Row& a) {
    const std::string time = clock_time(a.text("time"));
    // "2024-05-01" with "9:00" becomes "2024-05-01 09:00:00" before the zone is added; an
    // unreadable time gives "2024-05-01".
    return time.empty() ? a.text("date") : fhir_date_time(a.text("date") + " " + time);
}

}  // namespace

std::string appointment_status(const std::string& stored) {
    if (stored == "Checked-in" || stored == "In Consultation") return "arrived";
    if (stored == "Completed") return "fulfilled";
    if (stored == "Cancelled") return "cancelled";
    // A status not named above, an empty one included, counts as booked.
    return "booked";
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

Json encounter_resource(const Row& e) {
    Json r{{"resourceType", "Encounter"}, {"id", e.text("id")}};
    r["status"] = e.text("fhir_status");
    // Splits the rows into two kinds: a stay has a bed and admission times, while any other class
    // is a visit with a doctor and an appointment.
    const bool stay = e.text("class") == "IMP";
    r["class"] = Json{{"system", "http://terminology.hl7.org/CodeSystem/v3-ActCode"},
                      {"code", stay ? "IMP" : "AMB"},
                      {"display", stay ? "inpatient encounter" : "ambulatory"}};
    Json subject{{"reference", "Patient/" + e.text("patient_id")}};
    if (!e.text("patient_name").empty()) subject["display"] = e.text("patient_name");
    r["subject"] = std::move(subject);
    if (stay) {
        Json period{{"start", fhir_date_time(e.text("admitted_at"))}};
        // A null discharged_at means the patient is still in: the period stays open and the bed
        // below is "active" rather than "completed".
        if (!e.is_null("discharged_at")) period["end"] = fhir_date_time(e.text("discharged_at"));
        r["period"] = std::move(period);
        r["location"] =
            Json::array({Json{{"location", Json{{"reference", "Location/" + location_id("bed", e.text("bed_id"))},
                                                {"display", e.text("ward")}}},
                              {"status", e.is_null("discharged_at") ? "active" : "completed"}}});
        return r;
    }
    r["participant"] = Json::array({Json{{"individual", Json{{"reference", "Practitioner/" + e.text("doctor_id")},
                                                             {"display", e.text("doctor_name")}}}}});
    // The visit and its appointment share one id, so the link needs no column of its own.
    r["appointment"] = Json::array({Json{{"reference", "Appointment/" + e.text("id")}}});
    // A period may start on a date without a time, so unlike the Appointment's start this one
    // needs no length check.
    r["period"] = Json{{"start", start_of(e)}};
    return r;
}

}  // namespace medivane::fhir
