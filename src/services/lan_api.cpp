#include "services/lan_api.h"

#include <openssl/evp.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <unordered_map>
#include <span>
#include <string_view>
#include <tuple>

#include "core/clock.h"
#include "core/lots.h"
#include "core/modules.h"
#include "core/text.h"
#include "services/basic_credentials.h"
#include "services/bed_board.h"
#include "services/commands/pharmacy.h"
#include "services/commands/registry.h"
#include "services/commands/appointments.h"
#include "services/commands/wards.h"
#include "services/commands/sales.h"

namespace medivane {

namespace {

using Context = HospitalAPIHandler::Context;

// ---- modules ----

// The modules whose work a route does: a role that may open any of them may
// use the route (module_table). No module: every active account may.
constexpr ViewIndex kRegistry[] = {kPatientRegistryView};
// The patient list and each full chart go to the roles that open charts at the
// desk: the registry and the EHR. Other desks pick a patient by the lookup.
constexpr ViewIndex kCharts[] = {kPatientRegistryView, kEHRView};
constexpr ViewIndex kAppointments[] = {kAppointmentsView};
constexpr ViewIndex kBeds[] = {kBedManagementView};
// The medication list serves the pharmacy, the sales counter and prescribing.
constexpr ViewIndex kMedicationList[] = {kPharmacyView, kPOSView, kEHRView};
constexpr ViewIndex kPharmacy[] = {kPharmacyView};
constexpr ViewIndex kAuditTrail[] = {kAuditLogView};
constexpr ViewIndex kPointOfSale[] = {kPOSView};
// Vital signs are recorded and read by the clinical staff, at the registry and on the wards.
constexpr ViewIndex kVitalsChart[] = {kPatientRegistryView, kBedManagementView};

bool may_use(std::string_view role, std::span<const ViewIndex> modules) {
    if (modules.empty()) return true;
    for (ViewIndex m : modules)
        if (role_may_open(role, m)) return true;
    return false;
}

// ---- responses ----

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// An origin as a browser writes it: the port left out when it is the scheme's own.
std::string origin_of(std::string_view scheme, std::string_view host, int port) {
    std::string origin = std::string(scheme) + "://" + std::string(host);
    if (!((scheme == "http" && port == 80) || (scheme == "https" && port == 443))) origin += ":" + std::to_string(port);
    return origin;
}

// Pages from the workstation's own addresses, plain and HTTPS, and from the
// origins the hospital listed, may call the API from a browser; no other page.
bool origin_allowed(const Context& ctx, const std::string& origin) {
    if (origin.empty()) return false;
    const std::string asked = lower(origin);
    for (const char* host : {ctx.host_ip.c_str(), "localhost", "127.0.0.1"}) {
        if (asked == lower(origin_of("http", host, ctx.port))) return true;
        if (ctx.policy.tls_port != 0 && asked == lower(origin_of("https", host, ctx.policy.tls_port))) return true;
    }
    for (const std::string& listed : ctx.policy.allowed_origins) {
        std::string allowed = trim(listed);
        while (allowed.ends_with('/')) allowed.pop_back();
        if (!allowed.empty() && asked == lower(allowed)) return true;
    }
    return false;
}

// The answer varies with the Origin header; an allowed one is echoed.
void add_cors_headers(const Context& ctx, const std::string& origin, ApiResponse& r) {
    r.headers.emplace_back("Vary", "Origin");
    if (!origin_allowed(ctx, origin)) return;
    r.headers.emplace_back("Access-Control-Allow-Origin", origin);
    r.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, OPTIONS");
    r.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type, Authorization");
}

ApiResponse json_response(int status, const Json& body) {
    ApiResponse r;
    r.status = status;
    r.content_type = "application/json; charset=utf-8";
    r.body = json_text(body);
    return r;
}

// The media type of a Content-Type header, without its parameters.
bool is_json_type(std::string_view content_type) {
    return lower(trim(content_type.substr(0, content_type.find(';')))) == "application/json";
}

ApiResponse not_json() { return api_failure(415, "Content-Type must be application/json."); }

int status_of(Refusal kind) {
    switch (kind) {
        case Refusal::NotFound: return 404;
        case Refusal::Invalid: return 400;
        case Refusal::Conflict: break;
    }
    return 409;
}

// A store refusal: 404 when the record does not exist, 409 when it is in a
// state that forbids the change.
ApiResponse refusal(const OpResult& result) { return api_failure(status_of(result.refusal), result.text); }
// A command's refusal: 400 for a request no door may make, 404, 409 as above.
ApiResponse refusal(const Refused& r) { return api_failure(status_of(r.kind), r.message); }

// A user name locked out (LanSignInThrottle).
ApiResponse too_many_failures(std::int64_t seconds) {
    ApiResponse r = api_failure(429, too_many_failures_message(seconds));
    r.headers.emplace_back("Retry-After", std::to_string(seconds));
    return r;
}

ApiResponse list_response(Context& ctx, const char* key, Json items) {
    Json body = Json::object();
    body["count"] = items.size();
    body[key] = std::move(items);
    body["revision"] = ctx.revision.get();
    return json_response(200, body);
}

ApiResponse list_response(Context& ctx, const char* key, const Rows& rows) { return list_response(ctx, key, to_json(rows)); }

// ---- request bodies ----

enum class Kind {
    Text,    // a string
    Scalar,  // anything a column can hold: string, number, truth value or null
    Number,  // a number, or a text that reads as one
    Count,   // a whole number of at least 1
    Whole,   // a whole number, or a text that reads as one; null when optional = not given
    Items,   // a list of cart items
    Flag,    // true or false
};
enum class Need { Optional, Required, NonEmpty };

struct Field {
    std::string_view key;
    Kind kind;
    Need need = Need::Optional;
};

constexpr Field kCartItemFields[] = {{"med_id", Kind::Text, Need::NonEmpty}, {"qty", Kind::Count, Need::Required}};

bool is_count(const Json& v) {
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() >= 1 && v.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max();
    return v.is_number_integer() && v.get<std::int64_t>() >= 1;
}

std::optional<std::string> check_fields(const Json& object, std::span<const Field> fields, const std::string& prefix);

std::optional<std::string> check_value(const Json& v, const Field& f, const std::string& name) {
    const std::string field = "Field '" + name + "' ";
    switch (f.kind) {
        case Kind::Text:
            if (!v.is_string()) return field + "must be a text.";
            if (f.need == Need::NonEmpty && trim(v.get_ref<const std::string&>()).empty())
                return field + "must not be empty.";
            return std::nullopt;
        case Kind::Scalar:
            if (v.is_object() || v.is_array()) return field + "must be a text or a number.";
            return std::nullopt;
        case Kind::Number:
            if (!json_real(v)) return field + "must be a number.";
            return std::nullopt;
        case Kind::Count:
            if (!is_count(v)) return field + "must be a whole number of at least 1.";
            return std::nullopt;
        case Kind::Whole: {
            if (v.is_null()) return std::nullopt;  // not given, as a tablet's empty age or pulse field sends it
            const auto n = json_real(v);
            if (!n || *n != std::floor(*n) || std::fabs(*n) > 1e15) return field + "must be a whole number.";
            return std::nullopt;
        }
        case Kind::Flag:
            if (!v.is_boolean()) return field + "must be true or false.";
            return std::nullopt;
        case Kind::Items:
            if (!v.is_array()) return field + "must be a list of items.";
            for (std::size_t i = 0; i < v.size(); ++i) {
                const std::string item = name + "[" + std::to_string(i) + "]";
                if (!v[i].is_object()) return "Field '" + item + "' must be an object.";
                if (auto error = check_fields(v[i], kCartItemFields, item + ".")) return error;
            }
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> check_fields(const Json& object, std::span<const Field> fields, const std::string& prefix) {
    for (const Field& f : fields) {
        const std::string name = prefix + std::string(f.key);
        auto it = object.find(f.key);
        if (it == object.end() || (it->is_null() && f.need != Need::Optional)) {
            if (f.need != Need::Optional) return "Missing required field '" + name + "'.";
            continue;
        }
        if (auto error = check_value(*it, f, name)) return error;
    }
    return std::nullopt;
}

// The body as a JSON object; an empty body is the empty object.
std::optional<std::string> parse_body(const ApiRequest& req, Json& out) {
    if (req.content_length) {
        const std::string length = trim(*req.content_length);
        if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos)
            return "Invalid Content-Length header.";
    }
    if (req.body.empty()) {
        out = Json::object();
        return std::nullopt;
    }
    // Deeper bodies are refused while parsing: copying or writing a map
    // recurses once per level, on a request thread's stack.
    struct TooDeep {};
    const auto depth_limit = [](int depth, Json::parse_event_t event, Json&) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= kMaxJsonDepth) throw TooDeep{};  // depth counts the containers around this one
        return true;
    };
    try {
        out = Json::parse(req.body, depth_limit);  // refuses ill-formed UTF-8 as well
    } catch (const Json::parse_error&) {
        return "Request body is not valid JSON.";
    } catch (const Json::out_of_range&) {
        // A number too large for a double (1E999999) is refused as the client's fault.
        return "Request body is not valid JSON.";
    } catch (const TooDeep&) {
        return "JSON nested too deeply.";
    }
    if (!out.is_object()) return "Request body must be a JSON object.";
    return std::nullopt;
}

bool too_large(const ApiRequest& req) {
    if (req.body.size() > kMaxRequestBody) return true;
    if (!req.content_length) return false;
    auto length = parse_int(*req.content_length);
    return length && *length > static_cast<std::int64_t>(kMaxRequestBody);
}

// ---- credentials ----

// ---- query strings ----

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// URL form decoding: "+" is a blank, %XX a byte; a malformed escape stays as
// it is. In a path segment (plus_is_blank false) "+" is itself.
std::string form_decode(std::string_view s, bool plus_is_blank = true) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+' && plus_is_blank) {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The first non-empty value of a query parameter, "" when there is none.
std::string query_param(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = part.find('=');
        if (eq == std::string_view::npos) continue;
        if (form_decode(part.substr(0, eq)) != name) continue;
        std::string value = form_decode(part.substr(eq + 1));
        if (!value.empty()) return value;
    }
    return "";
}

