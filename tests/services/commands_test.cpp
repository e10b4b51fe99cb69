// The commands that both doors call: what they refuse, what they derive, and
// that a write from either door raises the LAN revision.
#include <gtest/gtest.h>

#include "lan_fixture.h"
#include "services/commands/registry.h"

namespace medivane::testing {
namespace {

class CommandsTest : public LanApi {
protected:
    CommandContext desk() { return CommandContext(store(), Actor::desk(*store().get_active_account("nina")), &revision()); }
};

TEST_F(CommandsTest, DeskAndLanRefuseTheSameRegistrations) {
    struct Case {
        const char* what;
        Json body;        // as a LAN client sends it
        NewPatient desk;  // as the desk asks for it
        int status;       // the LAN's answer; 200 when both accept
    } cases[] = {
        {"a name", {{"name", "Asha"}}, {.name = "Asha"}, 200},
        {"a blank name", {{"name", "   "}}, {.name = "   "}, 400},
        {"an impossible age", {{"name", "Asha"}, {"age", 200}}, {.name = "Asha", .age = 200}, 400},
        {"a taken MRN", {{"name", "Ravi"}, {"mrn", "MRN-2026-0001"}}, {.name = "Ravi", .mrn = "MRN-2026-0001"}, 409},
    };
    ASSERT_TRUE(store().add_patient(patient_record({{"name", "First"}, {"mrn", "MRN-2026-0001"}})).ok);
    for (const Case& c : cases) {
        CommandContext ctx = desk();
        const auto at_desk = register_patient(ctx, c.desk);
        const ApiResponse on_lan = post("/api/patients", basic("nina"), c.body);
        EXPECT_EQ(on_lan.status, c.status) << c.what << ": " << on_lan.body;
        EXPECT_EQ(at_desk.ok(), c.status == 200) << c.what;
        if (!at_desk.ok())
            EXPECT_EQ(Json::parse(on_lan.body).at("message"), at_desk.message()) << c.what;
    }
}

TEST_F(CommandsTest, WritesFromEitherDoorRaiseTheRevisionAndRefusalsDoNot) {
    const std::int64_t start = revision().get();
    CommandContext ctx = desk();
    ASSERT_TRUE(register_patient(ctx, {.name = "Asha"}).ok());
    EXPECT_EQ(revision().get(), start + 1);
    EXPECT_FALSE(register_patient(ctx, {.name = ""}).ok());
    EXPECT_EQ(revision().get(), start + 1);
    ASSERT_EQ(post("/api/patients", basic("nina"), Json{{"name", "Ravi"}}).status, 200);
    EXPECT_EQ(revision().get(), start + 2);
}

TEST_F(CommandsTest, RegistrationFillsWhatTheCallerLeftOut) {
    CommandContext ctx = desk();
    const auto r = register_patient(ctx, {.name = "  Asha  "});
    ASSERT_TRUE(r.ok()) << r.message();
    const Row p = *store().get_patient_by_id(r.value());
    EXPECT_EQ(p.text("name"), "Asha");
    EXPECT_EQ(p.text("status"), "Outpatient");
    EXPECT_EQ(p.text("mrn").rfind("MRN-2026-", 0), 0u);
}

TEST_F(CommandsTest, VitalsOfAnUnknownPatientAreRefusedAndJournalNothing) {
    const std::int64_t outbox = count("SELECT COUNT(*) FROM sync_outbox");
    CommandContext ctx = desk();
    const auto r = update_vitals(ctx, "pat-none", {.pulse = 80}, "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.refused().kind, Refusal::NotFound);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), outbox);
}

}  // namespace
}  // namespace medivane::testing
