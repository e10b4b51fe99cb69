// The FHIR R4 read API at the handler: what each resource holds, its search
// parameters, paging, refusals and the audit rows of reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "core/clock.h"
#include "fhir_fixture.h"
#include "services/commands/registry.h"
#include "services/commands/wards.h"
#include "services/fhir/bundle.h"

using namespace medivane;
using namespace medivane::testing;

namespace {

constexpr std::int64_t kFhirNowMs = 1'765'000'000'000;  // 2025-12-06

std::vector<std::string> ids_of(const Json& bundle) {
    std::vector<std::string> ids;
    for (const Json& e : bundle.value("entry", Json::array())) ids.push_back(e["resource"]["id"].get<std::string>());
    return ids;
}

std::string link_of(const Json& bundle, const std::string& relation) {
    for (const Json& l : bundle["link"])
        if (l["relation"] == relation) return l["url"].get<std::string>();
    return "";
}

// A link's target as the handler takes it: the path and query after the host.
std::string target_of(const std::string& url) { return url.substr(url.find("/fhir/")); }

class FhirApiTest : public FhirApi {
protected:
    std::string patient(const Json& fields) {
        OpResult made = store().add_patient(patient_record(fields));
        EXPECT_TRUE(made.ok) << made.text;
        return made.text;
    }
    std::string recording(const std::string& patient_id, const std::string& at, const Json& readings) {
        return add_recording(store(), patient_id, at, readings);
    }
    std::int64_t audit_rows(const std::string& entity) {
        AuditFilter f;
        f.entity = entity;
        f.action = "open_chart";
        return store().count_audit(f);
    }
};

TEST_F(FhirApiTest, MetadataAnswersWithoutCredentialsAndListsWhatIsBuilt) {
    const ApiResponse r = fhir("/fhir/metadata", "");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.content_type, "application/fhir+json; fhirVersion=4.0");
    const Json cs = Json::parse(r.body);
    EXPECT_EQ(cs["resourceType"], "CapabilityStatement");
    EXPECT_EQ(cs["fhirVersion"], "4.0.1");
    std::set<std::string> types;
    for (const Json& res : cs["rest"][0]["resource"]) {
        types.insert(res["type"].get<std::string>());
        EXPECT_EQ(res["interaction"], Json::parse(R"([{"code": "read"}, {"code": "search-type"}])")) << res["type"];
    }
    EXPECT_EQ(types,
              (std::set<std::string>{"Patient", "Observation", "AllergyIntolerance", "Condition", "MedicationRequest",
                                     "MedicationDispense", "Practitioner", "Encounter", "Appointment", "Location"}));
    // Every type listed answers a search; no birthdate, since none is recorded.
    for (const std::string& type : types)
        EXPECT_NE(fhir("/fhir/" + type + "?patient=none", "admin").status, 404) << type;
    EXPECT_EQ(r.body.find("birthdate"), std::string::npos);
}