// ---- routes ----

struct Call {
    std::string_view query;
    const Json& body;
    const std::string& address;
    const OptRow& account;  // the credentials' account; empty for the sign-in
    std::string_view id;    // the path's last segment for a route ending in "/*"

    Actor actor() const { return account ? Actor::lan(*account, address) : Actor{}; }
};

// A command run in the LAN's store turn, as the request's account, raising the revision when it writes.
template <class F>
auto run_command(Context& ctx, const Call& call, F&& command) {
    return ctx.store([&](Database& db) {
        CommandContext cc(db, call.actor(), &ctx.revision);
        return command(cc);
    });
}

using RouteFn = ApiResponse (*)(Context&, const Call&);

// A scalar field as text (numbers as their JSON text); nothing when absent or null.
std::optional<std::string> given_text(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : json_text(*it);
}

// A whole-number field (checked by the route's Kind::Whole); nothing when absent or null.
std::optional<std::int64_t> given_whole(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    return static_cast<std::int64_t>(*json_real(*it));
}

ApiResponse get_status(Context& ctx, const Call& call) {
    auto [metrics, hospital] = ctx.store([](Database& db) {
        return std::pair(db.get_dashboard_metrics(), db.get_setting("hospital_name", "Sarovan Hospital"));
    });
    // The takings are billing's: a role that cannot open it does not see them here either.
    if (!call.account || !role_may_open(call.account->text("role"), kBillingView)) metrics.erase("total_revenue");
    Json body = Json::object();
    body["status"] = "ONLINE";
    body["hospital"] = hospital;
    body["local_ip"] = ctx.host_ip;
    body["port"] = ctx.port;
    body["revision"] = ctx.revision.get();
    body["server_time"] = clock::moment_text();
    body["metrics"] = std::move(metrics);
    return json_response(200, body);
}

