// The vital-signs chart: each recording kept with who and when, its NEWS2,
// the escalation it raises, and the per-patient SpO2 scale.
#include <gtest/gtest.h>

#include "lan_fixture.h"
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

}  // namespace
}  // namespace medivane::testing