TEST_F(FhirApiTest, RefusalsAreOperationOutcomesWithTheirStatus) {
    const std::string id = patient({{"name", "Asha Menon"}});
    struct Case {
        const char* target;
        const char* user;
        const char* accept;
        const char* prefer;
        int status;
    } cases[] = {
        {"/fhir/Patient", "", "", "", 401},
        {"/fhir/Patient", "phil", "", "", 403},  // no chart for the pharmacy
        {"/fhir/Observation?patient=x", "bill", "", "", 403},
        {"/fhir/Patient/pat-none", "dr.rao", "", "", 404},
        {"/fhir/Basic", "dr.rao", "", "", 404},
        {"/fhir/Patient?colour=red", "dr.rao", "", "handling=strict", 400},
        {"/fhir/Patient?colour=red", "dr.rao", "", "", 200},  // lenient unless asked
        {"/fhir/Patient?_count=many", "dr.rao", "", "", 400},
        {"/fhir/Observation?date=2025-13-01", "dr.rao", "", "", 400},
        {"/fhir/Observation?date=sa2025-01-01", "dr.rao", "", "", 400},
        {"/fhir/Patient?_format=xml", "dr.rao", "", "", 406},
        {"/fhir/Patient?_format=json", "dr.rao", "", "", 200},
        {"/fhir/Patient", "dr.rao", "application/fhir+xml", "", 406},
        {"/fhir/Patient", "dr.rao", "application/fhir+json", "", 200},
        {"/fhir/Patient", "dr.rao", "text/html, */*;q=0.8", "", 200},
    };
    for (const Case& c : cases) {
        const ApiResponse r = fhir(c.target, c.user, c.accept, c.prefer);
        EXPECT_EQ(r.status, c.status) << c.target << " as " << c.user << ": " << r.body;
        EXPECT_EQ(r.content_type, "application/fhir+json; fhirVersion=4.0") << c.target;
        if (c.status != 200) {
            const Json body = Json::parse(r.body);
            EXPECT_EQ(body["resourceType"], "OperationOutcome") << c.target;
            EXPECT_EQ(body["issue"][0]["severity"], "error") << c.target;
        }
    }
    for (const char* method : {"POST", "PUT", "DELETE"}) {
        const std::string body = R"({"resourceType": "Patient"})";
        ApiRequest req{method, "/fhir/Patient/" + id,  basic("dr.rao"), std::to_string(body.size()), body,
                       "",     "application/fhir+json"};
        const ApiResponse r = handle(req);
        EXPECT_EQ(r.status, 405) << method;
        EXPECT_EQ(r.header("Allow"), "GET") << method;
        EXPECT_EQ(Json::parse(r.body)["resourceType"], "OperationOutcome") << method;
        received().emplace_back(method, r.body);
    }
    // The LAN's throttle holds for FHIR as for the JSON API.
    clock::FixedClock fixed(kFhirNowMs);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fhir("/fhir/Patient", "").status, 401);
    ApiRequest guess{"GET", "/fhir/Patient", basic("nina", "guess"), std::nullopt, ""};
    for (int i = 0; i < 5; ++i) handle(guess);
    const ApiResponse locked = handle(ApiRequest{"GET", "/fhir/Patient", basic("nina"), std::nullopt, ""});
    EXPECT_EQ(locked.status, 429);
    EXPECT_NE(locked.header("Retry-After"), "");
    EXPECT_EQ(Json::parse(locked.body)["issue"][0]["code"], "throttled");
}

TEST_F(FhirApiTest, PatientsAreFoundByEachSearchParameter) {
    const std::string asha = patient({{"name", "Asha Rao Menon"}, {"gender", "Female"}, {"mrn", "MRN-0001"}});
    const std::string ravi = patient({{"name", "Ravi Kumar"}, {"gender", "Male"}, {"phone", "555 0101"}});
    const std::string chandra = patient({{"name", "Ravichandran Iyer"}, {"gender", "Non-binary"}});
    struct Case {
        std::string query;
        std::set<std::string> found;
    } cases[] = {
        {"name=rav", {ravi, chandra}},
        {"name=RAVI", {ravi, chandra}},
        {"name=ku", {ravi}},
        {"name=men", {asha}},  // a word's start, not any substring
        {"name=avi", {}},
        {"family=kumar", {ravi}},
        {"family=rao", {}},  // Rao is a given name
        {"given=rao", {asha}},
        {"gender=female", {asha}},
        {"gender=other", {chandra}},  // non-binary, as the resource says
        {"identifier=urn:medivane:mrn|MRN-0001", {asha}},
        {"identifier=MRN-0001", {asha}},
        {"identifier=http://other.example|MRN-0001", {}},
        {"_id=" + ravi, {ravi}},
        {"name=ravi&gender=male", {ravi}},
    };
    for (const Case& c : cases) {
        const Json bundle = fhir_json("/fhir/Patient?" + c.query);
        const std::vector<std::string> ids = ids_of(bundle);
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), c.found) << c.query;
        EXPECT_EQ(bundle["total"], c.found.size()) << c.query;
    }
    const Json p = fhir_json("/fhir/Patient/" + asha);
    EXPECT_EQ(p["identifier"], Json::parse(R"([{"system": "urn:medivane:mrn", "value": "MRN-0001"}])"));
    EXPECT_EQ(p["name"][0], Json::parse(R"({"text": "Asha Rao Menon", "family": "Menon", "given": ["Asha", "Rao"]})"));
    EXPECT_EQ(p["gender"], "female");
    EXPECT_FALSE(fhir_json("/fhir/Patient/" + chandra).contains("birthDate"));
}