ApiResponse get_revision(Context& ctx, const Call&) {
    auto now = ctx.revision.snapshot();
    return json_response(200, Json{{"revision", now.revision}, {"timestamp", now.changed_at}});
}

// ---- paged lists ----

constexpr std::int64_t kDefaultPage = 200;
constexpr std::int64_t kLongestPage = 1000;
constexpr std::size_t kLookupRows = 20;

struct Page {
    std::int64_t limit = kDefaultPage;
    std::int64_t offset = 0;
};

// limit (1 to kLongestPage) and offset (0 up) from the query; nothing when
// either is given and is not such a whole number.
std::optional<Page> page_of(std::string_view query) {
    Page page;
    const std::string limit = query_param(query, "limit");
    const std::string offset = query_param(query, "offset");
    if (!limit.empty()) {
        const auto n = parse_int(limit);
        if (!n || *n < 1 || *n > kLongestPage) return std::nullopt;
        page.limit = *n;
    }
    if (!offset.empty()) {
        const auto n = parse_int(offset);
        if (!n || *n < 0 || *n > std::numeric_limits<int>::max()) return std::nullopt;
        page.offset = *n;
    }
    return page;
}

ApiResponse bad_page() {
    return api_failure(400, "limit must be a whole number from 1 to " + std::to_string(kLongestPage) +
                                " and offset a whole number from 0.");
}

std::string form_encode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// One page of a list: the rows as the whole list's body had them, the total in
// X-Total-Count, and a link to the next page while there is one.
ApiResponse page_response(Context& ctx, std::string_view path, const char* key, const std::string& search,
                          const Page& page, std::int64_t total, const Rows& rows) {
    ApiResponse r = list_response(ctx, key, rows);
    r.headers.emplace_back("X-Total-Count", std::to_string(total));
    const std::int64_t next = page.offset + static_cast<std::int64_t>(rows.size());
    if (!rows.empty() && next < total) {
        std::string target(path);
        target += "?";
        if (!search.empty()) target += "q=" + form_encode(search) + "&";
        target += "limit=" + std::to_string(page.limit) + "&offset=" + std::to_string(next);
        r.headers.emplace_back("Link", "<" + target + ">; rel=\"next\"");
    }
    return r;
}

ApiResponse get_patients(Context& ctx, const Call& call) {
    const auto page = page_of(call.query);
    if (!page) return bad_page();
    Database::PatientQuery q;
    q.search = query_param(call.query, "q");
    auto [total, rows] = ctx.store([&](Database& db) {
        return std::pair{db.count_patients(q), db.get_patients_page(q, page->offset, static_cast<int>(page->limit))};
    });
    return page_response(ctx, "/api/patients", "patients", q.search, *page, total, rows);
}

// A picker's narrow read for every role: the first matches, with no more of
// each patient than a picker shows.
ApiResponse get_patient_lookup(Context& ctx, const Call& call) {
    const std::string search = query_param(call.query, "q");
    const Rows rows = ctx.store([&](Database& db) { return db.find_patients(search, kLookupRows); });
    Json list = Json::array();
    for (const Row& row : rows)
        list.push_back(Json{{"id", to_json(row.get("id"))}, {"name", to_json(row.get("name"))},
                            {"mrn", to_json(row.get("mrn"))}});
    Json body = Json::object();
    body["count"] = list.size();
    body["patients"] = std::move(list);
    return json_response(200, body);
}

// One patient's chart; each read is recorded in the audit trail as a chart opened.
ApiResponse get_patient(Context& ctx, const Call& call) {
    const std::string id(call.id);
    OptRow patient = run_command(ctx, call, [&](CommandContext& cc) {
        OptRow row = cc.db().get_patient_by_id(id);
        if (row) cc.record(chart_opened("patient", id, id));
        return row;
    });
    if (!patient) return api_failure(404, "Patient not found.");
    return json_response(200, Json{{"success", true}, {"patient", to_json(*patient)}});
}

// The audit trail, newest first, one page at a time; the route lets administrators only.
ApiResponse get_audit(Context& ctx, const Call& call) {
    AuditFilter filter;
    filter.patient_id = query_param(call.query, "patient_id");
    const std::int64_t limit = std::clamp<std::int64_t>(parse_int(query_param(call.query, "limit")).value_or(50), 1, 500);
    const std::int64_t offset = std::max<std::int64_t>(parse_int(query_param(call.query, "offset")).value_or(0), 0);
    auto [total, rows] = ctx.store([&](Database& db) {
        return std::pair{db.count_audit(filter), db.get_audit_page(filter, offset, limit)};
    });
    Json body = Json::object();
    body["total"] = total;
    body["limit"] = limit;
    body["offset"] = offset;
    body["count"] = rows.size();
    body["audit"] = to_json(rows);
    return json_response(200, body);
}

ApiResponse get_appointments(Context& ctx, const Call& call) {
    const auto page = page_of(call.query);
    if (!page) return bad_page();
    auto [total, rows] = ctx.store([&](Database& db) {
        return std::pair{db.count_appointments(), db.get_appointments_page({}, page->offset, static_cast<int>(page->limit))};
    });
    return page_response(ctx, "/api/appointments", "appointments", "", *page, total, rows);
}

