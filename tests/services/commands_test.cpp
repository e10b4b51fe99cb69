// The commands that both doors call: what they refuse, what they derive, and
// that a write from either door raises the LAN revision.
#include <gtest/gtest.h>

#include "lan_fixture.h"
#include "services/commands/registry.h"
// wards and appointments
#include "services/commands/appointments.h"
#include "services/commands/wards.h"
#include "services/desk_session.h"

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

// ---- wards and appointments ----

class WardCommandsTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        exec("INSERT INTO doctors (id, name, specialty, department, room) "
             "VALUES ('doc-1', 'Dr. Rao', 'Cardiology', 'Cardiology', 'OPD-3')");
    }
    struct Answer {
        bool ok;
        std::string message;
    };
    template <class T>
    static Answer answer(const Outcome<T>& o) {
        return {o.ok(), o.message()};
    }
    std::string last_payload(const std::string& action) const {
        return text("SELECT payload_json FROM sync_outbox WHERE action = '" + action + "' ORDER BY id DESC LIMIT 1");
    }
};

TEST_F(WardCommandsTest, DeskAndLanRefuseTheSameAdmissionsDischargesAndBookings) {
    auto [free_bed, asha] = bed_and_patient("ICU 1", "Asha");
    auto [taken_bed, ravi] = bed_and_patient("ICU 2", "Ravi");
    ASSERT_TRUE(store().admit_patient(taken_bed, ravi).ok);
    const Json booking{{"patient_id", asha}, {"doctor_id", "doc-1"}, {"date", "2026-10-02"}, {"time", "09:30 AM"}};
    auto book_with = [&](const char* key, const char* value) {
        Json b = booking;
        b[key] = value;
        return b;
    };
    auto desk_booking = [&](const Json& b) {
        Booking d{.patient_id = b.at("patient_id"), .doctor_id = b.at("doctor_id"), .date = b.at("date"), .time = b.at("time")};
        if (b.contains("status")) d.status = b.at("status").get<std::string>();
        return d;
    };
    struct Case {
        const char* what;
        const char* route;
        Json body;                                       // as a LAN client sends it
        std::function<Answer(CommandContext&)> at_desk;  // the same request at the desk
        int status;                                      // the LAN's answer
    };
    const Case cases[] = {
        {"an unknown bed", "/api/beds/admit", Json{{"bed_id", "bed-icu-ICU-9"}, {"patient_id", asha}},
         [&](CommandContext& c) { return answer(admit(c, "bed-icu-ICU-9", asha)); }, 404},
        {"an unknown patient", "/api/beds/admit", Json{{"bed_id", free_bed}, {"patient_id", "pat-none"}},
         [&](CommandContext& c) { return answer(admit(c, free_bed, "pat-none")); }, 404},
        {"an occupied bed", "/api/beds/admit", Json{{"bed_id", taken_bed}, {"patient_id", asha}},
         [&](CommandContext& c) { return answer(admit(c, taken_bed, asha)); }, 409},
        {"a patient admitted elsewhere", "/api/beds/admit", Json{{"bed_id", free_bed}, {"patient_id", ravi}},
         [&](CommandContext& c) { return answer(admit(c, free_bed, ravi)); }, 409},
        {"discharging an unknown bed", "/api/beds/discharge", Json{{"bed_id", "bed-icu-ICU-9"}},
         [&](CommandContext& c) { return answer(discharge(c, "bed-icu-ICU-9", ravi)); }, 404},
        {"booking an unknown patient", "/api/appointments", book_with("patient_id", "pat-none"),
         [&](CommandContext& c) { return answer(book_appointment(c, desk_booking(book_with("patient_id", "pat-none")))); }, 404},
        {"booking an unknown doctor", "/api/appointments", book_with("doctor_id", "doc-none"),
         [&](CommandContext& c) { return answer(book_appointment(c, desk_booking(book_with("doctor_id", "doc-none")))); }, 404},
        {"a date that is not on the calendar", "/api/appointments", book_with("date", "2026-02-29"),
         [&](CommandContext& c) { return answer(book_appointment(c, desk_booking(book_with("date", "2026-02-29")))); }, 400},
        {"a date in another form", "/api/appointments", book_with("date", "02/10/2026"),
         [&](CommandContext& c) { return answer(book_appointment(c, desk_booking(book_with("date", "02/10/2026")))); }, 400},
        {"a time that is not one", "/api/appointments", book_with("time", "13:30 PM"),
         [&](CommandContext& c) { return answer(book_appointment(c, desk_booking(book_with("time", "13:30 PM")))); }, 400},
        {"an unknown status", "/api/appointments", book_with("status", "Lost"),
         [&](CommandContext& c) { return answer(book_appointment(c, desk_booking(book_with("status", "Lost")))); }, 400},
    };
    const std::int64_t outbox = outbox_rows();
    for (const Case& c : cases) {
        CommandContext ctx = desk();
        const Answer desk_answer = c.at_desk(ctx);
        const ApiResponse lan = post(c.route, basic("admin"), c.body);
        EXPECT_FALSE(desk_answer.ok) << c.what;
        EXPECT_EQ(lan.status, c.status) << c.what << ": " << lan.body;
        EXPECT_EQ(Json::parse(lan.body).value("message", ""), desk_answer.message) << c.what;
    }
    EXPECT_EQ(outbox_rows(), outbox);
    EXPECT_EQ(revision().get(), 1);

    // Both doors book the same well-formed request, each with the date's next token.
    CommandContext ctx = desk();
    ASSERT_TRUE(book_appointment(ctx, desk_booking(booking)).ok());
    EXPECT_EQ(post("/api/appointments", basic("nina"), booking).status, 200);
    EXPECT_EQ(store().count_appointments(), 2);
    EXPECT_EQ(revision().get(), 3);
}

