// The vital-signs chart: each recording kept with who and when, its NEWS2,
// the escalation it raises, and the per-patient SpO2 scale.
#include <gtest/gtest.h>

#include "lan_fixture.h"
#include "services/bed_board.h"
#include "services/commands/registry.h"

namespace medivane::testing {
namespace {

class VitalSignsTest : public LanApi {
protected:
    void SetUp() override {
        LanApi::SetUp();
        patient_ = store().add_patient(patient_record({{"name", "Asha"}, {"pulse", 72}})).text;
    }
    CommandContext as(const std::string& username, Door door = Door::Desk) {
        const Row account = *store().get_active_account(username);
        return CommandContext(store(), door == Door::Desk ? Actor::desk(account) : Actor::lan(account, "10.0.0.7"),
                              &revision());
    }
    std::string ago(std::int64_t ms) const { return clock::moment_text_at(kFixedMs - ms); }
    // Every parameter in its 0 band, measured now.
    static VitalSigns normal() {
        return {.vitals = {.bp = "120/80", .pulse = 70, .spo2 = 97, .temp = "37.0\u00b0C", .rr = 16},
                .oxygen = false,
                .consciousness = "A"};
    }
    std::int64_t escalations() const {
        return count("SELECT COUNT(*) FROM audit_log WHERE action = 'news2_escalation'");
    }

    clock::FixedClock clock_{kFixedMs};
    std::string patient_;
};

TEST_F(VitalSignsTest, ARecordingIsKeptWithWhoAndWhenBesideThePatientsLatestValues) {
    const std::int64_t outbox = count("SELECT COUNT(*) FROM sync_outbox WHERE entity = 'vital_signs'");
    const std::int64_t audit = count("SELECT COUNT(*) FROM audit_log");
    CommandContext nina = as("nina", Door::Lan);
    VitalSigns given = normal();
    given.vitals.temp = "98.6 F";
    given.oxygen = true;
    given.o2_flow = 2.5;
    given.vitals.rr = std::nullopt;
    const auto r = record_vital_signs(nina, patient_, given);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r.value().news2.text(), "NEWS2: incomplete (no RR)");

