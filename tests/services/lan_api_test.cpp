/*
 * Tests the LAN API by giving requests straight to the handler and comparing status, headers and
 * often the exact body text. Tests of writes then look at the store, the outbox rows and the
 * revision counter, which starts at 1 and moves with successful writes through the handler, not
 * with rows seeded through store(). The sign-in throttle keeps state between requests, so tests
 * that depend on its timing fix the clock and move it by hand, and some call restart() to begin
 * with a fresh throttle. Client addresses are plain request fields, which lets one test play many
 * machines.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <latch>
#include <set>
#include <thread>

#include "core/clock.h"
#include "core/modules.h"
#include "lan_fixture.h"

using namespace medivane;
using namespace medivane::testing;

namespace {

// Every refusal of LAN credentials, whatever was wrong with them.
const char* const kRefused = "Invalid username or password.";

// Gives the first staff account with the role. The retired one is passed over because it cannot
// sign in and would turn an expected 200 or 403 into a 401. An unknown role gives an empty name.
std::string user_for(const std::string& role) {
    if (role == "ADMIN") return "admin";
    for (const Account& a : kStaff)
        if (a.role == role && std::string(a.username) != "retired") return a.username;
    return "";
}

std::string failure_body(const std::string& message) {
    return "{\"success\": false, \"message\": \"" + message + "\"}";
}

}  // namespace

// Adds the medication and sale that the dispensing and checkout tests share.
class LanApiTest : public LanApi {
protected:
    // Imports one medication and gives its id. It reads row 0 of the list, so it suits tests in
    // which this is the only medication.
    std::string medication_with_stock(int stock) {
        const auto imported =
            import_rows(store(), {{{"code", "AMX-500"}, {"name", "Amoxicillin"}, {"stock", std::to_string(stock)},
                                   {"price", "2.50"}}});
        EXPECT_TRUE(imported.ok()) << imported.message();
        return store().get_medications().at(0).text("id");
    }
    // A sale of one unit, paid in cash.
    static Json sale_of(const std::string& med_id) {
        // The 100 tendered is well above the 2.50 price of the one unit, so payment is not what a
        // refused sale fails on.
        return Json{{"items", {{{"med_id", med_id}, {"qty", 1}}}}, {"payment_method", "Cash"}, {"tendered", 100}};
    }
};

// Takes each route through its refusals first and then one call that must succeed. The refusals
// must leave nothing behind, which the revision check at the end confirms.
TEST_F(LanApiTest, RoutesAnswerByCredentialsAndRole) {
    struct Case {
        const char* method;
        const char* target;
        const char* allowed;
        const char* refused;  // nullptr: every role may use the route
        // A function and not a value, because some bodies first seed the store. It runs only for
        // the call that should succeed, after the refusals.
        std::function<Json()> body;
    };
    const auto none = [] { return Json::object(); };
    // The order matters: the discharge names bed-icu-ICU-1, which the admit case before it creates
    // and fills.
    const Case cases[] = {
        {"GET", "/api/status", "BILLING_CLERK", nullptr, none},
        {"GET", "/api/sync/revision", "PHARMACIST", nullptr, none},
        {"GET", "/api/patients", "NURSE", "BILLING_CLERK", none},
        {"GET", "/api/patients/lookup?q=a", "BILLING_CLERK", nullptr, none},
        {"GET", "/api/appointments", "NURSE", "PHARMACIST", none},
        {"GET", "/api/beds", "DOCTOR", "BILLING_CLERK", none},
        {"GET", "/api/medications", "BILLING_CLERK", "NURSE", none},
        {"POST", "/api/patients", "NURSE", "PHARMACIST", [] { return Json{{"name", "Asha Verma"}}; }},
        {"POST", "/api/appointments", "DOCTOR", "BILLING_CLERK",
         [this] {
             // The appointment names its doctor by id, so that row has to exist first.
             exec("INSERT INTO doctors (id, name, specialty, department) VALUES ('doc-1', 'Dr. Rao', 'ENT', 'ENT')");
             const std::string patient = store().add_patient(patient_record({{"name", "Asha"}})).text;
             return Json{{"patient_id", patient}, {"doctor_id", "doc-1"}, {"date", "2026-10-02"}, {"time", "09:00 AM"}};
         }},
        {"POST", "/api/beds/admit", "NURSE", "PHARMACIST",
         [this] {
             auto [bed, patient] = bed_and_patient("ICU 1", "Ravi");
             return Json{{"bed_id", bed}, {"patient_id", patient}, {"patient_name", "Ravi"}};
         }},
        {"POST", "/api/beds/discharge", "DOCTOR", "BILLING_CLERK", [] { return Json{{"bed_id", "bed-icu-ICU-1"}}; }},
        {"POST", "/api/medications/dispense", "PHARMACIST", "DOCTOR",
         [this] {
             const std::string patient = store().add_patient(patient_record({{"name", "Ravi"}})).text;
             return Json{{"med_id", medication_with_stock(5)}, {"qty", 2}, {"patient_id", patient}};
         }},
        {"POST", "/api/pos/checkout", "BILLING_CLERK", "NURSE", [this] { return sale_of(medication_with_stock(5)); }},
        {"POST", "/api/pos/checkout", "ADMIN", nullptr, [this] { return sale_of(medication_with_stock(5)); }},
    };
    clock::FixedClock fixed(kFixedMs);
    // Counts the POST cases that went through. There are seven, so the counter must end at 1 + 7 =
    // 8, although several bodies also add rows directly through store().
    int writes = 0;
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = std::string(c.method) + " " + c.target;
        // Each case from an address of its own and after the throttle has
        // forgotten the last: the retired account never signs in, so its
        // failures would add up to a lock-out over the cases
        // (RepeatedFailures... is about that).
        fixed.advance(LanSignInThrottle::kPerName.forget_after_ms + 1);
        const std::string address = "10.1.0." + std::to_string(++n);
        // Sends one request as the case's method. Only a POST carries the body, with a
        // Content-Length that matches it and a JSON content type, so neither of those can be the
        // reason for a refusal.
        auto call = [&](const std::string& auth, const Json& body) {
            const std::string text = json_text(body);
            return std::string(c.method) == "GET"
                       ? handle({"GET", c.target, auth, std::nullopt, "", address})
                       : handle({"POST", c.target, auth, std::to_string(text.size()), text, address, "application/json"});
        };
        struct Refusal { std::string auth; int status; std::string message; };
        // No credentials, a wrong password and a retired account with its right password must be
        // told apart by nobody: all three get the same status and text.
        std::vector<Refusal> refusals = {
            {"", 401, kRefused},
            {basic(user_for(c.allowed), "not-the-password"), 401, kRefused},
            {basic("retired"), 401, kRefused},
        };
        // Here the credentials are right and only the role is wrong, so the answer is 403 and
        // names the role.
        if (c.refused)
            refusals.push_back({basic(user_for(c.refused)), 403, std::string("Access denied for role ") + c.refused + "."});
        // The refused POSTs carry an empty object. That they get 401 or 403 and not 400 shows that
        // credentials and role are judged before the fields.
        for (const Refusal& r : refusals) {
            ApiResponse res = call(r.auth, Json::object());
            EXPECT_EQ(res.status, r.status) << name << " as " << r.auth;
            EXPECT_EQ(res.body, failure_body(r.message)) << name;
            // The challenge header belongs to 401 alone; a 403 must not make a browser ask for
            // another password.
            EXPECT_EQ(res.header("WWW-Authenticate").empty(), r.status != 401) << name;
        }
        ApiResponse ok = call(basic(user_for(c.allowed)), c.body());
        EXPECT_EQ(ok.status, 200) << name << ": " << ok.body;
        if (std::string(c.method) == "POST") ++writes;
    }
    // Only the successful writes moved the counter.
    EXPECT_EQ(revision().get(), 1 + writes);
}

// Derives the expected answer from role_may_open, so the API and the workstation's modules cannot
// drift apart: a role may use a route when it may open at least one of the route's modules.
TEST_F(LanApiTest, EachRouteTakesTheRolesOfItsModules) {
    struct Case { const char* method; const char* target; std::vector<ViewIndex> modules; } cases[] = {
        {"GET", "/api/patients", {kPatientRegistryView, kEHRView}},
        {"GET", "/api/appointments", {kAppointmentsView}},
        {"GET", "/api/beds", {kBedManagementView}},
        {"GET", "/api/medications", {kPharmacyView, kPOSView, kEHRView}},
        {"POST", "/api/patients", {kPatientRegistryView}},
        {"POST", "/api/appointments", {kAppointmentsView}},
        {"POST", "/api/beds/admit", {kBedManagementView}},
        {"POST", "/api/beds/discharge", {kBedManagementView}},
        {"POST", "/api/medications/dispense", {kPharmacyView}},
        {"POST", "/api/pos/checkout", {kPOSView}},
    };
    for (const Case& c : cases) {
        for (const char* role : {"ADMIN", "DOCTOR", "NURSE", "PHARMACIST", "BILLING_CLERK"}) {
            // Starts at false and is raised by any module. For GET /api/patients, either the
            // registry or the EHR view is enough.
            bool may = false;
            for (ViewIndex m : c.modules) may = may || role_may_open(role, m);
            // An empty body: a refused role gets 403 before the body is looked at.
            ApiResponse res = std::string(c.method) == "GET" ? get(c.target, basic(user_for(role)))
                                                             : post(c.target, basic(user_for(role)), std::string());
            // Only 403 or not is compared, because an allowed role still gets another refusal for
            // the empty POST body.
            EXPECT_EQ(res.status != 403, may) << c.method << " " << c.target << " as " << role << ": " << res.body;
        }
    }
}

TEST_F(LanApiTest, EveryRouteAnswersEveryRoleAsTheTableSays) {
    // The answer of every route of the handler to every role, one row per
    // route. GETs run; POSTs carry an empty object, which a route that runs
    // refuses for its missing fields (400) and the sign-in takes as the
    // role's own credentials. 403: the role may not use the route.
    const char* const roles[] = {"ADMIN", "DOCTOR", "NURSE", "PHARMACIST", "BILLING_CLERK"};
    // The five statuses stand in the order of roles above; index i is used for both.
    struct Expected { const char* method; const char* path; std::array<int, 5> status; };
    // Compared with lan_routes() in both directions: a route without a row fails, and so does a
    // row without a route. A new route therefore needs a new row here.
    const Expected table[] = {
        //                                           ADMIN DOCTOR NURSE PHARM BILLING
        {"GET", "/api/status",                       {200, 200, 200, 200, 200}},
        {"GET", "/api/sync/revision",                {200, 200, 200, 200, 200}},
        {"GET", "/api/patients",                     {200, 200, 200, 403, 403}},
        {"GET", "/api/patients/lookup",              {200, 200, 200, 200, 200}},
        {"GET", "/api/patients/*",                   {200, 200, 200, 403, 403}},
        {"GET", "/api/patients/*/vitals",            {200, 200, 200, 403, 403}},
        {"GET", "/api/audit",                        {200, 403, 403, 403, 403}},
        {"GET", "/api/appointments",                 {200, 200, 200, 403, 403}},
        {"GET", "/api/beds",                         {200, 200, 200, 403, 403}},
        {"GET", "/api/medications",                  {200, 200, 403, 200, 200}},
        {"GET", "/api/medications/lots/*/recipients", {200, 403, 403, 200, 403}},
        {"POST", "/api/auth/login",                  {200, 200, 200, 200, 200}},
        {"POST", "/api/patients",                    {400, 400, 400, 403, 403}},
        {"POST", "/api/patients/*/vitals",           {400, 400, 400, 403, 403}},
        {"POST", "/api/appointments",                {400, 400, 400, 403, 403}},
        {"POST", "/api/beds/admit",                  {400, 400, 400, 403, 403}},
        {"POST", "/api/beds/discharge",              {400, 400, 400, 403, 403}},
        {"POST", "/api/medications/dispense",        {400, 403, 403, 400, 403}},
        {"POST", "/api/medications/restock",         {400, 403, 403, 400, 403}},
        {"POST", "/api/medications/lots/write-off",  {400, 403, 403, 400, 403}},
        {"POST", "/api/pos/checkout",                {400, 403, 403, 400, 400}},
        {"GET", "/fhir/metadata",                    {200, 200, 200, 200, 200}},
        {"GET", "/fhir/Patient",                     {200, 200, 200, 403, 403}},
        {"GET", "/fhir/Patient/*",                   {200, 200, 200, 403, 403}},
        {"GET", "/fhir/Observation",                 {200, 200, 200, 403, 403}},
        {"GET", "/fhir/Observation/*",               {404, 404, 404, 403, 403}},
        {"GET", "/fhir/AllergyIntolerance",          {400, 400, 400, 403, 403}},  // names no patient
        {"GET", "/fhir/AllergyIntolerance/*",        {404, 404, 404, 403, 403}},
        {"GET", "/fhir/Condition",                   {400, 400, 400, 403, 403}},
        {"GET", "/fhir/Condition/*",                 {404, 404, 404, 403, 403}},
        {"GET", "/fhir/MedicationRequest",           {200, 200, 200, 403, 403}},
        {"GET", "/fhir/MedicationRequest/*",         {404, 404, 404, 403, 403}},
        {"GET", "/fhir/MedicationDispense",          {200, 403, 403, 200, 403}},
        {"GET", "/fhir/MedicationDispense/*",        {404, 403, 403, 404, 403}},
        {"GET", "/fhir/Practitioner",                {200, 200, 200, 200, 200}},
        {"GET", "/fhir/Practitioner/*",              {404, 404, 404, 404, 404}},
        {"GET", "/fhir/Encounter",                   {200, 200, 200, 403, 403}},
        {"GET", "/fhir/Encounter/*",                 {404, 404, 404, 403, 403}},
        {"GET", "/fhir/Location",                    {200, 200, 200, 403, 403}},
        {"GET", "/fhir/Location/*",                  {404, 404, 404, 403, 403}},
        {"GET", "/fhir/Appointment",                 {200, 200, 200, 403, 403}},
        {"GET", "/fhir/Appointment/*",               {404, 404, 404, 403, 403}},
    };
    const std::string patient = store().add_patient(patient_record({{"name", "Rosa"}})).text;
    std::set<std::string> answered;
    for (const LanRoute& route : lan_routes()) {
        const std::string name = std::string(route.method) + " " + std::string(route.path);
        const auto row = std::find_if(std::begin(table), std::end(table), [&](const Expected& r) {
            return route.method == r.method && route.path == r.path;
        });
        // Reported without ending the test, so the remaining routes are still checked.
        if (row == std::end(table)) {
            ADD_FAILURE() << name << " has no row in the table: write down what each role gets";
            continue;
        }
        answered.insert(name);
        std::string target(route.path);
        if (const auto star = target.find('*'); star != std::string::npos) target.replace(star, 1, patient);
        for (std::size_t i = 0; i < std::size(roles); ++i) {
            const std::string user = user_for(roles[i]);
            // The sign-in judges the body, so it gets the role's own name and password; the other
            // POST routes get an empty object.
            const std::string body = route.path == "/api/auth/login"
                                         ? json_text(Json{{"username", user}, {"password", password_of(user)}})
                                         : "{}";
            const ApiResponse r = route.method == "GET" ? get(target, basic(user)) : post(target, basic(user), body);
            EXPECT_EQ(r.status, row->status[i]) << name << " as " << roles[i] << ": " << r.body;
        }
    }
    // The other direction: a row whose route was removed or renamed was not put into answered.
    for (const Expected& r : table)
        EXPECT_TRUE(answered.contains(std::string(r.method) + " " + r.path)) << r.method << " " << r.path << " is no route";
}

