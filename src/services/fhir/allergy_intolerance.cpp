/*
 * Turns the patient row's allergy text into AllergyIntolerance resources, one for each part that
 * listed() yields and in the order of the text.
 */
#include "services/commands/registry.h"
#include "services/fhir/resources.h"

namespace medivane::fhir {

std::vector<Json> allergies_of(const Row& patient) {
    const std::string id = patient.text("id");
    const Json subject{{"reference", "Patient/" + id}};
    const Json active{
        {"coding", Json::array({Json{{"system", "http://terminology.hl7.org/CodeSystem/allergyintolerance-clinical"},
                                     {"code", "active"}}})}};
    std::vector<Json> out;
    const std::vector<std::string> parts = listed(patient.text("allergies"));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The id is the part's position counted from 1: "Latex, Penicillin" on patient p1 gives
        // p1-allergy-1 and p1-allergy-2. Taking out the first part renumbers those after it.
        Json r{{"resourceType", "AllergyIntolerance"}, {"id", id + "-allergy-" + std::to_string(i + 1)}};
        r["clinicalStatus"] = active;
        // Only this exact entry has a known SNOMED code; the others go out as text.
        if (parts[i] == kNoKnownAllergies)
            r["code"] =
                Json{{"coding",
                      Json::array({Json{{"system", kSnomed}, {"code", "716186003"}, {"display", "No known allergy"}}})},
                     {"text", "No known allergies (NKDA)"}};
        else
            r["code"] = Json{{"text", parts[i]}};
        r["patient"] = subject;
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace medivane::fhir
