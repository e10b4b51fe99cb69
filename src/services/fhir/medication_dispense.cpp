/*
 * Turns one issue of a medicine from stock into a completed MedicationDispense, with the medicine
 * and its lot in a contained resource.
 */
#include "core/text.h"
#include "services/fhir/bundle.h"
#include "services/fhir/resources.h"

namespace medivane::fhir {

// The lot travels in a contained Medication: R4 keeps lot numbers there.
Json medication_dispense_resource(const Row& issue) {
    Json r{{"resourceType", "MedicationDispense"}, {"id", issue.text("id")}};
    Json medication{{"resourceType", "Medication"}, {"id", "med"}, {"code", Json{{"text", issue.text("med_name")}}}};
    if (!issue.text("lot_number").empty()) {
        Json batch{{"lotNumber", issue.text("lot_number")}};
        // Midnight is added because fhir_date_time returns a bare date without a zone. For
        // "2026-03-31" the first 19 characters are the date, the T and the time, so substr(19)
        // leaves just the zone, such as "+01:00".
        if (issue.text("expiry_date").size() == 10)
            batch["expirationDate"] = issue.text("expiry_date") + "T00:00:00" +
                                      fhir_date_time(issue.text("expiry_date") + " 00:00:00").substr(19);
        medication["batch"] = std::move(batch);
    }
    r["contained"] = Json::array({std::move(medication)});
    r["status"] = "completed";
    // "#med" points to the contained Medication, so it has to match the id given there.
    r["medicationReference"] = Json{{"reference", "#med"}, {"display", issue.text("med_name")}};
    r["subject"] = Json{{"reference", "Patient/" + issue.text("patient_id")}, {"display", issue.text("patient_name")}};
    r["quantity"] = Json{{"value", to_json(issue.get("qty"))}};
    r["whenHandedOver"] = fhir_date_time(issue.text("at"));
    return r;
}

}  // namespace medivane::fhir