// Each occupied bed carries news2: its patient's latest complete score, band
// and when it was measured (null while there is none); free beds read as before.
ApiResponse get_beds(Context& ctx, const Call&) {
    auto [beds, scores] = ctx.store([](Database& db) {
        Database::ReadTogether together(db);
        return std::pair{db.get_beds(), db.get_bed_news2()};
    });
    std::unordered_map<std::string, Json> by_bed;
    for (const Row& s : scores)
        by_bed[s.text("bed_id")] = Json{{"score", to_json(s.get("news2_score"))},
                                        {"band", to_json(s.get("news2_band"))},
                                        {"recorded_at", to_json(s.get("recorded_at"))}};
    Json list = Json::array();
    for (const Row& b : beds) {
        Json bed = to_json(b);
        if (b.text("status") == "Occupied") {
            auto it = by_bed.find(b.text("id"));
            bed["news2"] = it == by_bed.end() ? Json(nullptr) : std::move(it->second);
        }
        list.push_back(std::move(bed));
    }
    return list_response(ctx, "beds", std::move(list));
}

// ---- the vital-signs chart ----

Json news2_json(const News2& n) {
    Json missing = Json::array();
    for (News2Parameter p : n.missing) missing.push_back(news2_parameter_field(p));
    return Json{{"score", n.score ? Json(*n.score) : Json(nullptr)},
                {"band", n.band ? Json(news2_band_name(*n.band)) : Json(nullptr)},
                {"missing", std::move(missing)}};
}

// One recording as the LAN writes it: the readings in the body's own form
// ("bp" "120/80", "temp" "37.2°C", "oxygen" true/false) and its NEWS2.
Json vital_signs_json(const Row& row) {
    Json j = Json::object();
    for (const char* key : {"id", "patient_id", "recorded_at", "entered_at", "entered_by", "entered_by_name"})
        j[key] = to_json(row.get(key));
    j["bp"] = row.is_null("systolic") || row.is_null("diastolic")
                  ? Json(nullptr)
                  : Json(row.text("systolic") + "/" + row.text("diastolic"));
    j["pulse"] = to_json(row.get("pulse"));
    j["spo2"] = to_json(row.get("spo2"));
    j["temp"] = row.is_null("temperature")
                    ? Json(nullptr)
                    : Json(json_text(Json(row.real("temperature"))) + "\u00b0" + row.text("temp_unit"));
    j["rr"] = to_json(row.get("rr"));
    j["oxygen"] = row.is_null("oxygen") ? Json(nullptr) : Json(row.integer("oxygen") != 0);
    j["o2_flow"] = to_json(row.get("o2_flow"));
    j["consciousness"] = to_json(row.get("consciousness"));
    j["spo2_scale"] = row.integer("spo2_scale");
    j["migrated"] = row.integer("migrated") != 0;
    j["news2"] = news2_json(news2_of(row));
    return j;
}

ApiResponse post_vitals(Context& ctx, const Call& call) {
    const Json& b = call.body;
    const std::string patient_id(call.id);
    VitalSigns v;
    v.recorded_at = given_text(b, "recorded_at");
    v.vitals = {given_text(b, "bp"), given_whole(b, "pulse"), given_whole(b, "spo2"), given_text(b, "temp"),
                given_whole(b, "rr")};
    if (auto it = b.find("oxygen"); it != b.end() && !it->is_null()) v.oxygen = it->get<bool>();
    if (auto it = b.find("o2_flow"); it != b.end() && !it->is_null()) v.o2_flow = json_real(*it);
    v.consciousness = given_text(b, "consciousness");
    auto r = run_command(ctx, call, [&](CommandContext& cc) -> Outcome<Json> {
        auto done = record_vital_signs(cc, patient_id, v);
        if (!done) return done.refused();
        return vital_signs_json(*cc.db().get_vital_signs_by_id(done.value().id));
    });
    if (!r) return refusal(r.refused());
    return json_response(200, Json{{"success", true}, {"vital_signs", r.value()}});
}

ApiResponse get_vitals(Context& ctx, const Call& call) {
    const auto page = page_of(call.query);
    if (!page) return bad_page();
    const std::string patient_id(call.id);
    auto [found, total, rows] = ctx.store([&](Database& db) {
        Database::ReadTogether together(db);
        const bool exists = db.get_patient_by_id(patient_id).has_value();
        return std::tuple{exists, db.count_vital_signs(patient_id),
                          db.get_vital_signs_page(patient_id, page->offset, static_cast<int>(page->limit))};
    });
    if (!found) return api_failure(404, "Patient not found.");
    Json list = Json::array();
    for (const Row& row : rows) list.push_back(vital_signs_json(row));
    Json body = Json::object();
    body["count"] = list.size();
    body["vital_signs"] = std::move(list);
    body["revision"] = ctx.revision.get();
    ApiResponse r = json_response(200, body);
    r.headers.emplace_back("X-Total-Count", std::to_string(total));
    const std::int64_t next = page->offset + static_cast<std::int64_t>(rows.size());
    if (!rows.empty() && next < total)
        r.headers.emplace_back("Link", "</api/patients/" + form_encode(patient_id) + "/vitals?limit=" +
                                           std::to_string(page->limit) + "&offset=" + std::to_string(next) +
                                           ">; rel=\"next\"");
    return r;
}

ApiResponse get_medications(Context& ctx, const Call& call) {
    const auto page = page_of(call.query);
    if (!page) return bad_page();
    auto [total, rows] = ctx.store([&](Database& db) {
        return std::pair{db.count_medications(""),
                         db.get_medications_page("", static_cast<int>(page->offset), static_cast<int>(page->limit))};
    });
    return page_response(ctx, "/api/medications", "medications", "", *page, total, rows);
}