TEST_F(FhirApiTest, LastUpdatedFollowsThePatientsLatestChange) {
    clock::FixedClock fixed(kFhirNowMs);
    const std::string early = patient({{"name", "Early Bird"}});
    const std::string later = patient({{"name", "Late Comer"}});
    const std::string registered = clock::moment_text();
    fixed.advance(3600 * 1000);
    CommandContext cc(store(), Actor::desk(session_user("NURSE")));
    VitalSigns v;
    v.vitals.pulse = 80;
    ASSERT_TRUE(record_vital_signs(cc, early, v));
    const std::string changed = clock::moment_text();
    EXPECT_EQ(fhir_json("/fhir/Patient/" + early)["meta"]["lastUpdated"], fhir::fhir_date_time(changed));
    EXPECT_EQ(fhir_json("/fhir/Patient/" + later)["meta"]["lastUpdated"], fhir::fhir_date_time(registered));
    const std::string half_way =
        fhir::query_encode(fhir::fhir_date_time(clock::moment_text_at(kFhirNowMs + 1800 * 1000)));
    struct Case {
        std::string value;
        std::vector<std::string> found;
    } cases[] = {
        {"ge" + half_way, {early}},
        {"gt" + half_way, {early}},
        {"lt" + half_way, {later}},
        {"le" + half_way, {later}},
        {"ge" + registered.substr(0, 10), {later, early}},  // newest registration first
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids_of(fhir_json("/fhir/Patient?_lastUpdated=" + c.value)), c.found) << c.value;
}

