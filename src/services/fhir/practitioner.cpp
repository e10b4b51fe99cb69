/*
 * Builds a FHIR Practitioner from one doctor row, whose id serves both as the resource id and as
 * the value of its identifier.
 */
#include "core/text.h"
#include "services/fhir/resources.h"

namespace medivane::fhir {

Json practitioner_resource(const Row& doctor) {
    Json r{{"resourceType", "Practitioner"}, {"id", doctor.text("id")}};
    r["identifier"] = Json::array({Json{{"system", "urn:medivane:doctor"}, {"value", doctor.text("id")}}});
    r["active"] = true;
    r["name"] = Json::array({human_name(doctor.text("name"))});
    // FHIR has no empty strings, so a phone or qualification that is blank after trimming leaves
    // its element out.
    if (!trim(doctor.text("phone")).empty())
        r["telecom"] = Json::array({Json{{"system", "phone"}, {"value", trim(doctor.text("phone"))}}});
    if (!trim(doctor.text("qualifications")).empty())
        r["qualification"] = Json::array({Json{{"code", Json{{"text", trim(doctor.text("qualifications"))}}}}});
    return r;
}

}  // namespace medivane::fhir
