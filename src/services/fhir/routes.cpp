/*
 * Answers the FHIR searches and reads, plus the CapabilityStatement. A search goes through parsed,
 * which checks the query against the resource's table, then a filter step that turns parameters
 * into a RecordSearch, then answer_search, which queries the store, maps the rows and wraps them
 * in a Bundle. A read takes the id apart where needed and goes through read_one, with a 404 when
 * no row comes back. Allergies and conditions are cut out of the patient's row instead, by
 * read_listed and search_listed. Query and audit record share one run_command call.
 */
#include "services/fhir/routes.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "core/clock.h"
#include "services/fhir/bundle.h"
#include "services/fhir/resources.h"
#include "services/fhir/search.h"

namespace medivane::routes {

namespace {

using fhir::Search;

// What one resource type takes: its search parameters with their FHIR
// types (for the CapabilityStatement) and the sorts it answers.
struct SearchParamDef {
    std::string_view name;
    std::string_view type;
};
struct ResourceDef {
    std::string_view type;
    // The spans do not own their arrays, so these must last as long as the program, as the
    // constexpr tables below do. Left out, sorts is empty and parse_search is offered no sort
    // value.
    std::span<const SearchParamDef> params;
    std::span<const std::string_view> sorts = {};
};

// Apart from _lastUpdated, these names double as the store's filter names in patient_filters, so a
// new entry needs a store filter of the same name or a branch of its own there.
constexpr SearchParamDef kPatientParams[] = {{"_id", "token"},        {"identifier", "token"}, {"name", "string"},
                                              {"family", "string"},    {"given", "string"},     {"gender", "token"},
                                              {"_lastUpdated", "date"}};
// patient and subject end in the same store filter. code and category do not filter rows by a
// column but narrow the mask of readings.
constexpr SearchParamDef kObservationParams[] = {{"patient", "reference"}, {"subject", "reference"},
                                                  {"category", "token"},    {"code", "token"},
                                                  {"date", "date"},         {"_lastUpdated", "date"}};
// In FHIR a leading minus sorts descending, so this is newest first.
constexpr std::string_view kObservationSorts[] = {"-date"};
constexpr SearchParamDef kPatientOnly[] = {{"patient", "reference"}};
// medication_request_filters passes over a name it has no branch for, so a parameter added here
// without one would be advertised and accepted yet narrow nothing.
constexpr SearchParamDef kMedicationRequestParams[] = {
    {"patient", "reference"}, {"status", "token"}, {"authoredon", "date"}, {"requester", "reference"}};
constexpr SearchParamDef kMedicationDispenseParams[] = {{"patient", "reference"}, {"whenhandedover", "date"}};
// fhir_search_practitioner takes whatever is not name as identifier, so a further parameter needs
// its own branch before that else.
constexpr SearchParamDef kPractitionerParams[] = {{"name", "string"}, {"identifier", "token"}};
constexpr SearchParamDef kEncounterParams[] = {
    {"patient", "reference"}, {"date", "date"}, {"status", "token"}, {"class", "token"}};
constexpr SearchParamDef kAppointmentParams[] = {
    {"patient", "reference"}, {"practitioner", "reference"}, {"date", "date"}, {"status", "token"}};

// The last branch of fhir_search_location takes what is neither name nor partof as
// operational-status; a new entry must be tested before it.
constexpr SearchParamDef kLocationParams[] = {
    {"name", "string"}, {"partof", "reference"}, {"operational-status", "token"}};

// The type string is more than a label: it goes into the CapabilityStatement, the Bundle's PageOf
// and the audit record of a search.
constexpr ResourceDef kPatientResource{"Patient", kPatientParams};
constexpr ResourceDef kObservationResource{"Observation", kObservationParams, kObservationSorts};
constexpr ResourceDef kAllergyResource{"AllergyIntolerance", kPatientOnly};
constexpr ResourceDef kConditionResource{"Condition", kPatientOnly};
constexpr ResourceDef kMedicationRequestResource{"MedicationRequest", kMedicationRequestParams};
constexpr ResourceDef kMedicationDispenseResource{"MedicationDispense", kMedicationDispenseParams};
constexpr ResourceDef kPractitionerResource{"Practitioner", kPractitionerParams};
constexpr ResourceDef kEncounterResource{"Encounter", kEncounterParams};
constexpr ResourceDef kAppointmentResource{"Appointment", kAppointmentParams};
constexpr ResourceDef kLocationResource{"Location", kLocationParams};

// The CapabilityStatement lists these, and only these.
constexpr const ResourceDef* kResources[] = {&kPatientResource,      &kObservationResource,       &kAllergyResource,
                                              &kConditionResource,    &kMedicationRequestResource, &kMedicationDispenseResource,
                                              &kPractitionerResource, &kEncounterResource,         &kAppointmentResource,
                                              &kLocationResource};

// The base of this listener's FHIR URLs, at the host the client named (a
// name, an address or [address], with its port) so that the links lead back
// the way it came; the workstation's address otherwise.
std::string base_url(const Context& ctx, const Call& call) {
    const bool secure = call.request && call.request->secure;
    const std::string scheme = secure ? "https://" : "http://";
    const std::string host = call.request ? call.request->host : "";
    const bool plain_host = !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](char c) {
        // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
    if (plain_host) return scheme + host + "/fhir";
    // The TLS listener has a port of its own, so the fallback has to follow the way the call came
    // in.
    const int port = secure ? ctx.policy.tls_port : ctx.port;
    return scheme + ctx.host_ip + ":" + std::to_string(port) + "/fhir";
}

// Whether the client sent "Prefer: handling=strict", which in FHIR asks for unknown parameters to
// be refused rather than ignored. Blanks are dropped and letters lowered first, so "Handling =
// Strict" matches too, also among other preferences. A call without a request counts as lenient.
bool strict_handling(const Call& call) {
    if (!call.request) return false;
    std::string prefer;
    for (char c : call.request->prefer)
        if (c != ' ') prefer += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return prefer.find("handling=strict") != std::string::npos;
}

ApiResponse invalid(const std::string& text) { return fhir::outcome_response(400, "invalid", text); }

ApiResponse not_found(std::string_view type, std::string_view id) {
    return fhir::outcome_response(404, "not-found", std::string(type) + "/" + std::string(id) + " is not known.");
}

// The parameters of a search, or the refusal.
std::variant<Search, ApiResponse> parsed(const ResourceDef& resource, const Call& call) {
    // Views are enough here, as the names belong to the constexpr tables and outlast the call.
    std::vector<std::string_view> names;
    for (const SearchParamDef& p : resource.params) names.push_back(p.name);
    auto result = fhir::parse_search(call.query, names, resource.sorts, strict_handling(call));
    // parse_search gives a Search or a SearchError, whose text becomes the 400 answer. Callers
    // must test for the ApiResponse before they take the Search out.
    if (auto* error = std::get_if<fhir::SearchError>(&result)) return invalid(error->text);
    return std::get<Search>(std::move(result));
}

// "Patient/pat-1" or "pat-1" as the id; a reference to another type names no record here.
std::string referenced_id(std::string_view value, std::string_view type) {
    // The last slash splits off the id, and what stands before it must be the type itself or end
    // in a slash and the type. For Patient, a full URL ending in "/Patient/pat-1" gives "pat-1",
    // while "Practitioner/doc-1" gives "". A value without a slash is taken as an id as it stands.
    if (const auto slash = value.rfind('/'); slash != std::string_view::npos) {
        const std::string_view before = value.substr(0, slash);
        if (before != type && !before.ends_with("/" + std::string(type))) return "";
        value.remove_prefix(slash + 1);
    }
    return std::string(value);
}

// The store's filters for a date search value on a column kept as moment
// text (or as a date, date_only).
std::optional<std::string> add_date(RecordSearch& rs, const std::string& value, bool date_only,
                                    const std::string& prefix = "date") {
    const auto range = fhir::parse_date(value);
    if (!range) return "Invalid date " + value + ".";
    // The first ten characters of a moment are its YYYY-MM-DD. Compared as text, a full moment
    // sorts after the bare date of the same day, so a date column needs the shortened bound.
    const auto cut = [&](const std::string& m) { return date_only ? m.substr(0, 10) : m; };
    // A search date covers a span from first to last, so "after" compares with its last moment and
    // "before" with its first. For a whole month of 31 days on a date column, gt filters on the
    // 31st and lt on the 1st, while ge takes the 1st and le the 31st.
    switch (range->prefix) {
        case fhir::Prefix::Ge: rs.filters.push_back({prefix + "_ge", cut(range->first)}); break;
        case fhir::Prefix::Gt: rs.filters.push_back({prefix + "_gt", cut(range->last)}); break;
        case fhir::Prefix::Le: rs.filters.push_back({prefix + "_le", cut(range->last)}); break;
        case fhir::Prefix::Lt: rs.filters.push_back({prefix + "_lt", cut(range->first)}); break;
        case fhir::Prefix::Eq:
            // Equality means lying within the span, so it takes two filters, one for each end.
            rs.filters.push_back({prefix + "_ge", cut(range->first)});
            rs.filters.push_back({prefix + "_le", cut(range->last)});
            break;
    }
    return std::nullopt;
}

// A filter no record meets (a value that names nothing here).
void match_none(RecordSearch& rs) { rs.filters.push_back({"_id", ""}); }

// One value per parameter: the store's filters are "and" only.
std::optional<std::string> one_value(const fhir::SearchParam& p) {
    // An empty list of values is refused as well, which is what lets the callers read values[0]
    // right after this check.
    if (p.values.size() == 1) return std::nullopt;
    return "Parameter " + p.name + " takes one value here.";
}

// The patient a search is restricted to, "" when it names none.
std::string searched_patient(const Search& s) {
    // The first patient or subject with a single value decides. A list such as "pat-1,pat-2", or a
    // reference to another type, gives "": answer_search then audits the search without a patient,
    // and search_listed refuses it.
    for (const fhir::SearchParam& p : s.params)
        if ((p.name == "patient" || p.name == "subject") && p.values.size() == 1)
            return referenced_id(p.values[0], "Patient");
    return "";
}

// Runs the search, maps each row and answers the Bundle; a search that found
// any patient's data is one audit row, naming the resource type.
ApiResponse answer_search(Context& ctx, const Call& call, const ResourceDef& resource, const Search& search,
                          RecordSearch rs, const std::function<std::vector<Json>(const Row&, std::int64_t)>& map,
                          bool patient_data = true) {
    // rs is this function's own copy, so the paging can be set without touching the caller's. The
    // until that the store answers with goes into PageOf below.
    rs.offset = search.offset;
    rs.limit = search.count;
    rs.until = search.until;
    const std::string patient = searched_patient(search);
    const RecordPage page = run_command(ctx, call, [&](CommandContext& cc) {
        RecordPage found = cc.db().search_records(rs);
        // The record depends on the total, not on the rows of this page, so a page that shows
        // nothing is still audited when the search matches something. Without a named patient the
        // record carries "search" in place of the id.
        if (patient_data && found.total > 0)
            cc.record(audit_of("open_chart", std::string(resource.type), patient.empty() ? "search" : patient, patient,
                               std::string(call.query)));
        return found;
    });
    std::vector<Json> resources;
    // One row can give several resources, so the count is checked in both loops. A page may also
    // begin in the middle of a row, and page.skip belongs to the first row alone. With skip 2 and
    // count 4, a recording with five readings gives its last three, and the next row adds one
    // before the break.
    for (std::size_t i = 0; i < page.rows.size() && static_cast<std::int64_t>(resources.size()) < search.count; ++i) {
        for (Json& r : map(page.rows[i], i == 0 ? page.skip : 0)) {
            if (static_cast<std::int64_t>(resources.size()) >= search.count) break;
            resources.push_back(std::move(r));
        }
    }
    const fhir::PageOf of{base_url(ctx, call), std::string(resource.type), search, page.total, page.until};
    return fhir::resource_response(200, fhir::searchset(of, std::move(resources)));
}

// Reads one record's resource(s) by the store's search, audited as a chart read.
std::optional<Row> read_one(Context& ctx, const Call& call, std::string_view type, RecordSearch rs,
                            bool patient_data = true) {
    rs.limit = 1;
    return run_command(ctx, call, [&](CommandContext& cc) -> std::optional<Row> {
        RecordPage found = cc.db().search_records(rs);
        // Nothing found leaves no audit record; the callers turn the empty result into a 404 or an
        // empty Bundle.
        if (found.rows.empty()) return std::nullopt;
        if (patient_data) {
            const Row& row = found.rows.front();
            // A row without a patient_id column is taken to be the patient's own, so its id is the
            // patient's.
            const std::string patient = row.has("patient_id") ? row.text("patient_id") : row.text("id");
            cc.record(chart_opened(std::string(type), std::string(call.id), patient));
        }
        // row refers into found, so the audit record has to be written before the row is moved
        // out.
        return std::move(found.rows.front());
    });
}

// Gives a mapper of one resource the list that answer_search expects. push_back moves the
// resource, where an initializer list would copy it.
std::vector<Json> one(Json resource) {
    std::vector<Json> v;
    v.push_back(std::move(resource));
    return v;
}

// ---- Patient ----

std::optional<std::string> patient_filters(const Search& s, RecordSearch& rs) {
    // The filters add up, so a patient has to meet all parameters given. A returned text is the
    // message of a 400 answer; nullopt means rs is ready to run.
    for (const fhir::SearchParam& p : s.params) {
        if (auto error = one_value(p)) return error;
        const std::string& v = p.values[0];
        if (p.name == "identifier") {
            // A FHIR token is "system|value", "|value" or a bare value. "urn:medivane:mrn|1001",
            // "|1001" and "1001" all look for 1001, while a different system before the bar finds
            // nobody.
            const auto bar = v.find('|');
            if (bar != std::string::npos && bar != 0 && v.substr(0, bar) != fhir::kMrnSystem)
                match_none(rs);
            else
                rs.filters.push_back({"identifier", bar == std::string::npos ? v : v.substr(bar + 1)});
        } else if (p.name == "gender") {
            rs.filters.push_back({"gender", v});
        } else if (p.name == "_lastUpdated") {
            if (auto error = add_date(rs, v, false, "changed")) return error;
        } else {
            rs.filters.push_back({p.name, v});
        }
    }
    return std::nullopt;
}

// ---- Observation ----

std::optional<std::string> observation_filters(const Search& s, RecordSearch& rs) {
    // Parameters can only take bits away from this full mask, and what is left decides which
    // Observations a recording contributes.
    rs.mask = fhir::kAllReadings;
    for (const fhir::SearchParam& p : s.params) {
        if (p.name == "code") {
            // Values in one parameter are joined by "or", repeated parameters by "and".
            // code=8867-4,9279-1 gives 1 | 2 = 3, heart and respiratory rate; the same codes in
            // two code parameters give 1 & 2 = 0, because no reading has both.
            std::int64_t codes = 0;
            for (const std::string& v : p.values) codes |= fhir::readings_of_code(v);
            rs.mask &= codes;
            continue;
        }
        if (p.name == "category") {
            // The Observations here are vital signs, so one fitting value in the list leaves the
            // mask as it is, and a list without one empties it. The code passes bare, with an
            // empty system or with the HL7 category system.
            const bool vital = std::any_of(p.values.begin(), p.values.end(), [](const std::string& v) {
                return v == "vital-signs" || v == "|vital-signs" ||
                       v == "http://terminology.hl7.org/CodeSystem/observation-category|vital-signs";
            });
            if (!vital) rs.mask = 0;
            continue;
        }
        if (auto error = one_value(p)) return error;
        const std::string& v = p.values[0];
        if (p.name == "patient" || p.name == "subject") {
            // A reference to another type is no error: the search runs and finds nothing. The
            // other filter functions treat references the same way.
            const std::string id = referenced_id(v, "Patient");
            if (id.empty())
                match_none(rs);
            else
                rs.filters.push_back({"patient", id});
        } else if (p.name == "date") {
            if (auto error = add_date(rs, v, false)) return error;
        } else if (p.name == "_lastUpdated") {
            // "changed" keeps these bounds apart from those of date, as changed_ge next to
            // date_ge, so both parameters can be used in one search.
            if (auto error = add_date(rs, v, false, "changed")) return error;
        }
    }
    // No reading asked for: the store still needs one bit to count none.
    if (rs.mask == 0) match_none(rs);
    return std::nullopt;
}

// ---- MedicationRequest, MedicationDispense ----

std::optional<std::string> medication_request_filters(const Search& s, RecordSearch& rs, const std::string& today) {
    for (const fhir::SearchParam& p : s.params) {
        if (auto error = one_value(p)) return error;
        const std::string& v = p.values[0];
        if (p.name == "patient" || p.name == "requester") {
            const std::string id = referenced_id(v, p.name == "patient" ? "Patient" : "Practitioner");
            if (id.empty())
                match_none(rs);
            else
                rs.filters.push_back({p.name, id});
        } else if (p.name == "status") {
            // The status word itself is the filter's name and today its value, since active or
            // completed depends on when the course ends. A different FHIR status, such as
            // "cancelled", matches nothing.
            if (v == "active" || v == "completed")
                rs.filters.push_back({v, today});
            else
                match_none(rs);
        } else if (p.name == "authoredon") {
            // Prescriptions are compared by day, so the bounds lose their time of day.
            if (auto error = add_date(rs, v, true)) return error;
        }
    }
    return std::nullopt;
}

// Works like medication_request_filters, except that whenhandedover is compared as a moment, so
// its bounds keep the time of day.
std::optional<std::string> dispense_filters(const Search& s, RecordSearch& rs) {
    for (const fhir::SearchParam& p : s.params) {
        if (auto error = one_value(p)) return error;
        const std::string& v = p.values[0];
        if (p.name == "patient") {
            const std::string id = referenced_id(v, "Patient");
            if (id.empty())
                match_none(rs);
            else
                rs.filters.push_back({"patient", id});
        } else if (p.name == "whenhandedover") {
            if (auto error = add_date(rs, v, false)) return error;
        }
    }
    return std::nullopt;
}

// ---- Encounter, Appointment ----

// The stored appointment status a FHIR status stands for, "" for none.
std::string stored_status(const std::string& fhir_status) {
    // Runs the stored words through appointment_status and returns the first that gives the wanted
    // status, so the mapping is not written down a second time in reverse. A stored status missing
    // from this list cannot be found by its FHIR status.
    for (const char* stored : {"Booked", "Checked-in", "In Consultation", "Completed", "Cancelled"})
        if (fhir::appointment_status(stored) == fhir_status) return stored;
    return "";
}

// Encounters keep their FHIR status and class; appointments their own status.
std::optional<std::string> appointment_filters(const Search& s, RecordSearch& rs, bool encounter) {
    // Serves both resources: the flag settles how status is read, and their parameter tables keep
    // class to encounters and practitioner to appointments.
    for (const fhir::SearchParam& p : s.params) {
        if (auto error = one_value(p)) return error;
        const std::string& v = p.values[0];
        if (p.name == "patient" || p.name == "practitioner") {
            const std::string id = referenced_id(v, p.name == "patient" ? "Patient" : "Practitioner");
            if (id.empty())
                match_none(rs);
            else
                rs.filters.push_back({p.name, id});
        } else if (p.name == "status" && encounter) {
            rs.filters.push_back({"status", v});
        } else if (p.name == "status") {
            const std::string stored = stored_status(v);
            if (stored.empty())
                match_none(rs);
            else
                rs.filters.push_back({"status", stored});
        } else if (p.name == "class") {
            // Drops a system in front of the code, so "system|AMB" and "AMB" both filter on AMB.
            // Without a bar the text is taken from position 0.
            rs.filters.push_back({"class", v.substr(v.find('|') == std::string::npos ? 0 : v.find('|') + 1)});
        } else if (p.name == "date") {
            if (auto error = add_date(rs, v, true)) return error;
        }
    }
    return std::nullopt;
}

// A read through the search route's filters: _id and, where an id holds
// more than the record's (an item, a reading), that part.
RecordSearch by_id(const char* kind, const std::string& id) { return RecordSearch{kind, {{"_id", id}}}; }

// "<patient id>-allergy-2" as the patient and the item's number.
std::optional<std::pair<std::string, std::size_t>> listed_id(std::string_view id, std::string_view part) {
    // The last marker counts, so a patient id that contains one stays whole:
    // "p-allergy-x-allergy-2" gives "p-allergy-x" and 2. Numbers start at 1; a zero or something
    // that is no number gives no key.
    const std::string marker = "-" + std::string(part) + "-";
    const auto at = id.rfind(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const auto n = parse_int(id.substr(at + marker.size()));
    if (!n || *n < 1) return std::nullopt;
    return std::pair{std::string(id.substr(0, at)), static_cast<std::size_t>(*n)};
}

// items turns a patient's row into its list of resources, here allergies_of or conditions_of. The
// number in an id is a position in that list, so a change to the list's order or content makes
// existing ids point at other entries.
template <class Items>
ApiResponse read_listed(Context& ctx, const Call& call, std::string_view type, std::string_view part, Items items) {
    const auto key = listed_id(call.id, part);
    if (!key) return not_found(type, call.id);
    // The patient's row is read, and the chart read recorded, before the number can be checked, as
    // the length of the list is known only from the row.
    const auto patient = read_one(ctx, call, type, by_id("patient", key->first));
    if (!patient) return not_found(type, call.id);
    std::vector<Json> all = items(*patient);
    // The number is at least 1 after listed_id, so past this check the index below is in range:
    // entry 2 of 3 is all[1].
    if (key->second > all.size()) return not_found(type, call.id);
    return fhir::resource_response(200, all[key->second - 1]);
}

// Allergies and conditions live on the patient's row: a search names the patient.
template <class Items>
ApiResponse search_listed(Context& ctx, const Call& call, const ResourceDef& resource, Items items) {
    auto p = parsed(resource, call);
    if (auto* refused = std::get_if<ApiResponse>(&p)) return *refused;
    Search& s = std::get<Search>(p);
    const std::string patient = searched_patient(s);
    if (patient.empty()) return invalid("A search of " + std::string(resource.type) + " names the patient.");
    // An unknown patient gives an empty Bundle with total 0 rather than a 404, as a FHIR search
    // that finds nothing succeeds. The audit record comes from read_one, so answer_search is not
    // needed here.
    const auto row = read_one(ctx, call, resource.type, by_id("patient", patient));
    std::vector<Json> all = row ? items(*row) : std::vector<Json>{};
    const std::int64_t total = static_cast<std::int64_t>(all.size());
    std::vector<Json> page;
    // The list is already in memory, so it is paged by index. Offset 2 and count 2 of five entries
    // give those at 2 and 3, while the total stays 5; an offset past the end gives an empty page.
    for (std::int64_t i = s.offset; i < total && i < s.offset + s.count; ++i) page.push_back(std::move(all[i]));
    // There is no store page behind this list, hence 0 for until.
    const fhir::PageOf of{base_url(ctx, call), std::string(resource.type), s, total, 0};
    return fhir::resource_response(200, fhir::searchset(of, std::move(page)));
}

}  // namespace

// ---- metadata ----

ApiResponse fhir_metadata(Context& ctx, const Call& call) {
    Json resources = Json::array();
    // The parameters come from the tables that parsed checks against, so what is advertised and
    // what is accepted stay in step. Each type is declared with both read and search-type, so a
    // new entry in kResources needs a handler for both.
    for (const ResourceDef* resource : kResources) {
        Json params = Json::array();
        for (const SearchParamDef& p : resource->params)
            params.push_back(Json{{"name", std::string(p.name)}, {"type", std::string(p.type)}});
        resources.push_back(Json{{"type", std::string(resource->type)},
                                 {"interaction", Json::array({Json{{"code", "read"}}, Json{{"code", "search-type"}}})},
                                 {"searchParam", std::move(params)}});
    }
    Json body{
        {"resourceType", "CapabilityStatement"},
        {"status", "active"},
        {"date", fhir::fhir_date_time(clock::moment_text())},
        {"kind", "instance"},
        {"implementation", Json{{"description", "Hospital workstation FHIR read API"}, {"url", base_url(ctx, call)}}},
        {"fhirVersion", "4.0.1"},
        {"format", Json::array({"json"})},
        {"rest",
         Json::array({Json{{"mode", "server"},
                           {"security", Json{{"description", "HTTP Basic credentials of a workstation account"}}},
                           {"resource", std::move(resources)}}})}};
    return fhir::resource_response(200, body);
}

// ---- Patient ----

ApiResponse fhir_search_patient(Context& ctx, const Call& call) {
    auto p = parsed(kPatientResource, call);
    // The search handlers keep this order. The refusal has to be returned first, as
    // std::get<Search> throws on a variant that holds an ApiResponse.
    if (auto* refused = std::get_if<ApiResponse>(&p)) return *refused;
    RecordSearch rs{"patient"};
    if (auto error = patient_filters(std::get<Search>(p), rs)) return invalid(*error);
    return answer_search(ctx, call, kPatientResource, std::get<Search>(p), rs,
                         [](const Row& row, std::int64_t) { return one(fhir::patient_resource(row)); });
}

ApiResponse fhir_read_patient(Context& ctx, const Call& call) {
    const auto row = read_one(ctx, call, "Patient", by_id("patient", std::string(call.id)));
    if (!row) return not_found("Patient", call.id);
    return fhir::resource_response(200, fhir::patient_resource(*row));
}

// ---- Observation ----

ApiResponse fhir_search_observation(Context& ctx, const Call& call) {
    auto p = parsed(kObservationResource, call);
    if (auto* refused = std::get_if<ApiResponse>(&p)) return *refused;
    RecordSearch rs{"vital_signs"};
    if (auto error = observation_filters(std::get<Search>(p), rs)) return invalid(*error);
    // The mapper has to work with the mask the store searched with; with another one, total and
    // skip would count different readings from those returned.
    const std::int64_t mask = rs.mask;
    return answer_search(ctx, call, kObservationResource, std::get<Search>(p), rs,
                         [mask](const Row& row, std::int64_t skip) { return fhir::observations_of(row, mask, skip); });
}

ApiResponse fhir_read_observation(Context& ctx, const Call& call) {
    // "vs-1-hr" splits into the recording "vs-1" and the heart rate reading, whose bit 1 is then
    // the whole mask for the mapper.
    const auto id = fhir::observation_id(call.id);
    if (!id) return not_found("Observation", call.id);
    const auto row = read_one(ctx, call, "Observation", by_id("vital_signs", id->first));
    if (!row) return not_found("Observation", call.id);
    std::vector<Json> found = fhir::observations_of(*row, id->second->bit);
    // The recording exists but this reading was not taken, so there is no such Observation.
    if (found.empty()) return not_found("Observation", call.id);
    return fhir::resource_response(200, found.front());
}

// ---- AllergyIntolerance, Condition ----

ApiResponse fhir_search_allergy(Context& ctx, const Call& call) {
    return search_listed(ctx, call, kAllergyResource, fhir::allergies_of);
}

ApiResponse fhir_read_allergy(Context& ctx, const Call& call) {
    // The "allergy" given here is the marker listed_id looks for, so it must match the ids that
    // allergies_of writes.
    return read_listed(ctx, call, "AllergyIntolerance", "allergy", fhir::allergies_of);
}

ApiResponse fhir_search_condition(Context& ctx, const Call& call) {
    return search_listed(ctx, call, kConditionResource, fhir::conditions_of);
}

ApiResponse fhir_read_condition(Context& ctx, const Call& call) {
    return read_listed(ctx, call, "Condition", "condition", fhir::conditions_of);
}

// ---- MedicationRequest ----

ApiResponse fhir_search_medication_request(Context& ctx, const Call& call) {
    auto p = parsed(kMedicationRequestResource, call);
    if (auto* refused = std::get_if<ApiResponse>(&p)) return *refused;
    // Read once, so that the status filter and the status written into the resources go by the
    // same day even if midnight passes during the search.
    const std::string today = clock::date_text();
    RecordSearch rs{"prescription_item"};
    if (auto error = medication_request_filters(std::get<Search>(p), rs, today)) return invalid(*error);
    // today can be captured by reference because answer_search calls the mapper before it returns.
    return answer_search(ctx, call, kMedicationRequestResource, std::get<Search>(p), rs, [&](const Row& row, std::int64_t) {
        return one(fhir::medication_request_resource(row, today));
    });
}

ApiResponse fhir_read_medication_request(Context& ctx, const Call& call) {
    // The id is the prescription's, a dash and the item's number. The last dash counts, so the
    // prescription id may hold dashes itself: "rx-7-0" is item 0 of "rx-7". Unlike the numbers in
    // listed_id, 0 is valid here.
    const auto dash = call.id.rfind('-');
    // Without a dash, npos + 1 would wrap to 0 and the whole id would be read as an item number,
    // hence the test first.
    const auto item = dash == std::string_view::npos ? std::nullopt : parse_int(call.id.substr(dash + 1));
    if (!item || *item < 0) return not_found("MedicationRequest", call.id);
    RecordSearch rs = by_id("prescription_item", std::string(call.id.substr(0, dash)));
    rs.filters.push_back({"item", std::to_string(*item)});
    const auto row = read_one(ctx, call, "MedicationRequest", rs);
    if (!row) return not_found("MedicationRequest", call.id);
    return fhir::resource_response(200, fhir::medication_request_resource(*row, clock::date_text()));
}

// ---- MedicationDispense ----

ApiResponse fhir_search_medication_dispense(Context& ctx, const Call& call) {
    auto p = parsed(kMedicationDispenseResource, call);
    if (auto* refused = std::get_if<ApiResponse>(&p)) return *refused;
    RecordSearch rs{"dispense"};
    if (auto error = dispense_filters(std::get<Search>(p), rs)) return invalid(*error);
    return answer_search(ctx, call, kMedicationDispenseResource, std::get<Search>(p), rs,
                         [](const Row& row, std::int64_t) { return one(fhir::medication_dispense_resource(row)); });
}

ApiResponse fhir_read_medication_dispense(Context& ctx, const Call& call) {
    // Dispense ids are numbers, so other text is answered with a 404 without a query.
    if (!parse_int(call.id)) return not_found("MedicationDispense", call.id);
    const auto row = read_one(ctx, call, "MedicationDispense", by_id("dispense", std::string(call.id)));
    // A lot issue that names no patient is not a MedicationDispense, so it is answered like an
    // unknown id.
    if (!row || row->text("patient_id").empty()) return not_found("MedicationDispense", call.id);
    return fhir::resource_response(200, fhir::medication_dispense_resource(*row));
}

// ---- Practitioner ----

ApiResponse fhir_search_practitioner(Context& ctx, const Call& call) {
    auto p = parsed(kPractitionerResource, call);
    if (auto* refused = std::get_if<ApiResponse>(&p)) return *refused;
    RecordSearch rs{"doctor"};
    for (const fhir::SearchParam& param : std::get<Search>(p).params) {
        if (auto error = one_value(param)) return invalid(*error);
        const std::string& v = param.values[0];
        if (param.name == "name") {
            rs.filters.push_back({"name", v});
        } else {
            // Takes the same three token forms as a patient's identifier, under the system that
            // practitioner_resource writes. The identifier's value is the row's own id, so it
            // becomes an _id filter.
            const auto bar = v.find('|');
            if (bar != std::string::npos && bar != 0 && v.substr(0, bar) != "urn:medivane:doctor")
                match_none(rs);
            else
                rs.filters.push_back({"_id", bar == std::string::npos ? v : v.substr(bar + 1)});
        }
    }
    // The closing false marks doctors as no patient data, so the search leaves no chart audit
    // record.
    return answer_search(
        ctx, call, kPractitionerResource, std::get<Search>(p), rs,
        [](const Row& row, std::int64_t) { return one(fhir::practitioner_resource(row)); }, false);
}

ApiResponse fhir_read_practitioner(Context& ctx, const Call& call) {
    const auto row = read_one(ctx, call, "Practitioner", by_id("doctor", std::string(call.id)), false);
    if (!row) return not_found("Practitioner", call.id);
    return fhir::resource_response(200, fhir::practitioner_resource(*row));
}

// ---- Encounter, Appointment ----

ApiResponse fhir_search_encounter(Context& ctx, const Call& call) {
    auto p = parsed(kEncounterResource, call);
    if (auto* refused = std::get_if<ApiResponse>(&p)) return *refused;
    RecordSearch rs{"encounter"};
    // Encounter rows hold the FHIR status already, so with true the value goes to the store
    // unmapped.
    if (auto error = appointment_filters(std::get<Search>(p), rs, true)) return invalid(*error);
    return answer_search(ctx, call, kEncounterResource, std::get<Search>(p), rs,
                         [](const Row& row, std::int64_t) { return one(fhir::encounter_resource(row)); });
}

ApiResponse fhir_read_encounter(Context& ctx, const Call& call) {
    const auto row = read_one(ctx, call, "Encounter", by_id("encounter", std::string(call.id)));
    if (!row) return not_found("Encounter", call.id);
    return fhir::resource_response(200, fhir::encounter_resource(*row));
}

// ---- Location ----

ApiResponse fhir_search_location(Context& ctx, const Call& call) {
    auto p = parsed(kLocationResource, call);
    if (auto* refused = std::get_if<ApiResponse>(&p)) return *refused;
    RecordSearch rs{"location"};
    for (const fhir::SearchParam& param : std::get<Search>(p).params) {
        if (auto error = one_value(param)) return invalid(*error);
        const std::string& v = param.values[0];
        if (param.name == "name") {
            rs.filters.push_back({"name", v});
        } else if (param.name == "partof") {
            // The reference is an encoded Location id, and the filter needs the ward's name
            // decoded from it. A bed's id, or one that location_key cannot read, matches nothing,
            // as beds are part of wards only.
            const auto key = fhir::location_key(referenced_id(v, "Location"));
            if (!key || key->first != "ward")
                match_none(rs);
            else
                rs.filters.push_back({"partof", key->second});
        } else {
            // The code after the bar is compared with what bed_status_code gives for the stored
            // words, as stored_status does for appointments. A value ending in "|O" thus filters
            // on "Occupied", and an unknown code matches nothing.
            const std::string code = v.substr(v.find('|') == std::string::npos ? 0 : v.find('|') + 1);
            bool known = false;
            for (const char* stored : {"Occupied", "Available", "Cleaning"})
                if (fhir::bed_status_code(stored) == code) {
                    rs.filters.push_back({"status", stored});
                    known = true;
                    break;
                }
            if (!known) match_none(rs);
        }
    }
    return answer_search(
        ctx, call, kLocationResource, std::get<Search>(p), rs,
        [](const Row& row, std::int64_t) { return one(fhir::location_resource(row)); }, false);
}

ApiResponse fhir_read_location(Context& ctx, const Call& call) {
    const auto key = fhir::location_key(call.id);
    if (!key) return not_found("Location", call.id);
    // The decoded level, "ward" or "bed", is itself the filter's name and the key its value, so
    // by_id does not fit here.
    const auto row = read_one(ctx, call, "Location", RecordSearch{"location", {{key->first, key->second}}}, false);
    if (!row) return not_found("Location", call.id);
    return fhir::resource_response(200, fhir::location_resource(*row));
}

ApiResponse fhir_search_appointment(Context& ctx, const Call& call) {
    auto p = parsed(kAppointmentResource, call);
    if (auto* refused = std::get_if<ApiResponse>(&p)) return *refused;
    RecordSearch rs{"appointment"};
    // Appointments are stored with their own status words, so false sends the value through
    // stored_status first.
    if (auto error = appointment_filters(std::get<Search>(p), rs, false)) return invalid(*error);
    return answer_search(ctx, call, kAppointmentResource, std::get<Search>(p), rs,
                         [](const Row& row, std::int64_t) { return one(fhir::appointment_resource(row)); });
}

ApiResponse fhir_read_appointment(Context& ctx, const Call& call) {
    const auto row = read_one(ctx, call, "Appointment", by_id("appointment", std::string(call.id)));
    if (!row) return not_found("Appointment", call.id);
    return fhir::resource_response(200, fhir::appointment_resource(*row));
}

// ---- what every FHIR answer goes through ----

std::optional<ApiResponse> fhir_refuse_format(std::string_view accept, std::string_view query) {
    // Parameters such as ";q=0.8" are cut off, blanks dropped and letters lowered before
    // comparing. "application/fhirjson" is listed because a plus sign in a query can decode to a
    // blank, which is then dropped.
    const auto names_json = [](std::string_view media) {
        std::string m;
        for (char c : media.substr(0, media.find(';')))
            if (c != ' ') m += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return m == "json" || m == "application/json" || m == "application/fhir+json" || m == "application/fhirjson" ||
               m == "*/*" || m == "application/*";
    };
    // Takes the first _format of the query. Splitting at "&" comes before decoding, so an encoded
    // ampersand stays inside its value.
    const std::string format = [&] {
        for (std::string_view rest = query; !rest.empty();) {
            const auto amp = rest.find('&');
            const std::string_view part = rest.substr(0, amp);
            rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
            if (part.starts_with("_format=")) return fhir::query_decode(part.substr(8));
        }
        return std::string();
    }();
    // As in FHIR, _format outranks the Accept header; an empty one counts as not given.
    if (!format.empty()) {
        if (names_json(format)) return std::nullopt;
        return fhir::outcome_response(406, "not-supported", "Only JSON is served (_format=" + format + ").");
    }
    // Without an Accept header the client takes what is served.
    if (accept.empty()) return std::nullopt;
    // One fitting entry is enough: "text/html, application/fhir+json;q=0.9" passes on its second.
    // nullopt tells the caller to go on with the request.
    for (std::string_view rest = accept; !rest.empty();) {
        const auto comma = rest.find(',');
        if (names_json(rest.substr(0, comma))) return std::nullopt;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return fhir::outcome_response(406, "not-supported", "Only application/fhir+json is served.");
}

// Rewraps a refusal with a JSON body as a FHIR outcome of the same status. Its text is the body's
// "message", or else "error" if that is a string, or else the default.
ApiResponse fhir_refusal(const ApiResponse& json_refusal) {
    std::string text = "Request refused.";
    // The false stops the parser from throwing: a body that is not JSON gives a discarded value,
    // which is no object, and the default text stays.
    const Json body = Json::parse(json_refusal.body, nullptr, false);
    if (body.is_object()) {
        if (auto it = body.find("message"); it != body.end() && it->is_string())
            text = it->get<std::string>();
        else if (auto e = body.find("error"); e != body.end() && e->is_string())
            text = e->get<std::string>();
    }
    ApiResponse r = fhir::outcome_response(json_refusal.status, fhir::issue_code_of(json_refusal.status), text);
    // The refusal's headers replace those of the new answer as a whole, so what it told the client
    // there is kept.
    r.headers = json_refusal.headers;
    return r;
}

}  // namespace medivane::routes