TEST_F(FhirApiTest, VitalSignsFollowTheVitalSignsProfile) {
    const std::string id = patient({{"name", "Meera Das"}});
    const std::string full = recording(
        id, "2025-12-05 08:00:00",
        {{"pulse", 88}, {"rr", 18}, {"spo2", 96}, {"temperature", 99.1}, {"temp_unit", "F"}, {"systolic", 120}});
    const std::string pulse_only = recording(id, "2025-12-05 09:00:00", {{"pulse", 72}});
    const Json bundle = fhir_json("/fhir/Observation?patient=" + id + "&category=vital-signs&_sort=-date");
    // A reading nobody took is no Observation.
    EXPECT_EQ(ids_of(bundle), (std::vector<std::string>{pulse_only + "-hr", full + "-hr", full + "-rr", full + "-spo2",
                                                        full + "-temp", full + "-bp"}));
    EXPECT_EQ(bundle["total"], 6);
    std::map<std::string, Json> by_id;
    for (const Json& e : bundle["entry"]) by_id[e["resource"]["id"].get<std::string>()] = e["resource"];
    const Json& bp = by_id[full + "-bp"];
    EXPECT_FALSE(bp.contains("valueQuantity"));
    EXPECT_EQ(bp["component"][1]["dataAbsentReason"]["coding"][0]["code"], "unknown");
    EXPECT_FALSE(bp["component"][1].contains("valueQuantity"));
    EXPECT_EQ(by_id[full + "-hr"]["effectiveDateTime"], fhir::fhir_date_time("2025-12-05 08:00:00"));
    EXPECT_EQ(by_id[full + "-hr"]["subject"]["reference"], "Patient/" + id);
    EXPECT_EQ(fhir_json("/fhir/Observation/" + full + "-temp"), by_id[full + "-temp"]);
    EXPECT_EQ(fhir("/fhir/Observation/" + pulse_only + "-rr").status, 404);  // not taken

    // What the profile asks and the schema cannot see, checked by FHIRPath.
    if (!npm_checks_installed()) GTEST_SKIP() << "FHIRPath: no npm packages in " << npm_dir();
    struct Case {
        std::string resource;
        const char* expression;
        const char* result;
    } cases[] = {
        {"-hr",
         "category.coding.where(system = 'http://terminology.hl7.org/CodeSystem/observation-category' and code = "
         "'vital-signs').exists()",
         "[true]"},
        {"-hr", "code.coding.where(system = 'http://loinc.org').code", R"(["8867-4"])"},
        {"-hr", "valueQuantity.system = 'http://unitsofmeasure.org' and valueQuantity.code = '/min'", "[true]"},
        {"-hr", "valueQuantity.value", "[88]"},
        {"-rr", "code.coding.code", R"(["9279-1"])"},
        {"-rr", "valueQuantity.code", R"(["/min"])"},
        {"-spo2", "code.coding.code", R"(["2708-6","59408-5"])"},
        {"-spo2", "valueQuantity.code", R"(["%"])"},
        {"-temp", "code.coding.code", R"(["8310-5"])"},
        {"-temp", "valueQuantity.code", R"(["[degF]"])"},
        {"-temp", "valueQuantity.value", "[99.1]"},
        {"-bp", "code.coding.code", R"(["85354-9"])"},
        {"-bp", "component.code.coding.code", R"(["8480-6","8462-4"])"},
        {"-bp", "component.where(code.coding.code = '8480-6').valueQuantity.code", R"(["mm[Hg]"])"},
        {"-bp", "component.where(code.coding.code = '8480-6').valueQuantity.value", "[120]"},
        {"-bp",
         "component.where(code.coding.code = '8462-4').dataAbsentReason.exists() and component.where(code.coding.code "
         "= '8462-4').value.empty()",
         "[true]"},
        {"-bp", "value.exists()", "[false]"},
        {"-bp", "category.coding.code", R"(["vital-signs"])"},
    };
    const std::string file =
        std::filesystem::temp_directory_path() / ("fhirpath_" + std::to_string(::getpid()) + ".jsonl");
    {
        std::ofstream out(file);
        for (const Case& c : cases)
            out << json_text(Json{{"resource", by_id.at(full + c.resource)}, {"expression", c.expression}}) << "\n";
    }
    const CheckRun run = run_fhir_check({"fhirpath", QString::fromStdString(file)});
    std::filesystem::remove(file);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    std::istringstream results(run.out);
    std::string line;
    for (const Case& c : cases) {
        ASSERT_TRUE(std::getline(results, line)) << c.expression;
        EXPECT_EQ(Json::parse(line), Json::parse(c.result)) << c.resource << ": " << c.expression;
    }
}