    const Row row = store().get_vital_signs_page(patient_, 0, 10).at(0);
    EXPECT_EQ(row.text("id"), r.value().id);
    EXPECT_EQ(row.text("recorded_at"), clock::moment_text_at(kFixedMs));
    EXPECT_EQ(row.text("entered_by"), user_id("nina"));
    EXPECT_EQ(row.integer("systolic"), 120);
    EXPECT_EQ(row.integer("diastolic"), 80);
    EXPECT_DOUBLE_EQ(row.real("temperature"), 98.6);
    EXPECT_EQ(row.text("temp_unit"), "F");
    EXPECT_TRUE(row.is_null("rr"));  // not measured stays not recorded
    EXPECT_EQ(row.integer("oxygen"), 1);
    EXPECT_DOUBLE_EQ(row.real("o2_flow"), 2.5);
    EXPECT_EQ(row.text("consciousness"), "A");
    EXPECT_TRUE(row.is_null("news2_score"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE entity = 'vital_signs'"), outbox + 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), audit + 1);

    // The patient row keeps the latest values as it always did.
    const Row p = *store().get_patient_by_id(patient_);
    EXPECT_EQ(p.text("bp"), "120/80");
    EXPECT_EQ(p.text("temp"), "98.6\u00b0F");
    EXPECT_TRUE(p.is_null("rr"));

    // A late entry of an earlier measurement joins the chart but leaves the latest values.
    VitalSigns earlier = normal();
    earlier.recorded_at = ago(3 * 3600 * 1000);
    earlier.vitals.pulse = 110;
    ASSERT_TRUE(record_vital_signs(nina, patient_, earlier).ok());
    EXPECT_EQ(store().get_patient_by_id(patient_)->integer("pulse"), 70);
    const Rows chart = store().get_vital_signs_page(patient_, 0, 10);
    ASSERT_EQ(chart.size(), 2u);
    EXPECT_EQ(chart[0].text("id"), r.value().id);  // newest measured first
    EXPECT_EQ(chart[1].integer("pulse"), 110);
    EXPECT_EQ(*news2_of(chart[1]).score, 1);
}

TEST_F(VitalSignsTest, RefusesWhatNoChartShouldHoldAndWritesNothing) {
    struct Case {
        const char* what;
        std::function<void(VitalSigns&)> change;
        const char* message;
    } cases[] = {
        {"a pulse of 301", [](VitalSigns& v) { v.vitals.pulse = 301; }, "Pulse must be between 20 and 300 bpm."},
        {"a flow of 16 L/min", [](VitalSigns& v) { v.oxygen = true; v.o2_flow = 16; }, "Oxygen flow must be between 0 and 15 L/min."},
        {"a negative flow", [](VitalSigns& v) { v.oxygen = true; v.o2_flow = -1; }, "Oxygen flow must be between 0 and 15 L/min."},
        {"a flow on air", [](VitalSigns& v) { v.o2_flow = 2; }, "An oxygen flow is recorded only for a patient on oxygen."},
        {"a flow without air or oxygen", [](VitalSigns& v) { v.oxygen.reset(); v.o2_flow = 2; },
         "An oxygen flow is recorded only for a patient on oxygen."},
        {"consciousness X", [](VitalSigns& v) { v.consciousness = "X"; }, "Consciousness must be one of A, C, V, P or U (ACVPU)."},
        {"consciousness Alert", [](VitalSigns& v) { v.consciousness = "Alert"; }, "Consciousness must be one of A, C, V, P or U (ACVPU)."},
        {"a minute ahead", [&](VitalSigns& v) { v.recorded_at = ago(-60 * 1000); }, "Vital signs cannot be recorded in the future."},
        {"24 h and a second back", [&](VitalSigns& v) { v.recorded_at = ago(24 * 3600 * 1000 + 1000); },
         "Vital signs can be recorded at most 24 hours after they were measured."},
        {"a moment that is no moment", [](VitalSigns& v) { v.recorded_at = "2026-13-01 10:00:00"; },
         "The time measured must be written YYYY-MM-DD HH:MM:SS."},
        {"nothing measured", [](VitalSigns& v) { v = {}; }, "No vital sign was given."},
    };
    const std::int64_t rows = count("SELECT COUNT(*) FROM vital_signs"), audit = count("SELECT COUNT(*) FROM audit_log");
    for (const Case& c : cases) {
        VitalSigns v = normal();
        c.change(v);
        CommandContext ctx = as("nina");
        EXPECT_EQ(record_vital_signs(ctx, patient_, v).message(), c.message) << c.what;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM vital_signs"), rows);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), audit);

    // The edges themselves are accepted.
    for (auto change : std::vector<std::function<void(VitalSigns&)>>{
             [&](VitalSigns& v) { v.recorded_at = ago(24 * 3600 * 1000); },
             [](VitalSigns& v) { v.oxygen = true; v.o2_flow = 15; },
             [](VitalSigns& v) { v.oxygen = true; v.o2_flow = 0; }}) {
        VitalSigns v = normal();
        change(v);
        CommandContext ctx = as("nina");
        EXPECT_TRUE(record_vital_signs(ctx, patient_, v).ok());
    }
    CommandContext ctx = as("nina");
    EXPECT_EQ(record_vital_signs(ctx, "pat-none", normal()).refused().kind, Refusal::NotFound);
}

TEST_F(VitalSignsTest, MovingIntoTheMediumOrHighBandIsAuditedAndRaisesTheRevision) {
    struct Step {
        const char* what;
        int pulse;  // 131 scores 3, 111 scores 2
        int rr;     // 21 scores 2, 25 scores 3
        int spo2;   // 95 scores 1
        bool escalates;
    } steps[] = {
        {"low", 70, 16, 97, false},
        {"low-medium: a single 3", 131, 16, 97, false},
        {"medium", 131, 21, 97, true},
        {"medium again", 111, 25, 97, false},
        {"high", 131, 25, 95, true},
        {"back to low", 70, 16, 97, false},
        {"straight to high", 131, 25, 95, true},
    };
    std::int64_t expected = escalations();
    for (const Step& s : steps) {
        VitalSigns v = normal();
        v.vitals.pulse = s.pulse;
        v.vitals.rr = s.rr;
        v.vitals.spo2 = s.spo2;
        clock_.advance(60 * 1000);
        const std::int64_t before = revision().get();
        CommandContext ctx = as("nina");
        const auto r = record_vital_signs(ctx, patient_, v);
        ASSERT_TRUE(r.ok()) << s.what << ": " << r.message();
        EXPECT_EQ(r.value().escalated, s.escalates) << s.what;
        expected += s.escalates ? 1 : 0;
        EXPECT_EQ(escalations(), expected) << s.what;
        EXPECT_GT(revision().get(), before) << s.what;
    }
    const Row row = store().get_audit_page({.action = "news2_escalation"}, 0, 1).at(0);
    EXPECT_EQ(row.text("patient_id"), patient_);
    EXPECT_EQ(row.text("username"), "nina");
    EXPECT_EQ(row.text("summary"), "Asha: NEWS2: 7 (high) (was 0, low)");

    // A late entry of an older, worse measurement moves nobody.
    VitalSigns late = normal();
    late.recorded_at = ago(3600 * 1000);
    late.vitals.pulse = 131;
    late.vitals.rr = 25;
    CommandContext ctx = as("nina");
    EXPECT_FALSE(record_vital_signs(ctx, patient_, late).value().escalated);
}

TEST_F(VitalSignsTest, OnlyADoctorOrAdministratorSetsScale2AndLaterScoresUseIt) {
    for (const char* who : {"nina", "phil", "bill"}) {
        CommandContext ctx = as(who);
        EXPECT_EQ(set_spo2_scale(ctx, patient_, 2).message(), "Only a doctor or an administrator sets the NEWS2 SpO2 scale.")
            << who;
    }
    EXPECT_EQ(store().get_spo2_scale(patient_), 1);
    VitalSigns v = normal();
    v.vitals.spo2 = 88;
    CommandContext nina = as("nina");
    EXPECT_EQ(*record_vital_signs(nina, patient_, v).value().news2.score, 3);  // scale 1: <=91

    CommandContext doctor = as("dr.rao");
    ASSERT_TRUE(set_spo2_scale(doctor, patient_, 2).ok());
    EXPECT_EQ(store().get_audit_page({.action = "set_spo2_scale"}, 0, 1).at(0).text("summary"),
              "NEWS2 SpO2 scale: 1 \u2192 2");
    EXPECT_EQ(*record_vital_signs(nina, patient_, v).value().news2.score, 0);  // scale 2: 88-92
    // Each recording keeps the scale it was scored on.
    const Rows chart = store().get_vital_signs_page(patient_, 0, 2);
    EXPECT_EQ(*news2_of(chart[0]).score, 0);
    EXPECT_EQ(*news2_of(chart[1]).score, 3);
    CommandContext admin = as("admin");
    EXPECT_TRUE(set_spo2_scale(admin, patient_, 1).ok());
    EXPECT_EQ(set_spo2_scale(admin, patient_, 3).message(), "The NEWS2 SpO2 scale is 1 or 2.");
}

TEST_F(VitalSignsTest, BothDoorsKeepTheSameRowScoreAndRefusals) {
    struct Case {
        const char* what;
        Json body;         // as a tablet posts it
        VitalSigns desk;   // as the desk asks for it
        int status;        // the LAN's answer; 200 when both accept
        const char* message = "";
    } cases[] = {
        {"a full set on oxygen",
         {{"bp", "98/60"}, {"pulse", 112}, {"spo2", 93}, {"temp", "38.4 c"}, {"rr", 22}, {"oxygen", true},
          {"o2_flow", 4}, {"consciousness", "A"}},
         {.vitals = {.bp = "98/60", .pulse = 112, .spo2 = 93, .temp = "38.4 c", .rr = 22}, .oxygen = true,
          .o2_flow = 4, .consciousness = "A"},
         200},
        {"half a set, an hour ago",
         {{"recorded_at", ago(3600 * 1000)}, {"pulse", 80}, {"temp", "99.5 F"}},
         {.recorded_at = ago(3600 * 1000), .vitals = {.pulse = 80, .temp = "99.5 F"}},
         200},
        {"a pulse of 19", {{"pulse", 19}}, {.vitals = {.pulse = 19}}, 400, "Pulse must be between 20 and 300 bpm."},
        {"a flow of 15.5", {{"oxygen", true}, {"o2_flow", 15.5}}, {.oxygen = true, .o2_flow = 15.5}, 400,
         "Oxygen flow must be between 0 and 15 L/min."},
        {"consciousness Z", {{"consciousness", "Z"}}, {.consciousness = "Z"}, 400,
         "Consciousness must be one of A, C, V, P or U (ACVPU)."},
        {"tomorrow", {{"pulse", 80}, {"recorded_at", ago(-24 * 3600 * 1000)}},
         {.recorded_at = ago(-24 * 3600 * 1000), .vitals = {.pulse = 80}}, 400,
         "Vital signs cannot be recorded in the future."},
        {"two days back", {{"pulse", 80}, {"recorded_at", ago(48 * 3600 * 1000)}},
         {.recorded_at = ago(48 * 3600 * 1000), .vitals = {.pulse = 80}}, 400,
         "Vital signs can be recorded at most 24 hours after they were measured."},
    };
    const std::string tablet_patient = store().add_patient(patient_record({{"name", "Ravi"}})).text;
    for (const Case& c : cases) {
        CommandContext ctx = as("nina");
        const auto at_desk = record_vital_signs(ctx, patient_, c.desk);
        const ApiResponse on_lan = post("/api/patients/" + tablet_patient + "/vitals", basic("nina"), c.body);
        ASSERT_EQ(on_lan.status, c.status) << c.what << ": " << on_lan.body;
        const Json answer = Json::parse(on_lan.body);
        EXPECT_EQ(at_desk.message(), c.message) << c.what;
        if (!at_desk.ok()) {
            EXPECT_EQ(answer.at("message"), c.message) << c.what;
            continue;
        }
        const Row desk_row = *store().get_vital_signs_by_id(at_desk.value().id);
        const Row lan_row = *store().get_vital_signs_by_id(answer.at("vital_signs").at("id").get<std::string>());
        for (std::size_t i = 0; i < desk_row.size(); ++i) {
            const std::string& column = desk_row.name_at(i);
            if (column == "id" || column == "patient_id" || column == "entered_at") continue;
            EXPECT_EQ(value_text(desk_row.value_at(i)), lan_row.text(column)) << c.what << ": " << column;
        }
        const News2& n = at_desk.value().news2;
        const Json& news2 = answer.at("vital_signs").at("news2");
        EXPECT_EQ(news2.at("score"), n.score ? Json(*n.score) : Json(nullptr)) << c.what;
        EXPECT_EQ(news2.at("band"), n.band ? Json(news2_band_name(*n.band)) : Json(nullptr)) << c.what;
        EXPECT_EQ(news2.at("missing").size(), n.missing.size()) << c.what;
    }
    // The full set: 22/min 2, 93 % 2, oxygen 2, 98 mmHg 2, 112/min 2, alert 0, 38.4 1.
    const Json first = Json::parse(get("/api/patients/" + tablet_patient + "/vitals", basic("nina")).body);
    ASSERT_EQ(first.at("count"), 2);
    const Json& newest = first.at("vital_signs").at(0);  // newest measured first: the full set was taken now
    EXPECT_EQ(newest.at("news2"), (Json{{"score", 11}, {"band", "high"}, {"missing", Json::array()}}));
    EXPECT_EQ(newest.at("bp"), "98/60");
    EXPECT_EQ(newest.at("temp"), "38.4\u00b0C");
    EXPECT_EQ(newest.at("oxygen"), true);
    EXPECT_EQ(first.at("vital_signs").at(1).at("news2"),
              (Json{{"score", nullptr}, {"band", nullptr},
                    {"missing", {"rr", "spo2", "oxygen", "bp", "consciousness"}}}));
}

TEST_F(VitalSignsTest, TheLanChartIsPagedNewestFirstForClinicalRolesOnly) {
    for (int i = 0; i < 3; ++i) {
        VitalSigns v = normal();
        v.recorded_at = ago((3 - i) * 3600 * 1000);
        v.vitals.pulse = 60 + i;
        CommandContext ctx = as("nina");
        ASSERT_TRUE(record_vital_signs(ctx, patient_, v).ok());
    }
    const std::string chart = "/api/patients/" + patient_ + "/vitals";
    const ApiResponse page = get(chart + "?limit=2", basic("dr.rao"));
    ASSERT_EQ(page.status, 200) << page.body;
    const Json body = Json::parse(page.body);
    EXPECT_EQ(page.header("X-Total-Count"), "3");
    EXPECT_EQ(page.header("Link"), "<" + chart + "?limit=2&offset=2>; rel=\"next\"");
    EXPECT_EQ(body.at("vital_signs").at(0).at("pulse"), 62);
    EXPECT_EQ(body.at("vital_signs").at(1).at("pulse"), 61);
    EXPECT_EQ(Json::parse(get(chart + "?limit=2&offset=2", basic("dr.rao")).body).at("vital_signs").at(0).at("pulse"), 60);

    EXPECT_EQ(get(chart, basic("phil")).status, 403);
    EXPECT_EQ(post(chart, basic("bill"), Json{{"pulse", 80}}).status, 403);
    EXPECT_EQ(get("/api/patients/pat-none/vitals", basic("nina")).status, 404);
    EXPECT_EQ(post("/api/patients/pat-none/vitals", basic("nina"), Json{{"pulse", 80}}).status, 404);
    EXPECT_EQ(post(chart, basic("nina"), Json{{"oxygen", "yes"}}).status, 400);
}

TEST_F(VitalSignsTest, TheBedBoardCarriesEachOccupiedBedsLatestCompleteScore) {
    const auto [bed, patient] = bed_and_patient("B-7", "Mira");
    bed_and_patient("B-8", "Nobody");  // a free bed
    {
        CommandContext ctx = as("nina");
        ASSERT_TRUE(store().admit_patient(bed, patient).ok);
        VitalSigns worse = normal();
        worse.recorded_at = ago(2 * 3600 * 1000);
        worse.vitals.rr = 25;
        ASSERT_TRUE(record_vital_signs(ctx, patient, worse).ok());
        // A newer but incomplete recording does not hide the complete one.
        ASSERT_TRUE(record_vital_signs(ctx, patient, {.vitals = {.pulse = 88}}).ok());
    }
    const Json beds = Json::parse(get("/api/beds", basic("nina")).body).at("beds");
    for (const Json& b : beds) {
        if (b.at("id") == bed)
            EXPECT_EQ(b.at("news2"), (Json{{"score", 3}, {"band", "low-medium"}, {"recorded_at", ago(2 * 3600 * 1000)}}));
        else
            EXPECT_FALSE(b.contains("news2")) << b.at("id");  // a free bed reads as it always did
    }
}

// GET /api/beds reads each bed joined to its kept score at once: the bytes
// must be those of the beds and their scores read apart.
TEST_F(VitalSignsTest, TheBedBoardsOneReadGivesTheBytesOfTheBedsAndScoresReadApart) {
    const auto [scored, mira] = bed_and_patient("B-1", "Mira");
    const auto [unscored, ravi] = bed_and_patient("B-2", "Ravi");
    const auto [freed, omar] = bed_and_patient("A-3", "Omar");
    bed_and_patient("C-4", "Nobody");  // free all along
    CommandContext ctx = as("nina");
    for (const auto& [bed, patient] : {std::pair{scored, mira}, {unscored, ravi}, {freed, omar}})
        ASSERT_TRUE(store().admit_patient(bed, patient).ok);
    VitalSigns older = normal();
    older.recorded_at = ago(3600 * 1000);
    older.vitals.rr = 25;
    ASSERT_TRUE(record_vital_signs(ctx, mira, normal()).ok());
    ASSERT_TRUE(record_vital_signs(ctx, mira, older).ok());  // entered later, measured earlier
    ASSERT_TRUE(record_vital_signs(ctx, ravi, {.vitals = {.pulse = 88}}).ok());  // incomplete only
    ASSERT_TRUE(record_vital_signs(ctx, omar, normal()).ok());
    ASSERT_TRUE(store().discharge_bed(freed).ok);  // a free bed whose last patient kept a score

    const std::string body = get("/api/beds", basic("nina")).body;
    EXPECT_EQ(body, bed_list_json(store().get_beds(), store().get_bed_news2(), revision().get()));
    const Json beds = Json::parse(body).at("beds");
    ASSERT_EQ(beds.size(), 4u);
    EXPECT_EQ(beds.at(0).at("id"), freed);  // the wards' order: ward, then number
    EXPECT_FALSE(beds.at(0).contains("news2"));
    EXPECT_EQ(beds.at(1).at("news2").at("score"), 0);
    EXPECT_EQ(beds.at(2).at("news2"), nullptr);
    EXPECT_FALSE(beds.at(3).contains("news2"));
}

}  // namespace
}  // namespace medivane::testing
