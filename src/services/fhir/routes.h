#pragma once
// The FHIR R4 read API under /fhir: the CapabilityStatement, and a read and a
// search route per resource type, all in the LAN's one route table.
#include "services/routes/route_kit.h"

namespace medivane::routes {

ApiResponse fhir_metadata(Context& ctx, const Call& call);

ApiResponse fhir_search_patient(Context& ctx, const Call& call);
ApiResponse fhir_read_patient(Context& ctx, const Call& call);
ApiResponse fhir_search_observation(Context& ctx, const Call& call);
ApiResponse fhir_read_observation(Context& ctx, const Call& call);
ApiResponse fhir_search_allergy(Context& ctx, const Call& call);
ApiResponse fhir_read_allergy(Context& ctx, const Call& call);
ApiResponse fhir_search_condition(Context& ctx, const Call& call);
ApiResponse fhir_read_condition(Context& ctx, const Call& call);
ApiResponse fhir_search_medication_request(Context& ctx, const Call& call);
ApiResponse fhir_read_medication_request(Context& ctx, const Call& call);
ApiResponse fhir_search_medication_dispense(Context& ctx, const Call& call);
ApiResponse fhir_read_medication_dispense(Context& ctx, const Call& call);
ApiResponse fhir_search_practitioner(Context& ctx, const Call& call);
ApiResponse fhir_read_practitioner(Context& ctx, const Call& call);
ApiResponse fhir_search_encounter(Context& ctx, const Call& call);
ApiResponse fhir_read_encounter(Context& ctx, const Call& call);
ApiResponse fhir_search_location(Context& ctx, const Call& call);
ApiResponse fhir_read_location(Context& ctx, const Call& call);
ApiResponse fhir_search_appointment(Context& ctx, const Call& call);
ApiResponse fhir_read_appointment(Context& ctx, const Call& call);

// What every FHIR answer goes through before its route: the media type the
// client accepts (406 otherwise) and, for a path under /fhir that is no
// route, the OperationOutcome of a refusal (401, 403, 404, 405, 429) in place
// of the JSON API's body.
std::optional<ApiResponse> fhir_refuse_format(std::string_view accept, std::string_view query);
ApiResponse fhir_refusal(const ApiResponse& json_refusal);

}  // namespace medivane::routes