// Compares the whole status body as text, so key order, number format and escaping are covered as
// well as the values.
TEST_F(LanApiTest, StatusReportsServerAndMetrics) {
    clock::FixedClock fixed(kFixedMs);
    store().set_setting("hospital_name", "Sarovan Général");
    bed_and_patient("ICU 1", "Ravi");
    store().add_bed(bed_record({{"ward", "ICU"}, {"number", "ICU 2"}}));
    store().add_bed(bed_record({{"ward", "ICU"}, {"number", "ICU 3"}}));
    // Admitted through the handler, so the revision in the answer is 2. The three beds and the
    // patient were added through store() and do not count.
    ASSERT_EQ(post("/api/beds/admit", basic("nina"),
                   Json{{"bed_id", "bed-icu-ICU-1"}, {"patient_id", store().get_patients().at(0).text("id")},
                        {"patient_name", "Ravi"}})
                  .status,
              200);
    // Read from the table and not written as a number, since the setup above queues rows of its
    // own.
    const std::int64_t pending = count("SELECT COUNT(*) FROM sync_outbox WHERE status = 'Pending'");  // audit rows too
    ApiResponse res = get("/api/status", basic("bill"));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "{\"status\": \"ONLINE\", \"hospital\": \"Sarovan G\\u00e9n\\u00e9ral\", "
                        "\"local_ip\": \"192.168.1.20\", \"port\": 8080, \"revision\": 2, \"server_time\": \"" +
                            clock::moment_text_at(kFixedMs) +
                            "\", \"metrics\": {\"total_patients\": 1, \"occupied_beds\": 1, \"total_beds\": 3, "
                            "\"occupancy_rate\": 33.3, \"today_appointments\": 0, \"low_stock_count\": 0, "
                            "\"total_revenue\": 0, \"pending_sync\": " +
                            std::to_string(pending) + "}}");
    EXPECT_EQ(res.content_type, "application/json; charset=utf-8");
    // No page's origin, no cross-site headers (CrossSite... covers the origins).
    EXPECT_EQ(res.header("Access-Control-Allow-Origin"), "");
    // Sent even though this request named no origin.
    EXPECT_EQ(res.header("Vary"), "Origin");
}