// The interactive sign-in: the handler has checked the body's credentials as
// it checks a header's; this records the sign-in time, as the desktop does.
ApiResponse post_login(Context& ctx, const Call& call) {
    const OptRow& user = call.account;
    ctx.store([&](Database& db) { db.record_login(*user, call.address); });
    Json account = Json::object();
    account["id"] = to_json(user->get("id"));
    account["username"] = to_json(user->get("username"));
    account["name"] = to_json(user->get("full_name"));
    account["role"] = to_json(user->get("role"));
    account["department"] = to_json(user->get("department"));
    return json_response(200, Json{{"success", true}, {"user", account}, {"message", "Login successful"}});
}

ApiResponse written(Context& ctx, const char* key, const std::string& value) {
    ctx.revision.bump();
    return json_response(200, Json{{"success", true}, {key, value}});
}

ApiResponse post_patient(Context& ctx, const Call& call) {
    const Json& b = call.body;
    NewPatient p;
    p.name = b.at("name").get<std::string>();
    p.mrn = given_text(b, "mrn").value_or("");
    p.age = given_whole(b, "age");
    p.gender = given_text(b, "gender");
    p.phone = given_text(b, "phone").value_or("");
    p.email = given_text(b, "email").value_or("");
    p.blood_group = given_text(b, "blood_group");
    p.allergies = given_text(b, "allergies");
    p.chronic_conditions = given_text(b, "chronic_conditions");
    p.emergency_contact = given_text(b, "emergency_contact").value_or("");
    p.status = given_text(b, "status");
    p.vitals = {given_text(b, "bp"), given_whole(b, "pulse"), given_whole(b, "spo2"), given_text(b, "temp"),
                given_whole(b, "rr")};
    p.notes = given_text(b, "notes").value_or("");
    auto r = run_command(ctx, call, [&](CommandContext& cc) { return register_patient(cc, p); });
    if (!r) return refusal(r.refused());
    return json_response(200, Json{{"success", true}, {"patient_id", r.value()}});
}

// ---- wards and appointments ----

// Names, MRN, specialty and token sent along are not read: the booking takes
// them from the records and the date's next token.
ApiResponse post_appointment(Context& ctx, const Call& call) {
    const Json& b = call.body;
    Booking booking;
    booking.patient_id = b.at("patient_id").get<std::string>();
    booking.doctor_id = b.at("doctor_id").get<std::string>();
    booking.date = b.at("date").get<std::string>();
    booking.time = b.at("time").get<std::string>();
    booking.type = given_text(b, "type");
    booking.status = given_text(b, "status");
    booking.notes = given_text(b, "notes").value_or("");
    auto r = run_command(ctx, call, [&](CommandContext& cc) { return book_appointment(cc, booking); });
    if (!r) return refusal(r.refused());
    return json_response(200, Json{{"success", true}, {"appointment_id", r.value()}});
}

// A patient_name sent along is not read: the bed takes the name the patient's row holds.
ApiResponse post_admit(Context& ctx, const Call& call) {
    const Json& b = call.body;
    auto r = run_command(ctx, call, [&](CommandContext& cc) {
        return admit(cc, b.at("bed_id").get<std::string>(), b.at("patient_id").get<std::string>());
    });
    if (!r) return refusal(r.refused());
    return json_response(200, Json{{"success", true}, {"message", "Patient admitted"}});
}

// The bed alone: a LAN client discharges whoever the bed holds.
ApiResponse post_discharge(Context& ctx, const Call& call) {
    auto r = run_command(ctx, call,
                         [&](CommandContext& cc) { return discharge(cc, call.body.at("bed_id").get<std::string>()); });
    if (!r) return refusal(r.refused());
    return json_response(200, Json{{"success", true}, {"message", "Bed discharged"}});
}

// ---- pharmacy ----

// The recipient is the patient of patient_id, and the name journaled is the one
// on record. A body with only a patient_name (as older tablets send) names no
// patient the rules can check, so it is refused like a missing recipient.
ApiResponse post_dispense(Context& ctx, const Call& call) {
    const Json& b = call.body;
    Dispense d;
    d.med_id = b.at("med_id").get<std::string>();
    d.qty = given_whole(b, "qty").value_or(1);
    d.patient_id = given_text(b, "patient_id").value_or("");
    d.allergy_override = b.value("allergy_override", false);
    auto r = run_command(ctx, call, [&](CommandContext& cc) { return dispense(cc, d); });
    if (!r) return refusal(r.refused());
    return json_response(200, Json{{"success", true}, {"message", r.value()}});
}

// A delivery into a lot, with the names the dispense route uses.
ApiResponse post_restock(Context& ctx, const Call& call) {
    const Json& b = call.body;
    Restock r;
    r.med_id = b.at("med_id").get<std::string>();
    r.lot_number = b.at("lot_number").get<std::string>();
    r.expiry_date = b.at("expiry_date").get<std::string>();
    r.qty = given_whole(b, "qty").value_or(0);
    if (auto it = b.find("unit_cost"); it != b.end() && !it->is_null())
        r.unit_cost = to_cents_clamped(*json_real(*it)).value_or(-1);
    r.supplier = given_text(b, "supplier").value_or("");
    auto done = run_command(ctx, call, [&](CommandContext& cc) { return restock(cc, r); });
    if (!done) return refusal(done.refused());
    return json_response(200, Json{{"success", true},
                                   {"message", "Added " + std::to_string(r.qty) + " units to " + done.value().med_name +
                                                   " (" + lot_line(trim(r.lot_number), trim(r.expiry_date)) + ")."}});
}

ApiResponse post_write_off(Context& ctx, const Call& call) {
    const Json& b = call.body;
    WriteOff w;
    w.lot_id = given_whole(b, "lot_id").value_or(0);
    w.qty = given_whole(b, "qty").value_or(0);
    w.reason = b.at("reason").get<std::string>();
    auto done = run_command(ctx, call, [&](CommandContext& cc) { return write_off(cc, w); });
    if (!done) return refusal(done.refused());
    return json_response(200, Json{{"success", true}, {"message", done.value()}});
}