TEST_F(FhirApiTest, ObservationsAreFoundByCodeAndDate) {
    const std::string id = patient({{"name", "Kiran Bose"}});
    const std::string other = patient({{"name", "Other One"}});
    const std::string a = recording(id, "2025-12-01 10:00:00", {{"pulse", 70}, {"spo2", 97}});
    const std::string b = recording(id, "2025-12-03 10:00:00", {{"pulse", 75}, {"systolic", 110}, {"diastolic", 70}});
    recording(other, "2025-12-03 10:00:00", {{"pulse", 60}});
    struct Case {
        std::string query;
        std::vector<std::string> found;
    } cases[] = {
        {"code=8867-4", {b + "-hr", a + "-hr"}},
        {"code=http://loinc.org|85354-9", {b + "-bp"}},
        {"code=59408-5", {a + "-spo2"}},
        {"code=8867-4,2708-6", {b + "-hr", a + "-hr", a + "-spo2"}},
        {"code=http://snomed.info/sct|8867-4", {}},
        {"code=8480-6", {}},  // a component's code is no Observation's
        {"category=laboratory", {}},
        {"date=ge2025-12-02", {b + "-hr", b + "-bp"}},
        {"date=lt2025-12-02", {a + "-hr", a + "-spo2"}},
        {"date=2025-12-01", {a + "-hr", a + "-spo2"}},
        {"date=ge2025-12-01&date=le2025-12-01", {a + "-hr", a + "-spo2"}},
        {"subject=Patient/" + id + "&code=8867-4", {b + "-hr", a + "-hr"}},
        {"subject=Group/" + id, {}},
    };
    for (const Case& c : cases) {
        const std::string query = c.query.starts_with("subject=") ? c.query : "patient=" + id + "&" + c.query;
        const Json bundle = fhir_json("/fhir/Observation?" + query);
        EXPECT_EQ(ids_of(bundle), c.found) << c.query;
        EXPECT_EQ(bundle["total"], c.found.size()) << c.query;
    }
}

TEST_F(FhirApiTest, PagesFollowTheirLinksAndStayPutWhileRecordsAreAdded) {
    const std::string id = patient({{"name", "Paged Patient"}});
    for (int i = 0; i < 7; ++i)
        recording(id, "2025-12-0" + std::to_string(i + 1) + " 10:00:00", {{"pulse", 60 + i}, {"rr", 12 + i}});
    const std::vector<std::string> all = ids_of(fhir_json("/fhir/Observation?patient=" + id + "&_count=200"));
    ASSERT_EQ(all.size(), 14u);
    Json page = fhir_json("/fhir/Observation?patient=" + id + "&_count=4");
    EXPECT_EQ(page["total"], 14);
    EXPECT_EQ(link_of(page, "previous"), "");
    const std::string first_self = link_of(page, "self");
    EXPECT_TRUE(first_self.starts_with("http://192.168.1.20:8080/fhir/Observation?patient=")) << first_self;
    std::vector<std::string> walked = ids_of(page);
    // Newer recordings arrive while the client pages: its pages do not move.
    recording(id, "2025-12-09 10:00:00", {{"pulse", 90}, {"rr", 20}});
    std::string second;
    for (int n = 0; !link_of(page, "next").empty() && n < 10; ++n) {
        const std::string next = target_of(link_of(page, "next"));
        if (second.empty()) second = next;
        page = fhir_json(next);
        EXPECT_EQ(page["total"], 14) << next;
        for (const std::string& i : ids_of(page)) walked.push_back(i);
    }
    EXPECT_EQ(walked, all);
    const Json two = fhir_json(second);
    EXPECT_EQ(ids_of(fhir_json(target_of(link_of(two, "previous")))),
              std::vector<std::string>(all.begin(), all.begin() + 4));
    // A new search sees the new recording first.
    EXPECT_EQ(fhir_json("/fhir/Observation?patient=" + id + "&_count=4")["total"], 16);
    // _count is capped at 200 and defaults to 50.
    EXPECT_NE(link_of(fhir_json("/fhir/Observation?patient=" + id + "&_count=500"), "self").find("_count=200"),
              std::string::npos);
    EXPECT_NE(link_of(fhir_json("/fhir/Observation?patient=" + id), "self").find("_count=50"), std::string::npos);
    // Links lead back to the host the client named; a Host that is no host name is not repeated.
    for (const auto& [host, base] : {std::pair{"ward-7.local:8080", "http://ward-7.local:8080/fhir/"},
                                     std::pair{"[::1]:8080", "http://[::1]:8080/fhir/"},
                                     std::pair{"evil\"/x", "http://192.168.1.20:8080/fhir/"}}) {
        ApiRequest r{"GET", "/fhir/Observation?patient=" + id, basic("dr.rao"), std::nullopt, ""};
        r.host = host;
        const Json bundle = Json::parse(handle(r).body);
        EXPECT_TRUE(link_of(bundle, "self").starts_with(base)) << host << ": " << link_of(bundle, "self");
        EXPECT_TRUE(bundle["entry"][0]["fullUrl"].get<std::string>().starts_with(base)) << host;
    }
}