// For roles that do not see billing the key is left out altogether, not sent as 0, which would
// read as a day without takings.
TEST_F(LanApiTest, StatusShowsTheTakingsOnlyToRolesThatSeeBilling) {
    struct Case { const char* user; bool sees; } cases[] = {
        {"admin", true}, {"bill", true}, {"dr.rao", false}, {"nina", false}, {"phil", false},
    };
    for (const Case& c : cases) {
        const ApiResponse res = get("/api/status", basic(c.user));
        ASSERT_EQ(res.status, 200) << c.user;
        const Json metrics = Json::parse(res.body).at("metrics");
        EXPECT_EQ(metrics.contains("total_revenue"), c.sees) << c.user;
        // The other metrics stay: the body is reduced by one key, not refused.
        EXPECT_TRUE(metrics.contains("total_patients")) << c.user;
    }
}

TEST_F(LanApiTest, RevisionStartsAtOneAndCarriesTheTimeOfTheLatestWrite) {
    clock::FixedClock fixed(kFixedMs);
    // Restarted after the clock is fixed, so that the starting time of the counter is exactly
    // kFixedMs.
    restart();
    const std::string started = clock::moment_text_at(kFixedMs);
    EXPECT_EQ(get("/api/sync/revision", basic("nina")).body,
              "{\"revision\": 1, \"timestamp\": \"" + started + "\"}");

    // The time moves on 90 s before the refused write, so a timestamp that followed it by mistake
    // would show.
    fixed.advance(90 * 1000);
    post("/api/beds/discharge", basic("nina"), Json{{"bed_id", "bed-none"}});  // refused: no change
    EXPECT_EQ(get("/api/sync/revision", basic("nina")).body,
              "{\"revision\": 1, \"timestamp\": \"" + started + "\"}");

    // This write goes through: number and time change together, to 2 and to the moment of the
    // write.
    ASSERT_EQ(post("/api/patients", basic("nina"), Json{{"name", "Asha"}}).status, 200);
    EXPECT_EQ(get("/api/sync/revision", basic("nina")).body,
              "{\"revision\": 2, \"timestamp\": \"" + clock::moment_text_at(kFixedMs + 90 * 1000) + "\"}");
}

// The exact text pins how stored values reach JSON: flags as 0 and 1, not false and true, the rate
// as 150.0 with its decimal, and empty columns as null.
TEST_F(LanApiTest, ListsKeepStoreKindsAndColumnOrder) {
    store().add_bed(
        bed_record({{"ward", "ICU"}, {"number", "ICU 1"}, {"type", "Standard"}, {"daily_rate", 150.0}, {"oxygen", true}}));
    // The id is readable from ward and number: ICU and ICU 1 give bed-icu-ICU-1, which other tests
    // here write out by hand.
    EXPECT_EQ(get("/api/beds", basic("dr.rao")).body,
              "{\"count\": 1, \"beds\": [{\"id\": \"bed-icu-ICU-1\", \"ward\": \"ICU\", \"number\": \"ICU 1\", "
              "\"type\": \"Standard\", \"status\": \"Available\", \"patient_id\": null, \"patient_name\": null, "
              "\"ventilator\": 0, \"oxygen\": 1, \"daily_rate\": 150.0, \"admitted_date\": null}], \"revision\": 1}");
}

