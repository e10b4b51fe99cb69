#pragma once
// The one place that writes FHIR's envelopes: a resource's answer, a
// searchset Bundle with its total and paging links, and OperationOutcomes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "services/fhir/search.h"
#include "services/lan_api.h"

namespace medivane::fhir {

inline constexpr const char* kFhirContentType = "application/fhir+json; fhirVersion=4.0";

// A resource (or Bundle) with FHIR's media type.
ApiResponse resource_response(int status, const Json& resource);
// An OperationOutcome of one error issue: code is FHIR's issue type
// ("invalid", "not-found", "security", "not-supported", "throttled", ...).
Json operation_outcome(std::string_view code, const std::string& text);
ApiResponse outcome_response(int status, std::string_view code, const std::string& text);
// The issue type an HTTP error status is reported under.
std::string_view issue_code_of(int status);

// A stored local moment ("YYYY-MM-DD HH:MM:SS", or a date alone) as a FHIR
// dateTime with the workstation's zone; "" for a text that is no moment.
std::string fhir_date_time(const std::string& moment);
// meta.lastUpdated from a stored moment; no meta when it is unknown.
void set_last_updated(Json& resource, const std::string& moment);

// One page of a search: entries as found, the total, and self/next/previous
// links that repeat the search with the same bound, so that records added
// meanwhile move no entry from one page to another.
struct PageOf {
    std::string base;  // "https://host:port/fhir"
    std::string type;  // "Observation"
    const Search& search;
    std::int64_t total = 0;
    std::int64_t until = 0;
};
Json searchset(const PageOf& page, std::vector<Json> resources);

// "Patient/id" and its fullUrl.
std::string reference(std::string_view type, std::string_view id);

}  // namespace medivane::fhir
