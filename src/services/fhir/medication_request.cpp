/*
 * Turns one item of a prescription into a MedicationRequest. The medicine, dosage, frequency and
 * duration come from the item's JSON text, the patient, doctor and dates from the row's columns.
 * The duration is used three times: for the status, in the dosage text and as the expected supply.
 */
#include <ctime>

#include "core/text.h"
#include "services/fhir/resources.h"

namespace medivane::fhir {

Json medication_request_resource(const Row& item, const std::string& today) {
    // Parses without exceptions: unreadable text gives a value that is no object, which the next
    // line replaces with an empty one, so every field then reads as "".
    Json rx = Json::parse(item.text("item_json"), nullptr, false);
    if (!rx.is_object()) rx = Json::object();
    const auto field = [&](const char* key) {
        auto it = rx.find(key);
        return it != rx.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    Json r{{"resourceType", "MedicationRequest"}, {"id", item.text("id") + "-" + item.text("item_index")}};
    // A course runs its duration's days from the day it was issued.
    const auto days = parse_int(field("duration").substr(0, field("duration").find(' ')));
    std::string end;
    if (days && *days >= 0) {
        std::tm t{};
        if (strptime(item.text("date").c_str(), "%Y-%m-%d", &t)) {
            // The day may run past the month's end, and mktime carries it over: 28 January plus 7
            // is day 35, which becomes 4 February.
            t.tm_mday += static_cast<int>(*days);
            t.tm_isdst = -1;
            std::mktime(&t);
            char text[11];
            std::strftime(text, sizeof text, "%Y-%m-%d", &t);
            end = text;
        }
    }
    // Dates written as YYYY-MM-DD sort as text. Seven days from 1 March end on 8 March, and the
    // course is completed from that day on. Without a readable duration or date it stays active.
    r["status"] = !end.empty() && end <= today ? "completed" : "active";
    r["intent"] = "order";
    Json medication{{"text", field("name")}};
    if (!field("code").empty())
        medication["coding"] = Json::array(
            {Json{{"system", "urn:medivane:medication-code"}, {"code", field("code")}, {"display", field("name")}}});
    r["medicationCodeableConcept"] = std::move(medication);
    r["subject"] = Json{{"reference", "Patient/" + item.text("patient_id")}, {"display", item.text("patient_name")}};
    r["authoredOn"] = item.text("date");
    r["requester"] =
        Json{{"reference", "Practitioner/" + item.text("doctor_id")}, {"display", item.text("doctor_name")}};
    if (!trim(item.text("diagnosis")).empty()) r["reasonCode"] = Json::array({Json{{"text", item.text("diagnosis")}}});
    if (!trim(item.text("instructions")).empty()) r["note"] = Json::array({Json{{"text", item.text("instructions")}}});
    std::string dosage = field("dosage");
    // Separators go in only after earlier text: "500 mg", "twice daily" and "7 days" give "500 mg,
    // twice daily, for 7 days".
    if (!field("freq").empty()) dosage += (dosage.empty() ? "" : ", ") + field("freq");
    if (!field("duration").empty()) dosage += (dosage.empty() ? "" : ", for ") + field("duration");
    if (!dosage.empty()) r["dosageInstruction"] = Json::array({Json{{"text", dosage}}});
    if (days && *days > 0)
        r["dispenseRequest"] = Json{
            {"expectedSupplyDuration", Json{{"value", *days}, {"unit", "days"}, {"system", kUcum}, {"code", "d"}}}};
    return r;
}

}  // namespace medivane::fhir
