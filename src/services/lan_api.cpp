#include "services/lan_api.h"

#include <openssl/evp.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <span>
#include <string_view>

#include "core/clock.h"
#include "core/modules.h"
#include "core/text.h"
#include "services/basic_credentials.h"
#include "services/bed_board.h"
#include "services/fhir/bundle.h"
#include "services/fhir/routes.h"
#include "services/routes/appointments.h"
#include "services/routes/audit.h"
#include "services/routes/pharmacy.h"
#include "services/routes/registry.h"
#include "services/routes/sales.h"
#include "services/routes/wards.h"

namespace medivane {

using namespace routes;

namespace {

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
// Encounters are outpatient visits and admissions.
constexpr ViewIndex kEncounters[] = {kAppointmentsView, kBedManagementView};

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

// The media type of a Content-Type header, without its parameters.
bool is_json_type(std::string_view content_type) {
    return lower(trim(content_type.substr(0, content_type.find(';')))) == "application/json";
}

ApiResponse not_json() { return api_failure(415, "Content-Type must be application/json."); }

// A user name locked out (LanSignInThrottle).
ApiResponse too_many_failures(std::int64_t seconds) {
    ApiResponse r = api_failure(429, too_many_failures_message(seconds));
    r.headers.emplace_back("Retry-After", std::to_string(seconds));
    return r;
}

// ---- request bodies ----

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

// ---- routes ----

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

constexpr Field kLoginFields[] = {{"username", Kind::Text}, {"password", Kind::Text}};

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
    // FHIR R4, read only; each resource takes the roles of the JSON route that shows its data.
    {"GET", "/fhir/metadata", {}, {}, fhir_metadata},
    {"GET", "/fhir/Patient", kCharts, {}, fhir_search_patient},
    {"GET", "/fhir/Patient/*", kCharts, {}, fhir_read_patient},
    {"GET", "/fhir/Observation", kVitalsChart, {}, fhir_search_observation},
    {"GET", "/fhir/Observation/*", kVitalsChart, {}, fhir_read_observation},
    {"GET", "/fhir/AllergyIntolerance", kCharts, {}, fhir_search_allergy},
    {"GET", "/fhir/AllergyIntolerance/*", kCharts, {}, fhir_read_allergy},
    {"GET", "/fhir/Condition", kCharts, {}, fhir_search_condition},
    {"GET", "/fhir/Condition/*", kCharts, {}, fhir_read_condition},
    {"GET", "/fhir/MedicationRequest", kCharts, {}, fhir_search_medication_request},
    {"GET", "/fhir/MedicationRequest/*", kCharts, {}, fhir_read_medication_request},
    {"GET", "/fhir/MedicationDispense", kPharmacy, {}, fhir_search_medication_dispense},
    {"GET", "/fhir/MedicationDispense/*", kPharmacy, {}, fhir_read_medication_dispense},
    {"GET", "/fhir/Practitioner", {}, {}, fhir_search_practitioner},
    {"GET", "/fhir/Practitioner/*", {}, {}, fhir_read_practitioner},
    {"GET", "/fhir/Encounter", kEncounters, {}, fhir_search_encounter},
    {"GET", "/fhir/Encounter/*", kEncounters, {}, fhir_read_encounter},
    {"GET", "/fhir/Location", kBeds, {}, fhir_search_location},
    {"GET", "/fhir/Location/*", kBeds, {}, fhir_read_location},
    {"GET", "/fhir/Appointment", kAppointments, {}, fhir_search_appointment},
    {"GET", "/fhir/Appointment/*", kAppointments, {}, fhir_read_appointment},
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
    if (headers.method == "POST" && !is_json_type(headers.content_type) && !headers.target.starts_with("/fhir/"))
        return not_json();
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

namespace {

bool is_fhir_path(std::string_view target) {
    return target == "/fhir" || target.starts_with("/fhir/") || target.starts_with("/fhir?");
}

}  // namespace

ApiResponse HospitalAPIHandler::handle(const ApiRequest& req) {
    ApiResponse r = respond(req);
    // FHIR clients read every refusal as an OperationOutcome.
    if (is_fhir_path(req.target) && r.status >= 400 && r.content_type != fhir::kFhirContentType) r = fhir_refusal(r);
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
    const bool fhir = is_fhir_path(req.target);
    if (fhir && !is_get) {
        ApiResponse r = fhir::outcome_response(405, "not-supported", "The FHIR API is read only.");
        r.headers.emplace_back("Allow", "GET");
        return r;
    }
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
    if (in_clear && (!req.authorization.empty() || fhir || (path.starts_with("/api/") && !bed_board_fetch(path))))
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
        if ((path.starts_with("/api/") && !is_login) || (fhir && path != "/fhir/metadata")) {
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

        if (fhir)
            if (auto refused = fhir_refuse_format(req.accept, query)) return std::move(*refused);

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
        return route->run(context_, Call{query, body, req.remote_address, account, id, &req});
    } catch (const std::exception& e) {
        // Whatever the store began for this request was rolled back; the detail
        // stays on this machine.
        std::cerr << "[LAN SERVER ERROR] " << req.method << " " << path << ": " << e.what() << std::endl;
        return internal_error();
    }
}

}  // namespace medivane