TEST_F(WardCommandsTest, AdmissionAndBookingTakeNamesFromTheRecordsNotFromTheCaller) {
    auto [bed, asha] = bed_and_patient("ICU 1", "Asha Verma");
    const std::string mrn = store().get_patient_by_id(asha)->text("mrn");
    ASSERT_EQ(post("/api/beds/admit", basic("nina"),
                   Json{{"bed_id", bed}, {"patient_id", asha}, {"patient_name", "<b>Someone Else</b>"}})
                  .status,
              200);
    EXPECT_EQ(store().get_beds().at(0).text("patient_name"), "Asha Verma");
    EXPECT_NE(last_payload("ADMIT").find("\"patient_name\": \"Asha Verma\""), std::string::npos);

    const ApiResponse booked = post("/api/appointments", basic("nina"),
                                    Json{{"patient_id", asha}, {"patient_name", "Fake"}, {"mrn", "MRN-FAKE"},
                                         {"doctor_id", "doc-1"}, {"doctor_name", "Dr. Fake"}, {"specialty", "Magic"},
                                         {"date", "2026-10-02"}, {"time", " 14:30 "}, {"type", " "}});
    ASSERT_EQ(booked.status, 200) << booked.body;
    const Row a = store().get_appointments().at(0);
    EXPECT_EQ(a.text("id"), Json::parse(booked.body).at("appointment_id"));
    EXPECT_EQ(a.text("patient_name"), "Asha Verma");
    EXPECT_EQ(a.text("mrn"), mrn);
    EXPECT_EQ(a.text("doctor_name"), "Dr. Rao");
    EXPECT_EQ(a.text("specialty"), "Cardiology");
    EXPECT_EQ(a.text("time"), "14:30");
    EXPECT_EQ(a.text("token_number"), "A-01");
    EXPECT_EQ(a.text("type"), "Consultation");
    EXPECT_EQ(a.text("status"), "Booked");
    EXPECT_EQ(last_payload("CREATE").find("Fake"), std::string::npos);
}

TEST_F(WardCommandsTest, ADeskAdmissionMovesTheRevisionThatBedBoardsPoll) {
    auto [bed, asha] = bed_and_patient("ICU 1", "Asha");
    // What the main window does at sign-in and when its LAN server starts.
    DeskSession::sign_in(*store().get_active_account("nina"));
    DeskSession::set_revision(&revision());
    struct Reset {
        ~Reset() {
            DeskSession::set_revision(nullptr);
            DeskSession::sign_out();
        }
    } reset;
    auto polled = [&] { return Json::parse(get("/api/sync/revision", basic("nina")).body).at("revision").get<int>(); };
    const int before = polled();
    CommandContext ctx = desk_context(store());
    EXPECT_EQ(ctx.actor().door, Door::Desk);
    ASSERT_TRUE(admit(ctx, bed, asha).ok());
    EXPECT_EQ(polled(), before + 1);
    ASSERT_TRUE(discharge(ctx, bed, asha).ok());
    EXPECT_EQ(polled(), before + 2);
    EXPECT_FALSE(discharge(ctx, bed, asha).ok());  // the bed no longer holds her
    EXPECT_EQ(polled(), before + 2);
}

