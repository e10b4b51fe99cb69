/*
 * Turns the patient row's chronic_conditions text into Condition resources, one for each part that
 * listed() yields; an empty text gives an empty vector.
 */
#include "services/fhir/resources.h"

namespace medivane::fhir {

std::vector<Json> conditions_of(const Row& patient) {
    const std::string id = patient.text("id");
    std::vector<Json> out;
    const std::vector<std::string> parts = listed(patient.text("chronic_conditions"));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Numbered by place in the text, from 1: the second condition of patient p1 is
        // p1-condition-2, and becomes p1-condition-1 if the first is taken out.
        Json r{{"resourceType", "Condition"}, {"id", id + "-condition-" + std::to_string(i + 1)}};
        r["clinicalStatus"] =
            Json{{"coding", Json::array({Json{{"system", "http://terminology.hl7.org/CodeSystem/condition-clinical"},
                                              {"code", "active"}}})}};
        r["category"] = Json::array(
            {Json{{"coding", Json::array({Json{{"system", "http://terminology.hl7.org/CodeSystem/condition-category"},
                                               {"code", "problem-list-item"}}})}}});
        // The stored text is free, so it goes out without a code.
        r["code"] = Json{{"text", parts[i]}};
        r["subject"] = Json{{"reference", "Patient/" + id}};
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace medivane::fhir