// Who received a lot: each dispense and sale, oldest first. Reading it is audited.
ApiResponse get_lot_recipients(Context& ctx, const Call& call) {
    const std::string lot = form_decode(call.id, false);
    auto done = run_command(ctx, call, [&](CommandContext& cc) { return lot_recipients(cc, lot); });
    if (!done) return refusal(done.refused());
    Json body = Json::object();
    body["success"] = true;
    body["lot_number"] = lot;
    body["count"] = done.value().size();
    body["recipients"] = to_json(done.value());
    return json_response(200, body);
}

// ---- point of sale ----

// An amount field (checked by the route's Kind::Number) in cents; an absurd
// one stays out of bounds for the command to refuse.
std::optional<Cents> given_cents(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    return to_cents_clamped(*json_real(*it)).value_or(kMaxSaleAmount + 1);
}

// The client says what is sold and how it is paid. Prices, tax, names and the
// receipt number come from the file; amounts the client computed are checked
// against the sale's own, and the reply gives the sale's own.
ApiResponse post_checkout(Context& ctx, const Call& call) {
    const Json& b = call.body;
    Sale sale;
    for (const Json& item : b.at("items"))
        sale.lines.push_back({item.at("med_id").get<std::string>(), item.at("qty").get<std::int64_t>()});
    sale.payment_method = given_text(b, "payment_method").value_or("");
    sale.discount = given_cents(b, "discount").value_or(0);
    sale.tendered = given_cents(b, "tendered").value_or(0);
    sale.patient_id = given_text(b, "patient_id").value_or("");
    if (auto it = b.find("tax_rate"); it != b.end() && !it->is_null()) sale.tax_rate = TaxRate::percent(*json_real(*it));
    sale.subtotal = given_cents(b, "subtotal");
    sale.tax = given_cents(b, "tax");
    sale.total = given_cents(b, "total");
    sale.change = given_cents(b, "change_amount");
    auto r = run_command(ctx, call, [&](CommandContext& cc) { return checkout(cc, sale); });
    if (!r) return refusal(r.refused());
    const CompletedSale& done = r.value();
    Json body = Json::object();
    body["success"] = true;
    body["sale_id"] = done.sale_id;
    body["receipt_number"] = done.receipt_number;
    put_sale_amounts(body, done.totals);
    return json_response(200, body);
}

constexpr Field kLoginFields[] = {{"username", Kind::Text}, {"password", Kind::Text}};
constexpr Field kPatientFields[] = {
    {"name", Kind::Text, Need::Required}, {"mrn", Kind::Scalar},   {"age", Kind::Whole},
    {"gender", Kind::Scalar},  {"phone", Kind::Scalar},  {"email", Kind::Scalar},
    {"blood_group", Kind::Scalar}, {"allergies", Kind::Scalar}, {"chronic_conditions", Kind::Scalar},
    {"emergency_contact", Kind::Scalar}, {"status", Kind::Scalar}, {"bed_id", Kind::Scalar},
    {"admitted_at", Kind::Scalar}, {"bp", Kind::Scalar}, {"pulse", Kind::Whole},
    {"spo2", Kind::Whole}, {"temp", Kind::Scalar}, {"rr", Kind::Whole}, {"notes", Kind::Scalar},
};
constexpr Field kAppointmentFields[] = {
    {"patient_id", Kind::Text, Need::Required}, {"doctor_id", Kind::Text, Need::Required},
    {"date", Kind::Text, Need::Required},       {"time", Kind::Text, Need::Required},
    {"patient_name", Kind::Scalar}, {"doctor_name", Kind::Scalar}, {"mrn", Kind::Scalar},
    {"specialty", Kind::Scalar}, {"token_number", Kind::Scalar}, {"type", Kind::Scalar},
    {"status", Kind::Scalar}, {"notes", Kind::Scalar},
};
constexpr Field kAdmitFields[] = {{"bed_id", Kind::Text, Need::Required},
                                  {"patient_id", Kind::Text, Need::Required},
                                  {"patient_name", Kind::Scalar}};
constexpr Field kDischargeFields[] = {{"bed_id", Kind::Text, Need::Required}};
// The quantity's range is the command's to check, as at the desk.
constexpr Field kDispenseFields[] = {{"med_id", Kind::Text, Need::Required}, {"qty", Kind::Whole},
                                     {"patient_id", Kind::Text}, {"patient_name", Kind::Text},
                                     {"allergy_override", Kind::Flag}};
constexpr Field kRestockFields[] = {{"med_id", Kind::Text, Need::Required},     {"lot_number", Kind::Text, Need::Required},
                                    {"expiry_date", Kind::Text, Need::Required}, {"qty", Kind::Whole, Need::Required},
                                    {"unit_cost", Kind::Number},                 {"supplier", Kind::Text}};
constexpr Field kWriteOffFields[] = {{"lot_id", Kind::Whole, Need::Required},
                                     {"qty", Kind::Whole, Need::Required},
                                     {"reason", Kind::Text, Need::Required}};
// invoice_id, patient_name and cashier_name are still read as texts from older
// clients, but the sale takes its number and names from the file and the account.
constexpr Field kCheckoutFields[] = {
    {"items", Kind::Items, Need::Required}, {"payment_method", Kind::Text},
    {"discount", Kind::Number}, {"tendered", Kind::Number}, {"patient_id", Kind::Text},
    {"tax_rate", Kind::Number}, {"subtotal", Kind::Number}, {"tax", Kind::Number},
    {"total", Kind::Number},    {"change_amount", Kind::Number},
    {"invoice_id", Kind::Text}, {"patient_name", Kind::Text}, {"cashier_name", Kind::Text},
};

