/*
 * Wraps resources for the HTTP answer and converts stored local times to FHIR's form. Errors go
 * from outcome_response through operation_outcome to resource_response, so they leave with the
 * same media type as a found resource. searchset works out the paging links from offset, count and
 * total, and takes over the resources it is given.
 */
#include "services/fhir/bundle.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace medivane::fhir {

ApiResponse resource_response(int status, const Json& resource) {
    ApiResponse r;
    r.status = status;
    r.content_type = kFhirContentType;
    r.body = json_text(resource);
    return r;
}

Json operation_outcome(std::string_view code, const std::string& text) {
    return Json{
        {"resourceType", "OperationOutcome"},
        {"issue", Json::array({Json{{"severity", "error"}, {"code", std::string(code)}, {"diagnostics", text}}})}};
}

std::string_view issue_code_of(int status) {
    switch (status) {
        case 400: return "invalid";
        case 401:
        case 403: return "security";
        case 404: return "not-found";
        case 405:
        case 406:
        case 415: return "not-supported";
        case 413: return "too-costly";
        case 429: return "throttled";
        // Other client errors fall under "processing", and server errors from 500 up under
        // "exception".
        default: return status >= 500 ? "exception" : "processing";
    }
}

ApiResponse outcome_response(int status, std::string_view code, const std::string& text) {
    return resource_response(status, operation_outcome(code, text));
}

std::string fhir_date_time(const std::string& moment) {
    // A date alone is a FHIR date as it stands.
    if (moment.size() == 10) return moment;
    if (moment.size() < 19 || moment[10] != ' ') return "";
    std::tm t{};
    if (!strptime(moment.c_str(), "%Y-%m-%d %H:%M:%S", &t)) return "";
    // Lets mktime find out whether summer time applied at that moment, so the zone is the one in
    // force then and not today's.
    t.tm_isdst = -1;
    const std::time_t at = std::mktime(&t);
    std::tm local{};
    localtime_r(&at, &local);
    const long offset = local.tm_gmtoff / 60;
    // The sign is split off first so that hours and minutes are both positive: -210 minutes is
    // written -03:30, and 330 is +05:30.
    const long hours = (offset < 0 ? -offset : offset) / 60, minutes = (offset < 0 ? -offset : offset) % 60;
    char zone[8];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', hours, minutes);
    // The date and clock digits are copied from the stored text; only the zone comes from the
    // conversion.
    return moment.substr(0, 10) + "T" + moment.substr(11, 8) + zone;
}

void set_last_updated(Json& resource, const std::string& moment) {
    const std::string at = fhir_date_time(moment);
    // An instant needs the time of day.
    if (at.size() > 10) resource["meta"]["lastUpdated"] = at;
}

std::string reference(std::string_view type, std::string_view id) { return std::string(type) + "/" + std::string(id); }

namespace {

std::string page_url(const PageOf& page, std::int64_t offset) {
    return page.base + "/" + page.type + "?" + canonical_query(page.search) + "&_offset=" + std::to_string(offset) +
           "&_until=" + std::to_string(page.until);
}

}  // namespace

Json searchset(const PageOf& page, std::vector<Json> resources) {
    Json links = Json::array();
    const std::int64_t offset = page.search.offset, count = page.search.count;
    links.push_back(Json{{"relation", "self"}, {"url", page_url(page, offset)}});
    // With a total of 45 and a count of 20, offset 20 has a next page (40 < 45) and offset 40 has
    // none (60). A count of 0 gets no paging links, as its next page would be the same one.
    if (count > 0 && offset + count < page.total)
        links.push_back(Json{{"relation", "next"}, {"url", page_url(page, offset + count)}});
    if (offset > 0 && count > 0)
        links.push_back(
            Json{{"relation", "previous"}, {"url", page_url(page, std::max<std::int64_t>(0, offset - count))}});
    Json entries = Json::array();
    for (Json& r : resources) {
        // Has to be built before the resource is moved into its entry, since it reads the type and
        // id from it.
        const std::string full = page.base + "/" + reference(r.value("resourceType", ""), r.value("id", ""));
        entries.push_back(Json{{"fullUrl", full}, {"resource", std::move(r)}, {"search", Json{{"mode", "match"}}}});
    }
    Json bundle{{"resourceType", "Bundle"}, {"type", "searchset"}, {"total", page.total}, {"link", std::move(links)}};
    // FHIR's JSON allows no empty arrays, so a search without matches leaves entry out.
    if (!entries.empty()) bundle["entry"] = std::move(entries);
    return bundle;
}

}  // namespace medivane::fhir