TEST_F(FhirApiTest, AllergiesAndConditionsComeFromThePatientsRecord) {
    const std::string none = patient({{"name", "No Allergies"}, {"allergies", "NKDA"}});
    const std::string two = patient({{"name", "Two Allergies"},
                                     {"allergies", "Penicillin, Sulfa"},
                                     {"chronic_conditions", "Diabetes; Hypertension"}});
    const std::string unknown = patient({{"name", "Not Recorded"}});
    const Json nkda = fhir_json("/fhir/AllergyIntolerance?patient=" + none);
    ASSERT_EQ(nkda["total"], 1);
    EXPECT_EQ(
        nkda["entry"][0]["resource"]["code"]["coding"][0],
        Json::parse(R"({"system": "http://snomed.info/sct", "code": "716186003", "display": "No known allergy"})"));
    const Json listed = fhir_json("/fhir/AllergyIntolerance?patient=Patient/" + two);
    ASSERT_EQ(listed["total"], 2);
    EXPECT_EQ(listed["entry"][1]["resource"]["code"]["text"], "Sulfa");
    EXPECT_EQ(fhir_json("/fhir/AllergyIntolerance/" + two + "-allergy-1")["code"]["text"], "Penicillin");
    EXPECT_EQ(fhir_json("/fhir/AllergyIntolerance?patient=" + unknown)["total"], 0);
    EXPECT_EQ(fhir("/fhir/AllergyIntolerance").status, 400);  // names no patient
    EXPECT_EQ(fhir("/fhir/AllergyIntolerance/" + two + "-allergy-3").status, 404);
    const Json conditions = fhir_json("/fhir/Condition?patient=" + two);
    EXPECT_EQ(ids_of(conditions), (std::vector<std::string>{two + "-condition-1", two + "-condition-2"}));
    EXPECT_EQ(conditions["entry"][1]["resource"]["code"]["text"], "Hypertension");
}

TEST_F(FhirApiTest, PrescriptionsAreOneMedicationRequestPerItem) {
    clock::FixedClock fixed(kFhirNowMs);
    const std::string id = patient({{"name", "Rx Patient"}});
    PrescriptionRecord rx;
    rx.patient_id = id;
    rx.patient_name = "Rx Patient";
    rx.doctor_id = "doc-1";
    rx.doctor_name = "Dr. Rao";
    rx.diagnosis = "Chest infection";
    rx.items = {{"Amoxicillin 500mg", "AMX500", "1 tablet", "TDS", "5 days"},
                {"Paracetamol 500mg", "PCM500", "2 tablets", "QDS", "2 days"}};
    const std::string made = store().add_prescription(rx);
    fixed.advance(3LL * 24 * 3600 * 1000);  // the paracetamol's course has ended
    const Json bundle = fhir_json("/fhir/MedicationRequest?patient=" + id);
    EXPECT_EQ(ids_of(bundle), (std::vector<std::string>{made + "-0", made + "-1"}));
    const Json first = fhir_json("/fhir/MedicationRequest/" + made + "-0");
    EXPECT_EQ(first["status"], "active");
    EXPECT_EQ(first["intent"], "order");
    EXPECT_EQ(first["medicationCodeableConcept"]["text"], "Amoxicillin 500mg");
    EXPECT_EQ(first["requester"]["reference"], "Practitioner/doc-1");
    EXPECT_EQ(first["authoredOn"], clock::moment_text_at(kFhirNowMs).substr(0, 10));
    EXPECT_EQ(first["dosageInstruction"][0]["text"], "1 tablet, TDS, for 5 days");
    EXPECT_EQ(ids_of(fhir_json("/fhir/MedicationRequest?patient=" + id + "&status=completed")),
              std::vector<std::string>{made + "-1"});
    EXPECT_EQ(ids_of(fhir_json("/fhir/MedicationRequest?requester=Practitioner/doc-1&status=active")),
              std::vector<std::string>{made + "-0"});
    EXPECT_EQ(fhir("/fhir/MedicationRequest/" + made + "-2").status, 404);
}

TEST_F(FhirApiTest, EachReadOfPatientDataIsOneAuditRowNamingTheType) {
    const std::string id = patient({{"name", "Audited Patient"}, {"allergies", "NKDA"}});
    for (int i = 0; i < 3; ++i)
        recording(id, "2025-12-0" + std::to_string(i + 1) + " 10:00:00", {{"pulse", 70}, {"rr", 14}});
    struct Case {
        std::string target;
        const char* entity;
    } cases[] = {
        {"/fhir/Patient/" + id, "Patient"},
        {"/fhir/Patient?name=audited", "Patient"},
        {"/fhir/Observation?patient=" + id + "&_count=2", "Observation"},
        {"/fhir/AllergyIntolerance?patient=" + id, "AllergyIntolerance"},
    };
    for (const Case& c : cases) {
        const std::int64_t before = audit_rows(c.entity);
        fhir_json(c.target);
        EXPECT_EQ(audit_rows(c.entity), before + 1) << c.target;
    }
    AuditFilter f;
    f.patient_id = id;
    f.entity = "Observation";
    const Rows rows = store().get_audit_page(f, 0, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("username"), "dr.rao");
    EXPECT_TRUE(rows[0].text("door").starts_with("LAN")) << rows[0].text("door");
    // A search that finds nobody's data reads none.
    const std::int64_t before = audit_rows("Patient");
    fhir_json("/fhir/Patient?name=nobody");
    EXPECT_EQ(audit_rows("Patient"), before);
}

TEST_F(FhirApiTest, BookingsAreAppointmentsAndOutpatientEncounters) {
    const std::string id = patient({{"name", "Visit Patient"}});
    exec("INSERT INTO doctors (id, name, specialty, department) VALUES ('doc-7', 'Dr. Iyer', 'ENT', 'ENT')");
    OpResult booked = store().add_appointment(appointment_record({{"patient_id", id},
                                                                  {"doctor_id", "doc-7"},
                                                                  {"date", "2025-12-10"},
                                                                  {"time", "02:30 PM"},
                                                                  {"status", "Completed"}}));
    ASSERT_TRUE(booked.ok) << booked.text;
    const Json appointment = fhir_json("/fhir/Appointment/" + booked.text);
    EXPECT_EQ(appointment["status"], "fulfilled");
    EXPECT_EQ(appointment["start"], fhir::fhir_date_time("2025-12-10 14:30:00"));
    const Json encounter = fhir_json("/fhir/Encounter/" + booked.text);
    EXPECT_EQ(encounter["class"]["code"], "AMB");
    EXPECT_EQ(encounter["status"], "finished");
    struct Case {
        std::string query;
        std::size_t found;
    } cases[] = {
        {"Encounter?patient=" + id, 1},
        {"Encounter?class=AMB&status=finished", 1},
        {"Encounter?class=IMP", 0},
        {"Encounter?class=http://terminology.hl7.org/CodeSystem/v3-ActCode|AMB", 1},
        {"Encounter?date=2025-12-10", 1},
        {"Encounter?date=gt2025-12-10", 0},
        {"Appointment?practitioner=doc-7&status=fulfilled", 1},
        {"Appointment?status=booked", 0},
        {"Appointment?patient=" + id + "&date=le2025-12-31", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(fhir_json("/fhir/" + c.query)["total"], c.found) << c.query;
}

TEST_F(FhirApiTest, StaysAreInpatientEncountersAtTheirBed) {
    clock::FixedClock fixed(kFixedMs);
    const auto [bed, id] = bed_and_patient("ICU 1", "Stay Patient");
    CommandContext cc(store(), Actor::desk(session_user("NURSE")));
    ASSERT_TRUE(admit(cc, bed, id));
    const std::string admitted = clock::moment_text();
    fixed.advance(2LL * 24 * 3600 * 1000);
    const Json open = fhir_json("/fhir/Encounter?patient=" + id + "&class=IMP");
    ASSERT_EQ(open["total"], 1);
    const Json stay = open["entry"][0]["resource"];
    EXPECT_EQ(stay["status"], "in-progress");
    EXPECT_EQ(stay["period"], Json({{"start", fhir::fhir_date_time(admitted)}}));
    EXPECT_EQ(stay["location"][0]["location"]["reference"], "Location/" + bed);
    EXPECT_EQ(fhir_json("/fhir/Location/" + bed)["operationalStatus"]["code"], "O");
    ASSERT_TRUE(discharge(cc, bed));
    const Json done = fhir_json("/fhir/Encounter/" + stay["id"].get<std::string>());
    EXPECT_EQ(done["status"], "finished");
    EXPECT_EQ(done["period"]["end"], fhir::fhir_date_time(clock::moment_text()));
    EXPECT_EQ(done["location"][0]["status"], "completed");
    struct Case {
        std::string query;
        std::size_t found;
    } cases[] = {
        {"status=finished", 1},
        {"status=in-progress", 0},
        {"date=" + admitted.substr(0, 10), 1},                                            // the stay's first day
        {"date=" + clock::moment_text_at(kFixedMs + 24 * 3600 * 1000).substr(0, 10), 1},  // a day within it
        {"date=gt" + clock::moment_text().substr(0, 10), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fhir_json("/fhir/Encounter?patient=" + id + "&" + c.query)["total"], c.found) << c.query;
}

TEST_F(FhirApiTest, WardsAndBedsAreLocationsWithTheirOperationalStatus) {
    const auto [bed, patient_id] = bed_and_patient("ICU 1", "Bed Patient");
    store().add_bed(bed_record({{"ward", "ICU"}, {"number", "ICU 2"}, {"type", "Standard"}}));
    store().add_bed(bed_record({{"ward", "General Ward"}, {"number", "GW 1"}, {"type", "Standard"}}));
    ASSERT_TRUE(store().admit_patient(bed, patient_id).ok);
    const Json all = fhir_json("/fhir/Location");
    EXPECT_EQ(ids_of(all),
              (std::vector<std::string>{"ward-General.20Ward", "bed-gen-GW-1", "ward-ICU", bed, "bed-icu-ICU-2"}));
    const Json occupied = fhir_json("/fhir/Location/" + bed);
    EXPECT_EQ(occupied["operationalStatus"]["code"], "O");
    EXPECT_EQ(occupied["partOf"]["reference"], "Location/ward-ICU");
    EXPECT_EQ(fhir_json("/fhir/Location/ward-General.20Ward")["name"], "General Ward");
    struct Case {
        std::string query;
        std::vector<std::string> found;
    } cases[] = {
        {"partof=Location/ward-ICU", {bed, "bed-icu-ICU-2"}},
        {"operational-status=O", {bed}},
        {"operational-status=http://terminology.hl7.org/CodeSystem/v2-0116|U", {"bed-gen-GW-1", "bed-icu-ICU-2"}},
        {"name=general", {"ward-General.20Ward"}},
        {"name=icu 2", {"bed-icu-ICU-2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids_of(fhir_json("/fhir/Location?" + c.query)), c.found) << c.query;
    EXPECT_EQ(fhir("/fhir/Location/ward-Nowhere").status, 404);
}

}  // namespace