constexpr Field kVitalsFields[] = {
    {"recorded_at", Kind::Scalar}, {"bp", Kind::Scalar},  {"pulse", Kind::Whole},  {"spo2", Kind::Whole},
    {"temp", Kind::Scalar},        {"rr", Kind::Whole},   {"oxygen", Kind::Flag}, {"o2_flow", Kind::Number},
    {"consciousness", Kind::Scalar},
};

struct Route {
    std::string_view method;
    std::string_view path;
    std::span<const ViewIndex> modules;  // empty: any role
    std::span<const Field> fields;
    RouteFn run;
};

const Route kRoutes[] = {
    {"GET", "/api/status", {}, {}, get_status},
    {"GET", "/api/sync/revision", {}, {}, get_revision},
    {"GET", "/api/patients", kCharts, {}, get_patients},
    {"GET", "/api/patients/lookup", {}, {}, get_patient_lookup},  // every desk picks a patient
    {"GET", "/api/patients/*", kCharts, {}, get_patient},
    {"GET", "/api/patients/*/vitals", kVitalsChart, {}, get_vitals},
    {"GET", "/api/audit", kAuditTrail, {}, get_audit},
    {"GET", "/api/appointments", kAppointments, {}, get_appointments},
    {"GET", "/api/beds", kBeds, {}, get_beds},
    {"GET", "/api/medications", kMedicationList, {}, get_medications},
    {"GET", "/api/medications/lots/*/recipients", kPharmacy, {}, get_lot_recipients},
    {"POST", "/api/auth/login", {}, kLoginFields, post_login},
    {"POST", "/api/patients", kRegistry, kPatientFields, post_patient},
    {"POST", "/api/patients/*/vitals", kVitalsChart, kVitalsFields, post_vitals},
    {"POST", "/api/appointments", kAppointments, kAppointmentFields, post_appointment},
    {"POST", "/api/beds/admit", kBeds, kAdmitFields, post_admit},
    {"POST", "/api/beds/discharge", kBeds, kDischargeFields, post_discharge},
    {"POST", "/api/medications/dispense", kPharmacy, kDispenseFields, post_dispense},
    {"POST", "/api/medications/restock", kPharmacy, kRestockFields, post_restock},
    {"POST", "/api/medications/lots/write-off", kPharmacy, kWriteOffFields, post_write_off},
    {"POST", "/api/pos/checkout", kPointOfSale, kCheckoutFields, post_checkout},
};

// The route for the path, and the last segment a "/*" route matched (one
// non-empty segment, no further slash).
std::pair<const Route*, std::string_view> find_route(std::string_view method, std::string_view path) {
    for (const Route& r : kRoutes) {
        if (r.method != method) continue;
        if (r.path == path) return {&r, {}};
        // "/prefix/*/suffix": one segment between them.
        if (const auto star = r.path.find("/*/"); star != std::string_view::npos) {
            const std::string_view prefix = r.path.substr(0, star + 1), suffix = r.path.substr(star + 2);
            if (path.size() > prefix.size() + suffix.size() && path.starts_with(prefix) && path.ends_with(suffix)) {
                const std::string_view segment = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
                if (segment.find('/') == std::string_view::npos) return {&r, segment};
            }
            continue;
        }
        if (r.path.ends_with("/*")) {
            const std::string_view prefix = r.path.substr(0, r.path.size() - 1);
            if (path.size() > prefix.size() && path.starts_with(prefix) &&
                path.find('/', prefix.size()) == std::string_view::npos)
                return {&r, path.substr(prefix.size())};
        }
    }
    return {nullptr, {}};
}

}  // namespace

std::vector<LanRoute> lan_routes() {
    std::vector<LanRoute> routes;
    for (const Route& r : kRoutes) routes.push_back({r.method, r.path});
    return routes;
}

ApiResponse api_failure(int status, const std::string& message) {
    return json_response(status, Json{{"success", false}, {"message", message}});
}

ApiResponse body_too_large() { return api_failure(413, "Request body is larger than 1 MiB."); }

std::optional<ApiResponse> refuse_body(const BodyHeaders& headers) {
    if (headers.transfer_encoding) return api_failure(411, "Content-Length required.");
    if (headers.content_encoding) return api_failure(415, "Content-Encoding is not supported.");
    for (const std::string& text : headers.content_lengths) {
        const std::string length = trim(text);
        if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos ||
            length != trim(headers.content_lengths.front()))
            return api_failure(400, "Invalid Content-Length header.");
        // More digits than any allowed length has are too large, however many.
        if (length.size() > 9 || std::stoul(length) > kMaxRequestBody) return body_too_large();
    }
    if (headers.method == "POST" && !is_json_type(headers.content_type)) return not_json();
    return std::nullopt;
}

ApiResponse internal_error() { return api_failure(500, "Internal error"); }

std::string ApiResponse::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (key == name) return value;
    return "";
}

HospitalAPIHandler::HospitalAPIHandler(Database& db, RevisionCounter& revision, std::string host_ip, int port)
    : context_{db, revision, std::move(host_ip), port, {}} {}

void HospitalAPIHandler::set_policy(LanPolicy policy) { context_.policy = std::move(policy); }

namespace {

// Every refusal of LAN credentials reads the same, whatever was wrong with them.
const char* const kInvalidCredentials = "Invalid username or password.";

// What the bed-board page fetches; on a plain listener that takes no
// credentials these still answer, so the page keeps its place on the ward.
bool bed_board_fetch(std::string_view path) { return path == "/api/beds" || path == "/api/sync/revision"; }

ApiResponse use_https(const Context& ctx) {
    return api_failure(426, "Use https://" + ctx.host_ip + ":" + std::to_string(ctx.policy.tls_port));
}

}  // namespace

ApiResponse HospitalAPIHandler::handle(const ApiRequest& req) {
    ApiResponse r = respond(req);
    if (!r.content_type.starts_with("text/html")) add_cors_headers(context_, req.origin, r);
    return r;
}