TEST_F(WardCommandsTest, AppointmentStatusesMoveOneStepOrToCancelledFromTheStatusSeen) {
    struct Case {
        const char* stored;  // the appointment's status in the file
        const char* from;    // the status the caller saw
        const char* to;
        std::optional<Refusal> refused;
    } cases[] = {
        {"Booked", "Booked", "Checked-in", std::nullopt},
        {"Checked-in", "Checked-in", "In Consultation", std::nullopt},
        {"In Consultation", "In Consultation", "Completed", std::nullopt},
        {"Checked-in", "Checked-in", "Cancelled", std::nullopt},
        {"Booked", "Booked", "Completed", Refusal::Invalid},          // skips two steps
        {"Checked-in", "Checked-in", "Booked", Refusal::Invalid},     // backwards
        {"Completed", "Completed", "Cancelled", Refusal::Invalid},    // finished
        {"Cancelled", "Cancelled", "Booked", Refusal::Invalid},       // revived
        {"No-show", "No-show", "Checked-in", Refusal::Invalid},       // off the chain
        {"Cancelled", "Booked", "Checked-in", Refusal::Conflict},     // cancelled since it was seen
        {"Checked-in", "Booked", "Checked-in", Refusal::Conflict},    // moved by another desk
    };
    const std::string asha = bed_and_patient("ICU 1", "Asha").second;
    CommandContext ctx = desk();
    for (const Case& c : cases) {
        const auto booked = book_appointment(ctx, {.patient_id = asha, .doctor_id = "doc-1", .date = "2026-10-02",
                                                   .time = "09:00 AM", .status = c.stored == std::string("No-show")
                                                                                   ? std::nullopt
                                                                                   : std::optional<std::string>(c.stored)});
        ASSERT_TRUE(booked.ok()) << booked.message();
        if (c.stored == std::string("No-show")) exec("UPDATE appointments SET status = 'No-show' WHERE id = '" + booked.value() + "'");
        const std::int64_t outbox = outbox_rows(), rev = revision().get();
        const auto r = change_appointment_status(ctx, booked.value(), c.from, c.to);
        EXPECT_EQ(r.ok(), !c.refused) << c.stored << " " << c.from << " -> " << c.to << ": " << r.message();
        if (c.refused && !r.ok()) EXPECT_EQ(r.refused().kind, *c.refused) << c.from << " -> " << c.to;
        EXPECT_EQ(store().get_appointments_page({}, 0, 100).back().text("status"), r.ok() ? c.to : c.stored);
        EXPECT_EQ(outbox_rows(), outbox + (r.ok() ? 1 : 0));
        EXPECT_EQ(revision().get(), rev + (r.ok() ? 1 : 0));
        exec("DELETE FROM appointments");
    }
    const auto unknown = change_appointment_status(ctx, "apt-none", "Booked", "Checked-in");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.refused().kind, Refusal::NotFound);
}

TEST_F(WardCommandsTest, NewBedsNeedAWardANumberAndADailyRateInRange) {
    struct Case {
        NewBed bed;
        std::optional<Refusal> refused;
        const char* result;  // the new ID or the refusal
    } cases[] = {
        {{.ward = " ICU ", .number = " ICU 5 ", .type = " General ", .daily_rate = 350'50}, std::nullopt,
         "bed-icu-ICU-5"},
        {{.ward = "ICU", .number = "ICU-5", .daily_rate = 200'00}, Refusal::Conflict, "Bed number 'ICU-5' already exists."},
        {{.ward = "  ", .number = "X-1", .daily_rate = 200'00}, Refusal::Invalid,
         "Please specify both Ward and Bed Identifier."},
        {{.ward = "ICU", .number = "", .daily_rate = 200'00}, Refusal::Invalid,
         "Please specify both Ward and Bed Identifier."},
        {{.ward = "ICU", .number = "X-2", .daily_rate = 9'99}, Refusal::Invalid,
         "The daily rate must be between 10.00 and 10,000.00."},
        {{.ward = "ICU", .number = "X-3", .daily_rate = 10'000'01}, Refusal::Invalid,
         "The daily rate must be between 10.00 and 10,000.00."},
        {{.ward = "ICU", .number = "X-4", .daily_rate = 10'000'00}, std::nullopt, "bed-icu-X-4"},
    };
    CommandContext ctx = desk();
    for (const Case& c : cases) {
        const auto r = add_bed(ctx, c.bed);
        EXPECT_EQ(r.ok() ? r.value() : r.message(), c.result);
        if (c.refused && !r.ok()) EXPECT_EQ(r.refused().kind, *c.refused) << c.result;
    }
    const Row first = store().get_beds("ICU").at(0);
    EXPECT_EQ(first.text("number"), "ICU 5");
    EXPECT_EQ(first.text("type"), "General");
    EXPECT_EQ(first.get("daily_rate"), Value(350.5));
    EXPECT_EQ(revision().get(), 3);
}

}  // namespace
}  // namespace medivane::testing