TEST_F(LanApiTest, LoginAnswersWithTheAccountOrTheRefusal) {
    // The spaces around the name are trimmed, and the answer carries the name as stored.
    ApiResponse ok = post("/api/auth/login", "", Json{{"username", " nina "}, {"password", "pw-nina"}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "{\"success\": true, \"user\": {\"id\": \"" + user_id("nina") +
                           "\", \"username\": \"nina\", \"name\": \"nina\", \"role\": \"NURSE\", "
                           "\"department\": \"General\"}, \"message\": \"Login successful\"}");

    // A wrong password, a retired account with its right password and an empty body get one and
    // the same refusal. Only a name of the wrong type gets a 400 that says what is wrong.
    struct Case { Json body; int status; std::string body_text; } cases[] = {
        {Json{{"username", "nina"}, {"password", "wrong"}}, 401, failure_body(kRefused)},
        {Json{{"username", "retired"}, {"password", "pw-retired"}}, 401, failure_body(kRefused)},
        {Json::object(), 401, failure_body(kRefused)},
        {Json{{"username", 7}}, 400, failure_body("Field 'username' must be a text.")},
    };
    for (const Case& c : cases) {
        // Each request also carries nina's valid Basic header. That it fails all the same shows
        // that the sign-in judges the body alone.
        ApiResponse res = post("/api/auth/login", basic("nina"), c.body);
        EXPECT_EQ(res.status, c.status) << c.body;
        EXPECT_EQ(res.body, c.body_text);
        // A failed sign-in is not a challenge: a browser must not prompt for it.
        EXPECT_EQ(res.header("WWW-Authenticate"), "");
    }
}

// Walks one name at one address through the throttle: five failures lock it for 5 s, a further
// failure doubles that to 10 s, and a success sets the count back.
TEST_F(LanApiTest, RepeatedFailuresFromOneAddressAreAnsweredTooManyRequests) {
    clock::FixedClock fixed(kFixedMs);
    auto from = [this](const std::string& address, const std::string& auth) {
        return handle({"GET", "/api/beds", auth, std::nullopt, "", address});
    };
    // Signs in through the login route with no Authorization header, so the attempt is counted
    // from the body's user name.
    auto login = [this](const std::string& address, const std::string& password) {
        const std::string body = json_text(Json{{"username", "nina"}, {"password", password}});
        return handle({"POST", "/api/auth/login", "", std::to_string(body.size()), body, address, "application/json"});
    };
    // Basic credentials and the login route count together.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(from("10.0.0.7", basic("nina", "guess")).status, 401);
    // Failures four and five. The fifth sets the lock but is itself still answered 401; the lock
    // shows from the next request on.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(login("10.0.0.7", "guess").status, 401);
    // Both requests carry the right password. A lock refuses them too, on either way in, and says
    // how long to wait in the header and in the message.
    for (const ApiResponse& locked : {from("10.0.0.7", basic("nina")), login("10.0.0.7", "pw-nina")}) {
        EXPECT_EQ(locked.status, 429);
        EXPECT_EQ(locked.header("Retry-After"), "5");
        EXPECT_EQ(locked.body, failure_body("Too many failed attempts. Try again in 5 s."));
    }
    // The ward tablet next door is not locked out, nor is another account.
    EXPECT_EQ(from("10.0.0.8", basic("nina")).status, 200);
    // The same address with another name: five failures lock the pair of name and address, not the
    // whole address.
    EXPECT_EQ(from("10.0.0.7", basic("dr.rao")).status, 200);
    // A failure after the lock doubles it.
    fixed.advance(5000);
    // The lock has just run out, so this password is checked again and gets a 401, not a 429. That
    // failure starts the longer lock.
    EXPECT_EQ(login("10.0.0.7", "guess").status, 401);
    EXPECT_EQ(from("10.0.0.7", basic("nina")).header("Retry-After"), "10");
    fixed.advance(10000);
    EXPECT_EQ(from("10.0.0.7", basic("nina")).status, 200);
    // That success cleared the count.
    EXPECT_EQ(login("10.0.0.7", "guess").status, 401);
    // Had the earlier failures still counted, the failure just before would have locked the name
    // again and this would be a 429.
    EXPECT_EQ(login("10.0.0.7", "pw-nina").status, 200);
}

// Credentials sent with each API request are checked without touching last_login; only the sign-in
// route records it.
TEST_F(LanApiTest, ApiChecksLeaveTheSignInTimeToTheSignIn) {
    auto last_login = [this](const std::string& name) {
        for (const Row& u : store().get_users())
            if (u.text("username") == name) return u.text("last_login");
        // A marker for a name that is not in the list, so a lost account cannot pass for one that
        // has not signed in.
        return std::string("?");
    };
    ASSERT_EQ(get("/api/beds", basic("nina")).status, 200);
    // Asked twice, so that a request with credentials already accepted once is covered as well as
    // the first check.
    ASSERT_EQ(get("/api/beds", basic("nina")).status, 200);
    EXPECT_EQ(last_login("nina"), "");
    ASSERT_EQ(post("/api/auth/login", "", Json{{"username", "nina"}, {"password", "pw-nina"}}).status, 200);
    EXPECT_NE(last_login("nina"), "");
}

// The handler remembers credentials it has accepted. The changes here are made directly in the
// store, so the handler has to notice them itself on the next request.
TEST_F(LanApiTest, ChangedAccountsAreRefusedOnTheNextRequest) {
    ASSERT_EQ(get("/api/beds", basic("nina")).status, 200);  // now remembered

    // After the reset the remembered password must fail and the new one must work at once, without
    // a restart.
    ASSERT_TRUE(store().reset_user_password(user_id("nina"), password_record("new-pw")).ok);
    ApiResponse old_password = get("/api/beds", basic("nina"));
    EXPECT_EQ(old_password.status, 401);
    EXPECT_EQ(old_password.body, failure_body(kRefused));
    EXPECT_EQ(get("/api/beds", basic("nina", "new-pw")).status, 200);

    // Here the password stays right and only the account is switched off and on. The refusal is
    // the common one and does not say that the account is inactive.
    store().update_user_status(user_id("nina"), false);
    EXPECT_EQ(get("/api/beds", basic("nina", "new-pw")).body, failure_body(kRefused));
    store().update_user_status(user_id("nina"), true);
    EXPECT_EQ(get("/api/beds", basic("nina", "new-pw")).status, 200);
}

// One account, nina, in every row, so that only the form of the header decides. Rows with
// substr(6) cut off "Basic " to put another scheme word before the same encoded text.
TEST_F(LanApiTest, CredentialHeaderForms) {
    struct Case { std::string header; int status; } cases[] = {
        {basic("nina"), 200},
        {"basic " + basic("nina").substr(6), 200},        // the scheme is case-insensitive
        {basic(" nina ", "pw-nina"), 200},                 // the user name is trimmed, as at sign-in
        {basic("nina", "pw-nina "), 401},                  // the password never is
        {basic("nina", "pw:nina"), 401},                   // only the first colon splits
        {"Bearer " + basic("nina").substr(6), 401},
        {"Basic not*base64", 401},
        {"Basic bmluYQ==", 401},                           // "nina" without a colon
        {"Basic", 401},
    };
    for (const Case& c : cases) EXPECT_EQ(get("/api/beds", c.header).status, c.status) << c.header;
}

// GET routes are matched by path and POST routes by the whole target, so a query after a POST path
// makes it an unknown endpoint.
TEST_F(LanApiTest, GetIgnoresTheQueryStringPostMatchesTheWholeTarget) {
    store().add_bed(bed_record({{"ward", "ICU"}, {"number", "ICU 1"}}));
    // The bed list reads neither parameter, so both bodies must be equal, including count and
    // revision.
    EXPECT_EQ(get("/api/beds?ward=ICU&x=1", basic("nina")).body, get("/api/beds", basic("nina")).body);
    EXPECT_EQ(get("/?refresh=1").content_type, "text/html; charset=utf-8");

    // Answered 404 before anything is carried out, as the unchanged revision below shows.
    ApiResponse with_query = post("/api/beds/discharge?now=1", basic("nina"), Json{{"bed_id", "bed-icu-ICU-1"}});
    EXPECT_EQ(with_query.status, 404);
    EXPECT_EQ(with_query.body, "{\"error\": \"Unknown POST endpoint\"}");
    EXPECT_EQ(revision().get(), 1);
    // The sign-in is open only at its exact target.
    EXPECT_EQ(post("/api/auth/login?x=1", "", Json::object()).status, 401);
}

// Unknown paths under /api/ ask for credentials first, so without them the answer is 401 and does
// not tell whether the endpoint exists. Unknown paths elsewhere get a 404 right away. PUT, HEAD
// and DELETE get 501 with an empty body, with or without credentials.
TEST_F(LanApiTest, UnknownPathsAndOtherMethods) {
    struct Case { std::string method, target, auth; int status; std::string body; } cases[] = {
        {"GET", "/api/nothing", basic("nina"), 404, "{\"error\": \"Endpoint not found\"}"},
        {"GET", "/api/nothing", "", 401, failure_body(kRefused)},
        {"GET", "/favicon.ico", "", 404, "{\"error\": \"Endpoint not found\"}"},
        {"POST", "/api/nothing", basic("nina"), 404, "{\"error\": \"Unknown POST endpoint\"}"},
        {"POST", "/upload", "", 404, "{\"error\": \"Unknown POST endpoint\"}"},
        {"PUT", "/api/patients", basic("nina"), 501, ""},
        {"HEAD", "/api/beds", basic("nina"), 501, ""},
        {"DELETE", "/api/beds", "", 501, ""},
    };
    for (const Case& c : cases) {
        // Each request says its body is JSON, since a POST without that would be refused for its
        // type before its path mattered.
        ApiResponse res = handle({c.method, c.target, c.auth, std::nullopt, "", "", "application/json"});
        EXPECT_EQ(res.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(res.body, c.body) << c.method << " " << c.target;
    }
    // The browser's preflight carries no credentials, so it must be answered 200 without them. The
    // origin is the workstation's own and is therefore echoed back.
    ApiResponse options = handle({"OPTIONS", "/api/patients", "", std::nullopt, "", "", "", "http://192.168.1.20:8080"});
    EXPECT_EQ(options.status, 200);
    EXPECT_EQ(options.body, "");
    EXPECT_EQ(options.header("Access-Control-Allow-Methods"), "GET, POST, PUT, OPTIONS");
    EXPECT_EQ(options.header("Access-Control-Allow-Headers"), "Content-Type, Authorization");
    EXPECT_EQ(options.header("Access-Control-Allow-Origin"), "http://192.168.1.20:8080");
}

// Every case must end in a 400 with its own message, before any write. The checks after the loop
// look for traces in the outbox, the revision and the bed.
TEST_F(LanApiTest, BadBodiesGetAClearAnswerAndChangeNothing) {
    const std::string bed = bed_and_patient("ICU 1", "Ravi").first;
    // Taken after the bed and patient are seeded, so that only the requests could change it.
    const std::int64_t rows_before = outbox_rows();
    // An empty body counts as an empty object and a null as a field not given, so both name the
    // field. A byte that is not UTF-8 and a number too large to hold, such as 1E999999, count as
    // bad JSON. The ids m and med-1 are not in the store: that these rows still get 400 and not
    // 404 shows that fields are checked before the store is asked.
    struct Case {
        const char* target;
        std::optional<std::string> content_length;  // nullopt: the body's own length
        std::string body;
        std::string message;
    } cases[] = {
        {"/api/beds/discharge", "0", "", "Missing required field 'bed_id'."},
        {"/api/beds/discharge", std::nullopt, "{\"bed_id\": ", "Request body is not valid JSON."},
        {"/api/beds/discharge", std::nullopt, "[\"" + bed + "\"]", "Request body must be a JSON object."},
        {"/api/beds/discharge", std::nullopt, "{\"bed_id\": \"\xff\"}", "Request body is not valid JSON."},
        {"/api/beds/discharge", std::nullopt, "{\"bed_id\": 1E999999}", "Request body is not valid JSON."},
        {"/api/beds/discharge", "ten", "{}", "Invalid Content-Length header."},
        {"/api/beds/discharge", std::nullopt, "{\"bed_id\": null}", "Missing required field 'bed_id'."},
        {"/api/beds/discharge", std::nullopt, "{\"bed_id\": 12}", "Field 'bed_id' must be a text."},
        {"/api/beds/admit", std::nullopt, "{\"bed_id\": \"" + bed + "\", \"patient_name\": \"Ravi\"}",
         "Missing required field 'patient_id'."},
        {"/api/patients", std::nullopt, "{\"name\": \"  \"}", "Patient name is required."},
        {"/api/patients", std::nullopt, "{\"name\": \"Asha\", \"age\": [40]}", "Field 'age' must be a whole number."},
        {"/api/appointments", std::nullopt, "{\"patient_id\": \"p\", \"patient_name\": \"Asha\"}",
         "Missing required field 'doctor_id'."},
        {"/api/medications/dispense", std::nullopt, "{\"med_id\": \"med-1\", \"qty\": 1.5}",
         "Field 'qty' must be a whole number."},
        {"/api/medications/dispense", std::nullopt, "{\"med_id\": \"med-1\", \"qty\": -3}",
         "Quantity must be a whole number from 1 to 1000000000."},
        {"/api/medications/dispense", std::nullopt, "{\"med_id\": \"med-1\", \"allergy_override\": 1}",
         "Field 'allergy_override' must be true or false."},
        {"/api/pos/checkout", std::nullopt, "{\"items\": [{\"med_id\": \"m\", \"qty\": 1}], \"total\": \"ten\"}",
         "Field 'total' must be a number."},
        {"/api/pos/checkout", std::nullopt, "{\"total\": 10}", "Missing required field 'items'."},
        {"/api/pos/checkout", std::nullopt, "{\"items\": [{\"qty\": 1}]}", "Missing required field 'items[0].med_id'."},
        {"/api/pos/checkout", std::nullopt, "{\"items\": {\"med_id\": \"m\"}}",
         "Field 'items' must be a list of items."},
        {"/api/pos/checkout", std::nullopt, "{\"items\": [{\"med_id\": \"m\", \"qty\": \"2\"}]}",
         "Field 'items[0].qty' must be a whole number of at least 1."},
    };
    // The admin may use all these routes, so a 403 cannot hide the answer to the body.
    for (const Case& c : cases) {
        const std::string length = c.content_length.value_or(std::to_string(c.body.size()));
        ApiResponse res = handle({"POST", c.target, basic("admin"), length, c.body, "", "application/json"});
        EXPECT_EQ(res.status, 400) << c.target << " " << c.body;
        EXPECT_EQ(res.body, failure_body(c.message)) << c.target << " " << c.body;
    }
    EXPECT_EQ(outbox_rows(), rows_before);
    EXPECT_EQ(revision().get(), 1);
    // The bed was free at the start, and none of the refused requests filled it.
    EXPECT_EQ(store().get_beds().at(0).text("status"), "Available");
}

TEST_F(LanApiTest, DeeplyNestedBodiesAreRefusedOnEveryPostRoute) {
    // A field the route does not check, nested `depth` deep counting the body itself.
    auto nested = [](int depth, const std::string& inside) {
        // The body object itself is the first level, so depth - 1 brackets follow. For a depth of
        // 3 and nothing inside, the value is [[]].
        std::string value = std::string(static_cast<std::size_t>(depth - 1), '[') + inside +
                            std::string(static_cast<std::size_t>(depth - 1), ']');
        // One body serves all the routes. /api/patients needs no more than the name, so at the
        // allowed depth it stores a patient, the one counted at the end.
        return "{\"name\": \"Deep\", \"bed_id\": \"b\", \"med_id\": \"m\", \"extra\": " + value + "}";
    };
    const char* const routes[] = {"/api/auth/login", "/api/patients", "/api/appointments", "/api/beds/admit",
                                  "/api/beds/discharge", "/api/medications/dispense", "/api/pos/checkout"};
    const std::int64_t rows_before = outbox_rows();
    for (const char* route : routes) {
        // One level too many in arrays alone; then two too many, where an object and an array sit
        // inside kMaxJsonDepth - 1 arrays; then a depth of 100000, which must be refused without
        // exhausting the stack.
        for (const std::string& body : {nested(kMaxJsonDepth + 1, ""), nested(kMaxJsonDepth, "{\"a\": []}"),
                                        nested(100000, "")}) {
            // The admin may use every route, so the depth alone decides, on the sign-in as
            // elsewhere.
            ApiResponse res = post(route, basic("admin"), body);
            EXPECT_EQ(res.status, 400) << route;
            EXPECT_EQ(res.body, failure_body("JSON nested too deeply.")) << route;
        }
        // At the limit the body is read and the route answers as usual.
        EXPECT_NE(post(route, basic("admin"), nested(kMaxJsonDepth, "")).body, failure_body("JSON nested too deeply."))
            << route;
    }
    EXPECT_EQ(outbox_rows(), rows_before + 1);  // the patient at the limit (the sale's body has no items)
    EXPECT_EQ(store().get_patients().size(), 1u);
}

// The request has no credentials and no content type either. That the answer is 413, and not 401
// or 415, shows that the size is judged first.
TEST_F(LanApiTest, OversizedBodiesAreRefusedBeforeAnythingElse) {
    // One byte over the limit, the smallest body that must be refused.
    const std::string big(kMaxRequestBody + 1, ' ');
    ApiResponse res = handle({"POST", "/api/patients", "", std::to_string(big.size()), big});
    EXPECT_EQ(res.status, 413);
    EXPECT_EQ(res.body, failure_body("Request body is larger than 1 MiB."));
}

// A refusal by the store becomes 404 when something named is not there and 409 when it clashes
// with what is. The message passes through unchanged.
TEST_F(LanApiTest, StoreRefusalsKeepTheStoresMessage) {
    // Ravi will hold ICU 1, while ICU 2 and Mira stay free, so each conflict below has one free
    // side and one taken side.
    auto [bed, patient] = bed_and_patient("ICU 1", "Ravi");
    auto [free_bed, other] = bed_and_patient("ICU 2", "Mira");
    const std::string med = medication_with_stock(2);
    ASSERT_EQ(post("/api/beds/admit", basic("nina"), Json{{"bed_id", bed}, {"patient_id", patient}, {"patient_name", "Ravi"}}).status, 200);
    // Row 0 is an existing patient; the Copy case reuses this number to cause a duplicate.
    const std::string mrn = store().get_patients().at(0).text("mrn");
    // The kind of refusal decides the status, not its text: this patient's
    // name makes a conflict read "not found is already admitted...".
    auto [third_bed, named] = bed_and_patient("ICU 3", "not found");
    ASSERT_EQ(post("/api/beds/admit", basic("nina"), Json{{"bed_id", third_bed}, {"patient_id", named}, {"patient_name", "not found"}}).status, 200);

    // The 404 rows name a bed, patient or medication that does not exist. The 409 rows meet a
    // taken bed, a patient who already has one, a number in use, or a stock of 2 asked for 3. In
    // the checkout row 1000 is tendered for 3 units at 2.50, so only the stock stands in the way.
    struct Case { const char* target; Json body; int status; } cases[] = {
        {"/api/beds/admit", Json{{"bed_id", "bed-icu-ICU-9"}, {"patient_id", other}, {"patient_name", "Mira"}}, 404},
        {"/api/beds/admit", Json{{"bed_id", free_bed}, {"patient_id", "pat-0"}, {"patient_name", "Nobody"}}, 404},
        {"/api/beds/admit", Json{{"bed_id", bed}, {"patient_id", other}, {"patient_name", "Mira"}}, 409},
        {"/api/beds/admit", Json{{"bed_id", free_bed}, {"patient_id", patient}, {"patient_name", "Ravi"}}, 409},
        {"/api/beds/admit", Json{{"bed_id", free_bed}, {"patient_id", named}, {"patient_name", "not found"}}, 409},
        {"/api/beds/discharge", Json{{"bed_id", "bed-icu-ICU-9"}}, 404},
        {"/api/patients", Json{{"name", "Copy"}, {"mrn", mrn}}, 409},
        {"/api/medications/dispense", Json{{"med_id", med}, {"qty", 3}, {"patient_id", patient}}, 409},
        {"/api/medications/dispense", Json{{"med_id", "med-none"}, {"patient_id", patient}}, 404},
        {"/api/pos/checkout",
         Json{{"items", Json::array({{{"med_id", med}, {"qty", 3}}})}, {"payment_method", "Cash"}, {"tendered", 1000}},
         409},
    };
    for (const Case& c : cases) {
        ApiResponse res = post(c.target, basic("admin"), c.body);
        EXPECT_EQ(res.status, c.status) << c.target << " " << c.body << " " << res.body;
        // Parsed with exceptions on, so a body that is not JSON fails the test here.
        Json answer = Json::parse(res.body);
        EXPECT_EQ(answer["success"], false);
        EXPECT_FALSE(answer["message"].get<std::string>().empty());
    }
    EXPECT_EQ(post("/api/medications/dispense", basic("phil"), Json{{"med_id", med}, {"qty", 3}, {"patient_id", patient}}).body,
              failure_body("Insufficient stock for Amoxicillin: 2 sellable."));
    // The full stock of 2 is still there to dispense, so none of the refused requests took any of
    // it.
    EXPECT_EQ(post("/api/medications/dispense", basic("phil"), Json{{"med_id", med}, {"qty", 2}, {"patient_id", patient}}).body,
              "{\"success\": true, \"message\": \"Dispensed 2 units of Amoxicillin\"}");
    EXPECT_EQ(revision().get(), 4);  // the two admissions and the one dispense that went through
}

// Breaks the store under a running handler to see that a sale that fails inside it leaves neither
// stock nor outbox changed, and that the client is told no details.
TEST_F(LanApiTest, StoreFailuresAnswerInternalErrorAndCommitNothing) {
    {
        // A second connection to the same file, closed at the end of this block, before the
        // request is made.
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        db.exec("DROP TABLE pos_sales");
    }
    // Counted before the medication is imported in the call below, so the later comparison also
    // expects the import to add no rows here.
    const std::int64_t rows_before = outbox_rows();
    ::testing::internal::CaptureStderr();
    // The log line goes to stderr, which is captured so that it can be checked and does not
    // clutter the test output.
    ApiResponse res = post("/api/pos/checkout", basic("bill"), sale_of(medication_with_stock(5)));
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, failure_body("Internal error"));
    EXPECT_NE(logged.find("POST /api/pos/checkout"), std::string::npos) << logged;
    EXPECT_EQ(outbox_rows(), rows_before);
    // The sale was for one unit, so a half-finished one would leave 4.
    EXPECT_EQ(store().get_medications().at(0).integer("stock"), 5);
    EXPECT_EQ(revision().get(), 1);
}

// The search ignores case and matches part of a name. Plus signs and %20 both stand for a space,
// an empty q lists everyone, and an empty q is passed over when a later one has text.
TEST_F(LanApiTest, PatientSearchReadsTheFirstFormEncodedQ) {
    store().add_patient(::medivane::testing::patient_record({{"name", "Asha Verma"}}));
    store().add_patient(::medivane::testing::patient_record({{"name", "Ravi Kumar"}}));
    struct Case { const char* target; std::size_t count; } cases[] = {
        {"/api/patients", 2}, {"/api/patients?q=", 2}, {"/api/patients?q=asha+verma", 1},
        {"/api/patients?q=Ravi%20K", 1}, {"/api/patients?x=1&q=&q=kumar", 1}, {"/api/patients?q=nobody", 0},
    };
    for (const Case& c : cases) {
        Json body = Json::parse(get(c.target, basic("nina")).body);
        EXPECT_EQ(body["count"], c.count) << c.target;
        EXPECT_EQ(body["patients"].size(), c.count) << c.target;
    }
}

// The hospital name holds all the characters that matter in HTML: angle brackets, an ampersand and
// quotes.
TEST_F(LanApiTest, BedBoardPageNeedsNoCredentialsAndEscapesItsTexts) {
    store().set_setting("hospital_name", "St. <Mary> & \"Co\"");
    for (const char* target : {"/", "/index.html"}) {
        ApiResponse page = get(target);
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
        // The page goes out without extra headers, so unlike the API answers it has no Vary.
        EXPECT_TRUE(page.headers.empty());
        EXPECT_NE(page.body.find("<title>St. &lt;Mary&gt; &amp; &quot;Co&quot; - LAN Clinical Portal</title>"), std::string::npos);
        EXPECT_NE(page.body.find("Local Area Network Active: 192.168.1.20:8080"), std::string::npos);
        // Looks for the raw name anywhere in the page, not just in the title.
        EXPECT_EQ(page.body.find("<Mary>"), std::string::npos);
    }
}

// One account, 100 addresses taken in turn, 20000 wrong passwords. The first ten failures come
// from ten different addresses, so it is the count for the name as a whole that has to stop them.
TEST_F(LanApiTest, GuessesSpreadOverManyAddressesAreStillRefused) {
    clock::FixedClock fixed(kFixedMs);
    // Counts the guesses whose password was looked at (401); throttled counts those held back
    // (429). The four locks of 60, 120, 240 and 480 s add up to 900 s, so they end within the 1000
    // s of the run; the next, of 960 s, does not. That allows 10 + 4 = 14 checks.
    int checked = 0;
    int throttled = 0;
    for (int i = 0; i < 20000; ++i) {
        fixed.advance(50);  // 1000 s in all: locks end and come back doubled
        const std::string address = "10.2." + std::to_string(i % 100) + ".1";
        const ApiResponse r =
            handle({"GET", "/api/beds", basic("nina", "guess-" + std::to_string(i)), std::nullopt, "", address});
        if (r.status == 401) {
            ++checked;
        } else {
            // Any other status ends the test at once, since the two counts would mean nothing
            // after it.
            ASSERT_EQ(r.status, 429) << r.body;
            ASSERT_NE(r.header("Retry-After"), "");
            ++throttled;
        }
    }
    // Ten free guesses, then one each time a lock ends (after 60, 120, 240 and 480 s).
    EXPECT_LE(checked, 14);
    // Each request was counted one way or the other.
    EXPECT_EQ(checked + throttled, 20000);
    // The trail notes each address's first refusal of a lock, not every retry
    // of the flood: a few per address, one for each lock it ran into.
    AuditFilter held_back;
    held_back.action = "sign_in_throttled";
    const std::int64_t noted = store().count_audit(held_back);
    // Each of the 100 addresses runs into a lock at least once, hence the lower bound. With five
    // locks in the run about 500 rows are expected, so 1000 leaves room while a row for each of
    // the nearly 20000 refusals would fail.
    EXPECT_GE(noted, 100);
    EXPECT_LE(noted, 1000);
    // The right password from a new address waits too; another account does not.
    EXPECT_EQ(handle({"GET", "/api/beds", basic("nina"), std::nullopt, "", "10.9.9.9"}).status, 429);
    // Sent from one of the addresses used above: the lock is on the name, and the address has too
    // few checked failures to be locked itself.
    EXPECT_EQ(handle({"GET", "/api/beds", basic("dr.rao"), std::nullopt, "", "10.2.0.1"}).status, 200);
    // The ward network never locks her out of the workstation itself.
    EXPECT_TRUE(store().authenticate_user("nina", password_of("nina")).first);
}

TEST_F(LanApiTest, UnknownNamesAndWrongPasswordsAnswerAlikeAndAreCountedPerAddress) {
    // A name that does not exist, a retired account, a wrong password and no credentials at all
    // must look the same from outside.
    for (const std::string& auth : {basic("nobody", "x"), basic("retired"), basic("nina", "wrong"), std::string()}) {
        const ApiResponse r = get("/api/beds", auth);
        EXPECT_EQ(r.status, 401) << auth;
        EXPECT_EQ(r.body, failure_body(kRefused)) << auth;
    }
    // A stream of made-up names from one address locks that address, for
    // real names as for made-up ones, but an account that signed in from there.
    auto from = [this](const std::string& address, const std::string& auth) {
        return handle({"GET", "/api/beds", auth, std::nullopt, "", address}).status;
    };
    // This success comes before the failures on purpose: it is what lets dr.rao through once the
    // address is locked.
    EXPECT_EQ(from("10.0.0.7", basic("dr.rao")), 200);
    // Each name is used once, so no name comes near its own limit. The twenty failures add up for
    // the address only.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(from("10.0.0.7", basic("ghost" + std::to_string(i), "x")), 401);
    EXPECT_EQ(from("10.0.0.7", basic("ghost-next", "x")), 429);
    // The right password for a real account, but one that has not signed in from this address, so
    // the address lock holds for it.
    EXPECT_EQ(from("10.0.0.7", basic("nina")), 429);
    EXPECT_EQ(from("10.0.0.7", basic("dr.rao")), 200);
    // The name refused with 429 above is simply checked from another address: the lock did not
    // follow the name.
    EXPECT_EQ(from("10.0.0.8", basic("ghost-next", "x")), 401);
}

// Brings the throttle into one state after another, for a real and for a made-up name, and
// compares the answers to one more wrong password. A difference in status, waiting time or text
// would reveal which names exist.
TEST_F(LanApiTest, AccountsAndMadeUpNamesGetTheSameAnswerInEveryStateOfTheThrottle) {
    const std::string here = "10.0.0.7";
    auto guess = [this](const std::string& name, const std::string& address) {
        return handle({"GET", "/api/beds", basic(name, "guess"), std::nullopt, "", address});
    };
    auto guesses = [&](const std::string& name, int n, const std::string& address) {
        for (int i = 0; i < n; ++i) guess(name, address);
    };
    // One failure from each of n addresses, none of them the one that asks in the end, so only the
    // count for the name grows.
    auto spread = [&](const std::string& name, int n) {
        for (int i = 0; i < n; ++i) guess(name, "10.5.0." + std::to_string(i));
    };
    // One failure each for n names at the asking address, so only the count for the address grows.
    auto made_up = [&](int n) {
        for (int i = 0; i < n; ++i) guess("ghost" + std::to_string(i), here);
    };
    // After four failures the fifth guess is still checked, after five it is held back. In the
    // fourth row the 5 s lock has ended and a sixth failure has started the next one, so the guess
    // meets a lock again.
    struct Case {
        const char* state;
        std::function<void(const std::string& name, clock::FixedClock&)> reach;
        int status;            // of the next guess from here
        bool per_name = true;  // false: the state is the address's, reached once for both names
    } cases[] = {
        {"no failure", [](const std::string&, clock::FixedClock&) {}, 401},
        {"four failures from here", [&](const std::string& n, clock::FixedClock&) { guesses(n, 4, here); }, 401},
        {"five failures from here", [&](const std::string& n, clock::FixedClock&) { guesses(n, 5, here); }, 429},
        {"a failure after a lock from here",
         [&](const std::string& n, clock::FixedClock& c) { guesses(n, 5, here); c.advance(5000); guess(n, here); }, 429},
        {"ten failures from ten addresses", [&](const std::string& n, clock::FixedClock&) { spread(n, 10); }, 429},
        {"twenty made-up names from here", [&](const std::string&, clock::FixedClock&) { made_up(20); }, 429, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> answers;
        std::optional<clock::FixedClock> fixed;
        for (const char* name : {"nina", "nobody"}) {
            // Each name starts from the same moment with a fresh throttle, so waiting times can be
            // compared. A state that belongs to the address is reached once, and both names are
            // tried against it one after the other.
            if (c.per_name || answers.empty()) {
                fixed.reset();
                fixed.emplace(kFixedMs);
                restart();  // a throttle of its own
                c.reach(name, *fixed);
            }
            const ApiResponse r = guess(name, here);
            EXPECT_EQ(r.status, c.status) << c.state << ", " << name;
            // Status, Retry-After and body in one text, so a single comparison covers all that a
            // client could tell apart.
            answers.push_back(std::to_string(r.status) + " " + r.header("Retry-After") + " " + r.body);
        }
        EXPECT_EQ(answers[0], answers[1]) << c.state;
    }
}

// If a failure were counted only once its password check had ended, many requests could be under
// way before the first one counted. This sends 40 at once and allows no more checks than the same
// guesses sent in turn would get.
TEST_F(LanApiTest, GuessesSentSideBySideAreCheckedNoMoreOftenThanGuessesSentInTurn) {
    // Five is the limit for one name at one address, ten for one name over many addresses. A
    // made-up name must keep to the same limits.
    struct Case { const char* name; bool one_address; int limit; } cases[] = {
        {"nina", true, 5}, {"nobody", true, 5}, {"nina", false, 10}, {"nobody", false, 10},
    };
    constexpr int kAtOnce = 40;
    for (const Case& c : cases) {
        // A fresh throttle, so that the locks of the case before do not count in this one.
        restart();
        std::atomic<int> checked{0};
        std::atomic<int> held_back{0};
        // Holds each thread until all 40 have arrived, so that the requests really overlap and do
        // not just follow the order in which threads start.
        std::latch go(kAtOnce);
        std::vector<std::thread> guessers;
        for (int i = 0; i < kAtOnce; ++i)
            guessers.emplace_back([&, i] {
                const std::string address = c.one_address ? "10.6.0.1" : "10.6." + std::to_string(i) + ".1";
                // Built before the wait, so that after the latch opens the threads do nothing but
                // call the handler.
                const ApiRequest req{"GET", "/api/beds", basic(c.name, "guess-" + std::to_string(i)), std::nullopt, "",
                                     address};
                go.arrive_and_wait();
                const int status = handle(req).status;
                if (status == 401) ++checked;
                if (status == 429) ++held_back;
            });
        // The counters are complete only after all threads have ended.
        for (std::thread& t : guessers) t.join();
        const std::string name = std::string(c.name) + (c.one_address ? " from one address" : " from many");
        // Without this, a throttle that refused everything would pass too.
        EXPECT_GE(checked.load(), 1) << name;
        EXPECT_LE(checked.load(), c.limit) << name;
        // Every thread got either 401 or 429; an error of another kind would make the sum fall
        // short.
        EXPECT_EQ(checked + held_back, kAtOnce) << name;
    }
}

TEST_F(LanApiTest, ALockedNameStillSignsInWhereItSignedInBefore) {
    clock::FixedClock fixed(kFixedMs);
    auto from = [this](const std::string& address, const std::string& auth) {
        return handle({"GET", "/api/beds", auth, std::nullopt, "", address}).status;
    };
    // This success marks the address as one where the account has signed in, which the rest of the
    // test builds on.
    ASSERT_EQ(from("10.0.0.50", basic("nina")), 200);  // her ward tablet
    // Someone fails for her name from ten other addresses: it is locked...
    for (int i = 0; i < 10; ++i) EXPECT_EQ(from("10.7.0." + std::to_string(i), basic("nina", "guess")), 401);
    // Both requests have the right password. The first address is near the failing ones, the
    // second next to the tablet; neither has seen her sign in, so both must wait.
    for (const char* elsewhere : {"10.7.0.99", "10.0.0.51"}) EXPECT_EQ(from(elsewhere, basic("nina")), 429) << elsewhere;
    // ...but not on her tablet, where guesses still count on their own.
    EXPECT_EQ(from("10.0.0.50", basic("nina")), 200);
    // Five wrong passwords on the tablet reach the limit for one name at one address, so even the
    // right one has to wait after them.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(from("10.0.0.50", basic("nina", "guess")), 401);
    EXPECT_EQ(from("10.0.0.50", basic("nina")), 429);
    // A week without signing in there, and the tablet is like any other.
    fixed.advance(LanSignInThrottle::kTrustedForMs + 1);
    // The time that passed also ended the earlier locks, which is why all ten guesses are checked
    // again and get 401. They lock the name once more.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(from("10.7.1." + std::to_string(i), basic("nina", "guess")), 401);
    // The tablet has not failed since the time moved on. It is refused because the lock on the
    // name now holds there as well.
    EXPECT_EQ(from("10.0.0.50", basic("nina")), 429);
}

// An origin is accepted when scheme, host and port all match. The rows with swapped ports show
// that 8080 goes with http and 8443 with https, and the look-alikes differ by a suffix, a port, a
// scheme or one letter.
TEST_F(LanApiTest, CrossSiteAnswersOnlyTheWorkstationsOwnAndListedOrigins) {
    struct Case { const char* origin; bool allowed; } cases[] = {
        {"http://192.168.1.20:8080", true},     {"https://192.168.1.20:8443", true},
        {"http://localhost:8080", true},        {"http://127.0.0.1:8080", true},
        {"https://portal.ward.example", true},  {"http://192.168.1.20:8443", false},
        {"https://192.168.1.20:8080", false},   {"http://192.168.1.20:8080.evil.example", false},
        {"http://evil.example", false},         {"null", false},
        {"", false},
        // Look-alikes of a listed origin and of the workstation's own.
        {"https://portal.ward.example.evil.example", false}, {"https://portal.ward.example:444", false},
        {"http://portal.ward.example", false},               {"https://portal.ward.exampl", false},
        {"http://192.168.1.20:80800", false},                {"http://192.168.1.20", false},
    };
    LanPolicy policy;
    policy.tls_port = 8443;
    // Listed with a slash at the end, while browsers send origins without one; the two must still
    // match.
    policy.allowed_origins = {"https://portal.ward.example/"};
    set_policy(policy);
    for (const Case& c : cases) {
        for (const char* method : {"OPTIONS", "GET"}) {
            const ApiResponse r = handle({method, "/api/status", basic("nina"), std::nullopt, "", "", "", c.origin});
            // The answer is 200 even for a foreign origin. It is the absent Allow-Origin header
            // that keeps a browser from handing it to the page.
            EXPECT_EQ(r.status, 200) << method << " " << c.origin;
            EXPECT_EQ(r.header("Access-Control-Allow-Origin"), c.allowed ? c.origin : "") << method << " " << c.origin;
            EXPECT_EQ(r.header("Access-Control-Allow-Methods").empty(), !c.allowed) << method << " " << c.origin;
            // Sent whatever the origin, so that a cache does not give one origin's answer to
            // another.
            EXPECT_EQ(r.header("Vary"), "Origin") << method << " " << c.origin;
        }
    }
    // Without HTTPS its origin is no longer the workstation's.
    set_policy({});
    EXPECT_EQ(handle({"OPTIONS", "/api/status", "", std::nullopt, "", "", "", "https://192.168.1.20:8443"})
                  .header("Access-Control-Allow-Origin"),
              "");
}

// The type is matched without regard to case, spaces or parameters, but as a whole:
// application/jsonp does not pass for its beginning, nor text/plain for a parameter that mentions
// JSON.
TEST_F(LanApiTest, PostsMustSayTheirBodyIsJson) {
    struct Case { const char* type; bool json; } cases[] = {
        {"application/json", true},
        {"application/json; charset=utf-8", true},
        {" Application/JSON ;charset=UTF-8", true},
        {"", false},
        {"text/plain", false},
        {"application/x-www-form-urlencoded", false},
        {"multipart/form-data; boundary=x", false},
        {"application/jsonp", false},
        {"text/plain; type=application/json", false},
    };
    const std::string body = json_text(Json{{"name", "Asha"}});
    std::size_t stored = 0;
    for (const Case& c : cases) {
        // Before the body is read...
        const auto early = refuse_body({{std::to_string(body.size())}, false, false, "POST", c.type});
        // refuse_body sees only the header values, so a body of the wrong type can be turned away
        // before it is read.
        EXPECT_EQ(early.has_value(), !c.json) << c.type;
        if (early) {
            EXPECT_EQ(early->status, 415) << c.type;
        }
        // A GET without a body is let through whatever its type says.
        EXPECT_FALSE(refuse_body({{}, false, false, "GET", c.type})) << c.type;
        // ...and by the handler, on the sign-in as on every other route.
        const ApiResponse r = handle({"POST", "/api/patients", basic("nina"), std::to_string(body.size()), body, "", c.type});
        EXPECT_EQ(r.status, c.json ? 200 : 415) << c.type;
        if (!c.json) {
            EXPECT_EQ(r.body, failure_body("Content-Type must be application/json.")) << c.type;
        }
        // Adds 1 for each accepted type. Three rows are accepted, so three patients must be stored
        // at the end.
        stored += c.json;
        const std::string login = json_text(Json{{"username", "nina"}, {"password", "pw-nina"}});
        EXPECT_EQ(handle({"POST", "/api/auth/login", "", std::to_string(login.size()), login, "", c.type}).status,
                  c.json ? 200 : 415)
            << c.type;
    }
    EXPECT_EQ(store().get_patients().size(), stored);
}

// With plain_http off, the plain listener answers 426 and names the HTTPS address, except for the
// bed board page and the two 401 rows without credentials. Over HTTPS the same routes work as
// usual.
TEST_F(LanApiTest, PlainListenerWithoutCredentialsServesOnlyTheBedBoard) {
    LanPolicy policy;
    policy.plain_http = false;
    policy.tls_port = 8443;
    set_policy(policy);
    const std::string use_https = failure_body("Use https://192.168.1.20:8443");
    // Credentials sent in clear get 426 even for the bed board page, which is served without them.
    // The last row is a sign-in with an empty body, refused as a failed sign-in and not for its
    // transport.
    struct Case { bool secure; const char* method; const char* target; std::string auth; int status; } cases[] = {
        {false, "GET", "/", "", 200},
        {false, "GET", "/api/beds", "", 401},
        {false, "GET", "/api/sync/revision", "", 401},
        {false, "GET", "/api/beds", basic("nina"), 426},
        {false, "GET", "/", basic("nina"), 426},
        {false, "GET", "/api/status", "", 426},
        {false, "GET", "/api/patients", basic("nina"), 426},
        {false, "POST", "/api/auth/login", "", 426},
        {false, "POST", "/api/beds/discharge", basic("nina"), 426},
        {true, "GET", "/api/beds", basic("nina"), 200},
        {true, "GET", "/api/status", basic("nina"), 200},
        {true, "GET", "/api/beds", "", 401},
        {true, "POST", "/api/auth/login", "", 401},
    };
    for (const Case& c : cases) {
        // The length 2 is that of the POST body {}.
        ApiRequest req{c.method, c.target, c.auth, std::string("2"), c.method == std::string("POST") ? "{}" : ""};
        req.content_type = "application/json";
        req.secure = c.secure;
        const ApiResponse r = handle(req);
        const std::string name = std::string(c.secure ? "https " : "http ") + c.method + " " + c.target + " " + c.auth;
        EXPECT_EQ(r.status, c.status) << name << ": " << r.body;
        // The message is built from the policy's tls_port, so a user can go straight to the
        // address in it.
        if (c.status == 426) {
            EXPECT_EQ(r.body, use_https) << name;
        }
        // A browser is asked for a password only where it would not cross in clear.
        if (c.status == 401 && c.method == std::string("GET")) {
            EXPECT_EQ(r.header("WWW-Authenticate").empty(), !c.secure) << name;
        }
    }
    // The discharge sent over the plain listener was refused before it could change anything.
    EXPECT_EQ(revision().get(), 1);
}

// The body's count is the number of rows on the page; the full number is in X-Total-Count. A Link
// header appears only while more rows follow.
TEST_F(LanApiTest, ListsAnswerOnePageWithTheTotalAndALinkToTheNext) {
    for (int i = 0; i < 5; ++i) store().add_patient(::medivane::testing::patient_record({{"name", "Asha " + std::to_string(i)}}));
    store().add_patient(::medivane::testing::patient_record({{"name", "Ravi Kumar"}}));
    for (const char* name : {"Amoxicillin", "Brufen", "Cetirizine"})
        ASSERT_TRUE(import_rows(store(), {{{"code", name}, {"name", name}, {"stock", "5"}, {"price", "1.00"}}}).ok());
    exec("INSERT INTO doctors (id, name, specialty, department) VALUES ('doc-1', 'Dr. Rao', 'ENT', 'ENT')");
    // One patient takes all three appointments; they differ only in time.
    const std::string patient = store().get_patients().at(0).text("id");
    for (const char* time : {"09:00 AM", "10:00 AM", "11:00 AM"})
        ASSERT_EQ(post("/api/appointments", basic("admin"),
                       Json{{"patient_id", patient}, {"doctor_id", "doc-1"}, {"date", "2026-10-02"}, {"time", time}})
                      .status,
                  200);

    // With q=asha+&limit=2&offset=1 five patients match and the page holds the second and third,
    // so the next offset is 1 + 2 = 3. The link keeps the search but writes the space as %20. An
    // offset past the end gives an empty page, not an error, and still the full total.
    struct Case { const char* target; const char* key; std::size_t rows; const char* total; const char* next; } cases[] = {
        {"/api/patients", "patients", 6, "6", ""},
        {"/api/patients?limit=4", "patients", 4, "6", "</api/patients?limit=4&offset=4>; rel=\"next\""},
        {"/api/patients?limit=4&offset=4", "patients", 2, "6", ""},
        {"/api/patients?offset=50", "patients", 0, "6", ""},
        {"/api/patients?q=asha+&limit=2&offset=1", "patients", 2, "5",
         "</api/patients?q=asha%20&limit=2&offset=3>; rel=\"next\""},
        {"/api/patients?limit=1000", "patients", 6, "6", ""},
        {"/api/appointments?limit=2", "appointments", 2, "3", "</api/appointments?limit=2&offset=2>; rel=\"next\""},
        {"/api/medications?limit=2&offset=2", "medications", 1, "3", ""},
        {"/api/medications?limit=1&offset=1", "medications", 1, "3", "</api/medications?limit=1&offset=2>; rel=\"next\""},
    };
    for (const Case& c : cases) {
        const ApiResponse r = get(c.target, basic("admin"));
        ASSERT_EQ(r.status, 200) << c.target << ": " << r.body;
        const Json body = Json::parse(r.body);
        EXPECT_TRUE(body[c.key].is_array()) << c.target;
        EXPECT_EQ(body[c.key].size(), c.rows) << c.target;
        EXPECT_EQ(body["count"], c.rows) << c.target;
        EXPECT_EQ(r.header("X-Total-Count"), c.total) << c.target;
        EXPECT_EQ(r.header("Link"), c.next) << c.target;
    }
    // Following the links walks the whole list once, in its order.
    std::vector<std::string> walked;
    // Starts with a page of four and follows the links until none comes: four patients, then two.
    for (std::string target = "/api/patients?limit=4"; !target.empty();) {
        const ApiResponse r = get(target, basic("admin"));
        const Json body = Json::parse(r.body);
        for (const Json& p : body["patients"]) walked.push_back(p["id"].get<std::string>());
        const std::string link = r.header("Link");
        // Takes the text between the angle brackets: it starts after the first one, and its length
        // is the position of the second less 1.
        target = link.empty() ? "" : link.substr(1, link.find('>') - 1);
    }
    std::vector<std::string> whole;
    for (const Row& p : store().get_patients()) whole.push_back(p.text("id"));
    // Compared in order, so a patient skipped, repeated or moved between pages would fail.
    EXPECT_EQ(walked, whole);
}

// A bad value is refused, not replaced by a default or cut to the limit, and one message covers
// both parameters.
TEST_F(LanApiTest, BadPageParametersAreRefused) {
    for (const char* route : {"/api/patients", "/api/appointments", "/api/medications"}) {
        // The values just outside the range are 0 and 1001. The offset 99999999999 does not fit in
        // 32 bits, and %2D1 is -1 once decoded, so the check must work on the decoded text.
        for (const char* query : {"limit=0", "limit=1001", "limit=-1", "limit=ten", "limit=1.5", "offset=-1",
                                  "offset=x", "offset=99999999999", "limit=2&offset=%2D1"}) {
            const std::string target = std::string(route) + "?" + query;
            const ApiResponse r = get(target, basic("admin"));
            EXPECT_EQ(r.status, 400) << target;
            EXPECT_EQ(r.body, failure_body("limit must be a whole number from 1 to 1000 and offset a whole number from 0."))
                << target;
        }
    }
}

// The lookup is open to roles that get 403 from the full patient list, so it must give little: at
// most 20 rows, each with id, name and mrn only.
TEST_F(LanApiTest, PatientLookupGivesEveryRoleAFewNarrowRows) {
    for (int i = 0; i < 25; ++i)
        store().add_patient(::medivane::testing::patient_record({{"name", "Asha " + std::to_string(i)}, {"phone", "555"}}));
    store().add_patient(::medivane::testing::patient_record({{"name", "Ravi"}}));
    for (const char* role : {"BILLING_CLERK", "PHARMACIST", "NURSE"}) {
        const ApiResponse r = get("/api/patients/lookup?q=asha", basic(user_for(role)));
        ASSERT_EQ(r.status, 200) << role;
        const Json rows = Json::parse(r.body)["patients"];
        // 25 patients match, so this is the cap at work and not the number of matches.
        ASSERT_EQ(rows.size(), 20u) << role;
        for (const Json& row : rows) {
            // Exactly three fields: the phone number stored with each patient must not appear.
            EXPECT_EQ(row.size(), 3u) << row;
            EXPECT_TRUE(row.contains("id") && row.contains("name") && row.contains("mrn")) << row;
        }
    }
    // A search with a single match shows that the filter is applied and the cap does not pad the
    // list.
    const Json ravi = Json::parse(get("/api/patients/lookup?q=ravi", basic("bill")).body)["patients"];
    ASSERT_EQ(ravi.size(), 1u);
    EXPECT_EQ(ravi[0]["name"], "Ravi");
}