std::variant<Row, ApiResponse> HospitalAPIHandler::sign_in(const std::string& user, const std::string& password,
                                                          const std::string& address) {
    // No user name at all is a browser's first request before it asks for
    // one; it counts as no failure.
    if (user.empty()) return api_failure(401, kInvalidCredentials);
    // Read as committed, without the store lock: a check on every request
    // must not cut short the commit that the writes in hand are sharing.
    OptRow account = context_.store([&](Database& db) { return db.get_committed_active_account(user); });
    const bool known = account.has_value();
    // The trail keeps a row for each refusal of an account's name. A name
    // that is none is kept only as a keyed hash (it may be a password typed
    // in the wrong field), and one such row per address per lock stands for
    // all the names that address makes up.
    auto record_attempt = [&](const char* action, const std::string& why) {
        const std::string name = known ? user : unknown_name_tag(user);
        context_.store([&](Database& db) { db.record_sign_in_attempt(action, name, address, why); });
    };
    auto held_back = [&](std::int64_t wait) {
        if (known ? throttle_.first_held_back(user, address, wait) : throttle_.first_unknown_name(address))
            record_attempt("sign_in_throttled", too_many_failures_message(wait));
        return too_many_failures(wait);
    };
    // The throttle never learns whether the name is an account's, so its
    // answers are the same for both.
    if (const std::int64_t wait = throttle_.wait_seconds(user, address)) return held_back(wait);
    // A password verified before is no guess: it passes without a derivation
    // and without taking one of the checks that failures are counted against.
    if (account && credentials_.remembered(*account, password)) {
        throttle_.record_success(user, address);
        return std::move(*account);
    }
    // The check is reserved before the key is derived, so guesses sent side
    // by side are checked no more often than guesses sent in turn.
    if (const std::int64_t wait = throttle_.begin_attempt(user, address)) return held_back(wait);
    bool verified = false;
    try {
        // An unknown name costs a derivation too (CredentialCache), so the
        // answer and its time are the same for both.
        verified = credentials_.verify(account, password);
    } catch (...) {
        throttle_.end_attempt(user, address, false);
        throw;
    }
    throttle_.end_attempt(user, address, verified);
    if (!verified) {
        // The audit trail, read on this workstation only, keeps the reason.
        if (known || throttle_.first_unknown_name(address))
            record_attempt("sign_in_failed", known ? "Incorrect password." : "Invalid username or account deactivated.");
        return api_failure(401, kInvalidCredentials);
    }
    return std::move(*account);
}

ApiResponse HospitalAPIHandler::respond(const ApiRequest& req) {
    if (req.method == "OPTIONS") return ApiResponse{};
    const bool is_get = req.method == "GET";
    if (!is_get && req.method != "POST") {
        ApiResponse r;
        r.status = 501;
        return r;
    }
    // GET matches the path without its query string; POST the whole target as it came.
    const std::string_view target = req.target;
    const auto question = is_get ? target.find('?') : std::string_view::npos;
    const std::string_view path = target.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? "" : target.substr(question + 1);
    // A plain listener that must not carry credentials answers none that
    // arrive, and no route beyond the bed board's.
    const bool in_clear = !context_.policy.plain_http && !req.secure;
    if (in_clear && (!req.authorization.empty() || (path.starts_with("/api/") && !bed_board_fetch(path))))
        return use_https(context_);
    try {
        if (is_get && (path == "/" || path == "/index.html")) {
            ApiResponse r;
            r.content_type = "text/html; charset=utf-8";
            const std::string hospital =
                context_.store([](Database& db) { return db.get_setting("hospital_name", "Sarovan Hospital"); });
            r.body = bed_board_page(hospital, context_.host_ip, context_.port);
            return r;
        }
        if (!is_get) {
            if (too_large(req)) return body_too_large();
            if (!is_json_type(req.content_type)) return not_json();
        }

        const bool is_login = !is_get && path == "/api/auth/login";
        OptRow account;
        if (path.starts_with("/api/") && !is_login) {
            // Basic credentials are a sign-in on every request, and failures
            // count as the sign-in's do.
            auto [user, password] = basic_credentials(req.authorization);
            auto checked = sign_in(user, password, req.remote_address);
            if (auto* refused = std::get_if<ApiResponse>(&checked)) {
                // Over a plain listener the browser is not invited to send a password in clear.
                if (refused->status == 401 && !in_clear)
                    refused->headers.emplace_back("WWW-Authenticate", "Basic realm=\"Hospital LAN\", charset=\"UTF-8\"");
                return std::move(*refused);
            }
            account = std::get<Row>(std::move(checked));
        }
        const auto [route, id] = find_route(req.method, path);
        if (!route) return json_response(404, Json{{"error", is_get ? "Endpoint not found" : "Unknown POST endpoint"}});
        if (account && !may_use(account->text("role"), route->modules))
            return api_failure(403, "Access denied for role " + account->text("role") + ".");

        Json body = Json::object();
        if (!is_get) {
            if (auto error = parse_body(req, body)) return api_failure(400, *error);
            if (auto error = check_fields(body, route->fields, "")) return api_failure(400, *error);
        }
        if (is_login) {
            auto text = [&](const char* key) {
                auto it = body.find(key);
                return it == body.end() || !it->is_string() ? std::string() : it->get<std::string>();
            };
            auto checked = sign_in(trim(text("username")), text("password"), req.remote_address);
            if (auto* refused = std::get_if<ApiResponse>(&checked)) return std::move(*refused);
            account = std::get<Row>(std::move(checked));
        }
        return route->run(context_, Call{query, body, req.remote_address, account, id});
    } catch (const std::exception& e) {
        // Whatever the store began for this request was rolled back; the detail
        // stays on this machine.
        std::cerr << "[LAN SERVER ERROR] " << req.method << " " << path << ": " << e.what() << std::endl;
        return internal_error();
    }
}

}  // namespace medivane
