// The commands that both doors call: what they refuse, what they derive, and
// that a write from either door raises the LAN revision.
#include <gtest/gtest.h>

#include <functional>

#include "lan_fixture.h"
#include "services/commands/registry.h"
// wards and appointments
#include "services/commands/appointments.h"
#include "services/commands/wards.h"
#include "services/desk_session.h"
#include "services/commands/billing.h"
#include "services/commands/settings.h"
#include "services/commands/staff.h"

namespace medivane::testing {
namespace {

class CommandsTest : public LanApi {
protected:
    // Builds a context that acts as nina and shares the fixture's revision counter with the LAN
    // routes. That sharing lets the tests see writes from both doors in one number. nina's account
    // must be active, because the lookup is dereferenced unchecked.
    CommandContext desk() { return CommandContext(store(), Actor::desk(*store().get_active_account("nina")), &revision()); }
};

// Sends each registration through both doors and holds them to the same verdict and the same
// words. A rule that is changed for one door alone fails here.
TEST_F(CommandsTest, DeskAndLanRefuseTheSameRegistrations) {
    const char* pulse = "Pulse must be between 20 and 300 bpm.";
    const char* unit = "Temperature must be given with its unit, for example 37.2\u00b0C or 99.0\u00b0F.";
    const char* temperature = "Temperature must be between 25 and 45\u00b0C (77 and 113\u00b0F).";
    const char* bp = "Blood pressure must have a systolic of 40 to 300 mmHg above a diastolic of 20 to 200 mmHg.";
    // One request in two forms. The message is left empty for accepted cases, and the loop
    // compares it there too, so a successful outcome must carry no message.
    struct Case {
        const char* what;
        Json body;        // as a LAN client sends it
        NewPatient desk;  // as the desk asks for it
        int status;       // the LAN's answer; 200 when both accept
        const char* message = "";
    } cases[] = {
        {"a name", {{"name", "Asha"}}, {.name = "Asha"}, 200},
        {"a blank name", {{"name", "   "}}, {.name = "   "}, 400, "Patient name is required."},
        {"an impossible age", {{"name", "Asha"}, {"age", 200}}, {.name = "Asha", .age = 200}, 400, "Age must be between 0 and 150."},
        {"a taken MRN", {{"name", "Ravi"}, {"mrn", "MRN-2026-0001"}}, {.name = "Ravi", .mrn = "MRN-2026-0001"}, 409,
         "MRN MRN-2026-0001 is already assigned to another patient."},
        // Readings at the edges of what a patient shows are kept as read, never clamped.
        {"the edge readings", {{"name", "Asha"}, {"pulse", 300}, {"spo2", 48}, {"rr", 4}, {"temp", "25\u00b0C"}, {"bp", "300/200"}},
         {.name = "Asha", .vitals = {.bp = "300/200", .pulse = 300, .spo2 = 48, .temp = "25\u00b0C", .rr = 4}}, 200},
        {"a pulse of 19", {{"name", "Asha"}, {"pulse", 19}}, {.name = "Asha", .vitals = {.pulse = 19}}, 400, pulse},
        {"a pulse of 301", {{"name", "Asha"}, {"pulse", 301}}, {.name = "Asha", .vitals = {.pulse = 301}}, 400, pulse},
        {"an SpO2 of 101", {{"name", "Asha"}, {"spo2", 101}}, {.name = "Asha", .vitals = {.spo2 = 101}}, 400,
         "SpO2 must be between 0 and 100%."},
        {"an RR of 81", {{"name", "Asha"}, {"rr", 81}}, {.name = "Asha", .vitals = {.rr = 81}}, 400,
         "Respiratory rate must be between 4 and 80 breaths/min."},
        {"a temperature without unit", {{"name", "Asha"}, {"temp", 37.2}}, {.name = "Asha", .vitals = {.temp = "37.2"}}, 400, unit},
        {"a unit without number", {{"name", "Asha"}, {"temp", "\u00b0C"}}, {.name = "Asha", .vitals = {.temp = "\u00b0C"}}, 400, unit},
        {"98.6 in Celsius", {{"name", "Asha"}, {"temp", "98.6\u00b0C"}}, {.name = "Asha", .vitals = {.temp = "98.6\u00b0C"}}, 400, temperature},
        {"37 in Fahrenheit", {{"name", "Asha"}, {"temp", "37 F"}}, {.name = "Asha", .vitals = {.temp = "37 F"}}, 400, temperature},
        {"a BP without diastolic", {{"name", "Asha"}, {"bp", "120"}}, {.name = "Asha", .vitals = {.bp = "120"}}, 400,
         "Blood pressure must be written systolic/diastolic, for example 120/80."},
        {"a BP upside down", {{"name", "Asha"}, {"bp", "80/120"}}, {.name = "Asha", .vitals = {.bp = "80/120"}}, 400, bp},
        // Admission gives a bed; a registration cannot claim one.
        {"an admitted status", {{"name", "Asha"}, {"status", "Admitted"}}, {.name = "Asha", .status = "Admitted"}, 400,
         "A patient is registered as Outpatient or Emergency; admission gives them a bed."},
        {"an emergency", {{"name", "Asha"}, {"status", "Emergency"}}, {.name = "Asha", .status = "Emergency"}, 200},
    };
    // Takes the MRN that the case "a taken MRN" asks for. Without this record that case would be
    // accepted at both doors.
    ASSERT_TRUE(store().add_patient(patient_record({{"name", "First"}, {"mrn", "MRN-2026-0001"}})).ok);
    for (const Case& c : cases) {
        // Counted before either door runs, so one comparison afterwards proves that neither of
        // them stored a refused patient.
        const std::int64_t before = store().count_patients();
        CommandContext ctx = desk();
        // The desk goes first and the LAN second against the same store. An accepted case
        // therefore registers two patients with the same name, which the rules must allow; only
        // the MRN has to be unique.
        const auto at_desk = register_patient(ctx, c.desk);
        const ApiResponse on_lan = post("/api/patients", basic("nina"), c.body);
        EXPECT_EQ(on_lan.status, c.status) << c.what << ": " << on_lan.body;
        EXPECT_EQ(at_desk.ok(), c.status == 200) << c.what;
        EXPECT_EQ(at_desk.message(), c.message) << c.what;
        // The LAN wraps its refusal in JSON; its "message" field must be the desk's sentence
        // unchanged.
        if (!at_desk.ok()) {
            EXPECT_EQ(Json::parse(on_lan.body).at("message"), at_desk.message()) << c.what;
            EXPECT_EQ(store().count_patients(), before) << c.what;
        }
    }
}

// A registration with nothing but a name (and a phone) records nothing
// else: the numbers are NULL, the texts empty, and the LAN lists them as
// null and "". Readings that were given are stored in one written form.
TEST_F(CommandsTest, WhatNobodyMeasuredIsStoredAsNotRecorded) {
    // The expected listing of a patient about whom only the name is known. Numbers are null and
    // texts are empty strings, so a screen can tell "not recorded" from a real zero.
    const Json nothing{{"age", nullptr}, {"gender", ""},   {"blood_group", ""}, {"allergies", ""},
                       {"chronic_conditions", ""}, {"bp", ""}, {"pulse", nullptr}, {"spo2", nullptr},
                       {"temp", ""}, {"rr", nullptr}};
    Json read_as_given = nothing;
    // An age of 0 and an SpO2 of 0 are readings, not gaps. They are here to catch code that treats
    // zero as missing.
    read_as_given.update(Json{{"age", 0}, {"bp", "120/80"}, {"temp", "37.2\u00b0C"}, {"spo2", 0}, {"allergies", "NKDA"}});
    // Registers through the LAN and returns the new ID. If the answer has no "patient_id", the
    // result is an empty string, which the loop below asserts against.
    const auto lan = [&](const Json& body) {
        const ApiResponse r = post("/api/patients", basic("nina"), body);
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body).value("patient_id", "");
    };
    // The registration is held as a function, so it runs only when the loop reaches its case and
    // not while the table is being built.
    struct Case {
        const char* what;
        std::function<std::string()> registers;  // the new patient's ID
        Json stored;
    } cases[] = {
        {"the desk, a name only", [&] { CommandContext ctx = desk(); return register_patient(ctx, {.name = "Asha"}).value(); }, nothing},
        {"the desk, blanks and Unknown",
         [&] {
             CommandContext ctx = desk();
             // Blank texts and the blood group "Unknown" both count as nothing recorded: the
             // expected result is the same as for a name alone.
             return register_patient(ctx, {.name = "Asha", .gender = " ", .blood_group = "Unknown", .allergies = "  ",
                                           .chronic_conditions = "", .vitals = {.bp = " ", .temp = ""}})
                 .value();
         },
         nothing},
        {"the LAN, a name and a phone",
         [&] { return lan(Json{{"name", "Asha"}, {"phone", "555"}}); },
         nothing},
        {"the LAN, nulls and blanks",
         [&] {
             // Starts from the expected listing itself, so the client sends explicit nulls and
             // empty strings where the case before it left the keys out. Both must be stored
             // alike.
             Json body = nothing;
             body["name"] = "Asha";
             body["blood_group"] = "Unknown";
             return lan(body);
         },
         nothing},
        {"the LAN, readings in other spellings",
         [&] {
             // Other spellings of the same readings. " 120 / 80 mmHg" must be stored as "120/80",
             // and "37,2 c", with its decimal comma and small letter, as "37.2°C".
             const Json body{{"name", "Asha"}, {"age", 0}, {"bp", " 120 / 80 mmHg"}, {"temp", "37,2 c"}, {"spo2", 0}, {"allergies", "NKDA"}};
             return lan(body);
         },
         read_as_given},
    };
    for (const Case& c : cases) {
        const std::string id = c.registers();
        ASSERT_FALSE(id.empty()) << c.what;
        const Json list = Json::parse(get("/api/patients", basic("nina")).body);
        Json listed;
        // The list also holds the patients of earlier cases, so the new one is picked by ID. When
        // it is absent, listed stays null and the assertion after the loop reports it.
        for (const Json& p : list.at("patients"))
            if (p.at("id") == id) listed = p;
        ASSERT_TRUE(listed.is_object()) << c.what;
        for (const auto& [key, value] : c.stored.items()) {
            EXPECT_EQ(listed.at(key), value) << c.what << ": " << key;
            // The listing alone could hide how a value is stored, so the row is checked as well: a
            // column must be NULL exactly where the list is expected to show null. An empty text
            // must therefore not be NULL.
            EXPECT_EQ(store().get_patient_by_id(id)->is_null(key), value.is_null()) << c.what << ": " << key;
        }
        EXPECT_EQ(listed.at("status"), "Outpatient") << c.what;
    }
}

TEST_F(CommandsTest, WritesFromEitherDoorRaiseTheRevisionAndRefusalsDoNot) {
    // The starting value is read rather than assumed; the checks below depend only on the steps
    // from it.
    const std::int64_t start = revision().get();
    CommandContext ctx = desk();
    ASSERT_TRUE(register_patient(ctx, {.name = "Asha"}).ok());
    EXPECT_EQ(revision().get(), start + 1);
    // The refused registration uses the same context that has just written successfully, so the
    // earlier success must not make the refusal count as a change.
    EXPECT_FALSE(register_patient(ctx, {.name = ""}).ok());
    EXPECT_EQ(revision().get(), start + 1);
    // The LAN write moves the same counter that the desk's write moved, from start + 1 to start +
    // 2.
    ASSERT_EQ(post("/api/patients", basic("nina"), Json{{"name", "Ravi"}}).status, 200);
    EXPECT_EQ(revision().get(), start + 2);
}

TEST_F(CommandsTest, RegistrationFillsWhatTheCallerLeftOut) {
    CommandContext ctx = desk();
    // The name comes with spaces on both sides, which the stored name must not have.
    const auto r = register_patient(ctx, {.name = "  Asha  "});
    ASSERT_TRUE(r.ok()) << r.message();
    const Row p = *store().get_patient_by_id(r.value());
    EXPECT_EQ(p.text("name"), "Asha");
    EXPECT_EQ(p.text("status"), "Outpatient");
    // rfind with position 0 is a test for the beginning of the text. Only the prefix is fixed
    // here; the number that follows it is left open.
    EXPECT_EQ(p.text("mrn").rfind("MRN-2026-", 0), 0u);
}

TEST_F(CommandsTest, VitalsOfAnUnknownPatientAreRefusedAndJournalNothing) {
    // Taken before the command runs, so that the comparison at the end shows a refusal adds no row
    // to the outbox.
    const std::int64_t outbox = outbox_rows();
    CommandContext ctx = desk();
    const auto r = update_vitals(ctx, "pat-none", {.pulse = 80}, "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.refused().kind, Refusal::NotFound);
    EXPECT_EQ(outbox_rows(), outbox);
}

// Each case starts from a patient with a full set of readings and checks three things: the
// patient's row, the recordings kept and the outbox rows written.
TEST_F(CommandsTest, AnUpdateWritesOnlyTheReadingsGivenAndRefusesImpossibleOnes) {
    const Json measured{{"bp", "110/70"}, {"pulse", 80}, {"spo2", 97}, {"temp", "37.0\u00b0C"}, {"rr", 20}};
    struct Case {
        const char* what;
        Vitals given;
        // An empty initialiser leaves this as JSON null, which the loop reads as "no reading was
        // given or accepted". An empty object would not pass the is_null() tests below.
        Json stored;  // what changed; the rest stays as measured
        const char* refusal = "";
    } cases[] = {
        {"nothing", {}, {}},
        {"blank texts", {.bp = "  ", .temp = ""}, {}},
        {"a pulse", {.pulse = 250}, {{"pulse", 250}}},
        {"an SpO2 below the old floor", {.spo2 = 48}, {{"spo2", 48}}},
        {"all five", {.bp = "150/95", .pulse = 110, .spo2 = 91, .temp = "101.3 F", .rr = 28},
         {{"bp", "150/95"}, {"pulse", 110}, {"spo2", 91}, {"temp", "101.3\u00b0F"}, {"rr", 28}}},
        {"an impossible RR beside a good pulse", {.pulse = 90, .rr = 3}, {}, "Respiratory rate must be between 4 and 80 breaths/min."},
        {"a temperature without unit", {.temp = "38.5"}, {}, "Temperature must be given with its unit, for example 37.2\u00b0C or 99.0\u00b0F."},
    };
    for (const Case& c : cases) {
        Json record = measured;
        record["name"] = "Asha";
        // Each case gets a patient of its own, written straight to the store, so changes and
        // recordings from earlier cases cannot leak into its counts. The text of the result is the
        // new ID.
        const std::string id = store().add_patient(patient_record(record)).text;
        const std::int64_t outbox = outbox_rows();
        CommandContext ctx = desk();
        const auto r = update_vitals(ctx, id, c.given, "seen");
        EXPECT_EQ(r.message(), c.refusal) << c.what;
        // The patient row's change, and the recording kept on the chart when a reading was given.
        const std::int64_t recordings = count("SELECT COUNT(*) FROM vital_signs WHERE patient_id = '" + id + "'");
        // An accepted update without readings, such as the blank texts, leaves no recording.
        // Otherwise the chart would gain an empty entry.
        EXPECT_EQ(recordings, r.ok() && !c.stored.is_null() ? 1 : 0) << c.what;
        // A pulse alone gives 1 + 1 = 2 outbox rows, blank texts give 1 + 0 = 1, and a refusal
        // gives 0.
        EXPECT_EQ(outbox_rows(), outbox + (r.ok() ? 1 + recordings : 0)) << c.what;
        // The expectation is the old readings with the accepted ones laid over them. For the
        // refused update with a pulse of 90 and a respiratory rate of 3, nothing is laid over, so
        // the pulse must still be 80: one bad reading refuses the whole update.
        Json expected = measured;
        if (!c.stored.is_null()) expected.update(c.stored);
        const Row p = *store().get_patient_by_id(id);
        for (const auto& [key, value] : expected.items())
            EXPECT_EQ(value.is_string() ? Json(p.text(key)) : Json(p.integer(key)), value) << c.what << ": " << key;
    }
}

// ---- wards and appointments ----

class WardCommandsTest : public CommandsTest {
protected:
    // The base class's SetUp runs first because the insert needs the store. The doctor's ID and
    // details are fixed, so the bookings below can name "doc-1" and check what is copied from this
    // row.
    void SetUp() override {
        CommandsTest::SetUp();
        exec("INSERT INTO doctors (id, name, specialty, department, room) "
             "VALUES ('doc-1', 'Dr. Rao', 'Cardiology', 'Cardiology', 'OPD-3')");
    }
    // Admissions, discharges and bookings can return outcomes of different types. This plain pair
    // gives them one type, so all of them fit in a single table of functions.
    struct Answer {
        bool ok;
        std::string message;
    };
    template <class T>
    static Answer answer(const Outcome<T>& o) {
        return {o.ok(), o.message()};
    }
    // Reads the newest outbox row for an action; the highest ID is the latest one written. It
    // returns the raw JSON text, so callers search it as a string.
    std::string last_payload(const std::string& action) const {
        return text("SELECT payload_json FROM sync_outbox WHERE action = '" + action + "' ORDER BY id DESC LIMIT 1");
    }
};

// Every case is refused at the desk and over the LAN with the same message. The end of the test
// sends a correct request, to show that the refusals came from the altered field.
TEST_F(WardCommandsTest, DeskAndLanRefuseTheSameAdmissionsDischargesAndBookings) {
    auto [free_bed, asha] = bed_and_patient("ICU 1", "Asha");
    auto [taken_bed, ravi] = bed_and_patient("ICU 2", "Ravi");
    // Written directly to the store and not through a command, so it does not move the revision
    // that is checked further down.
    ASSERT_TRUE(store().admit_patient(taken_bed, ravi).ok);
    // A correct booking. The appointment cases each change or add one field of it, so a refusal
    // can have only that cause.
    const Json booking{{"patient_id", asha}, {"doctor_id", "doc-1"}, {"date", "2026-10-02"}, {"time", "09:30 AM"}};
    // Works on a copy, leaving the shared booking as it was for the other cases.
    auto book_with = [&](const char* key, const char* value) {
        Json b = booking;
        b[key] = value;
        return b;
    };
    // Turns the LAN's JSON into the desk's request, so both doors get the same values. The status
    // is passed only when the JSON has one; otherwise the default in Booking stays in force.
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
    // An unknown bed, patient or doctor answers 404, a clash with the present state 409, and a
    // malformed or disallowed value 400. The date 2026-02-29 is well formed but refused, since
    // 2026 is not a leap year; "13:30 PM" mixes the two clocks.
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
        {"a visit booked as completed", "/api/appointments", book_with("status", "Completed"),
         [&](CommandContext& c) { return answer(book_appointment(c, desk_booking(book_with("status", "Completed")))); }, 400},
        {"a visit booked as checked in", "/api/appointments", book_with("status", "Checked-in"),
         [&](CommandContext& c) { return answer(book_appointment(c, desk_booking(book_with("status", "Checked-in")))); }, 400},
    };
    // Counted after the setup above, whose own writes must not be mistaken for journal rows of the
    // refused requests.
    const std::int64_t outbox = outbox_rows();
    for (const Case& c : cases) {
        CommandContext ctx = desk();
        const Answer desk_answer = c.at_desk(ctx);
        // The LAN request is signed by admin while the desk acts as nina, so a refusal does not
        // hang on which of the two accounts asks.
        const ApiResponse lan = post(c.route, basic("admin"), c.body);
        EXPECT_FALSE(desk_answer.ok) << c.what;
        EXPECT_EQ(lan.status, c.status) << c.what << ": " << lan.body;
        EXPECT_EQ(Json::parse(lan.body).value("message", ""), desk_answer.message) << c.what;
    }
    EXPECT_EQ(outbox_rows(), outbox);
    // No command has succeeded so far, so the counter must still be at its first value of 1.
    EXPECT_EQ(revision().get(), 1);

    // Both doors book the same well-formed request, each with the date's next token.
    CommandContext ctx = desk();
    ASSERT_TRUE(book_appointment(ctx, desk_booking(booking)).ok());
    EXPECT_EQ(post("/api/appointments", basic("nina"), booking).status, 200);
    EXPECT_EQ(store().count_appointments(), 2);
    // Two accepted bookings, one from each door, take the revision from 1 to 3.
    EXPECT_EQ(revision().get(), 3);
}

// The requests carry false names, a false MRN and a false token. Both the stored rows and the
// journal must show what the patient's and doctor's own records say, because other parts read
// those copies.
TEST_F(WardCommandsTest, AdmissionAndBookingTakeNamesFromTheRecordsNotFromTheCaller) {
    auto [bed, asha] = bed_and_patient("ICU 1", "Asha Verma");
    const std::string mrn = store().get_patient_by_id(asha)->text("mrn");
    ASSERT_EQ(post("/api/beds/admit", basic("nina"),
                   Json{{"bed_id", bed}, {"patient_id", asha}, {"patient_name", "<b>Someone Else</b>"}})
                  .status,
              200);
    EXPECT_EQ(store().get_beds().at(0).text("patient_name"), "Asha Verma");
    // The search text includes the space after the colon, so it depends on how the payload is
    // written as well as on its content.
    EXPECT_NE(last_payload("ADMIT").find("\"patient_name\": \"Asha Verma\""), std::string::npos);

    const ApiResponse booked = post("/api/appointments", basic("nina"),
                                    Json{{"patient_id", asha}, {"patient_name", "Fake"}, {"mrn", "MRN-FAKE"},
                                         {"doctor_id", "doc-1"}, {"doctor_name", "Dr. Fake"}, {"specialty", "Magic"},
                                         {"date", "2026-10-02"}, {"time", " 14:30 "}, {"type", " "},
                                         {"token_number", "A-99"}, {"status", "Booked"}});
    ASSERT_EQ(booked.status, 200) << booked.body;
    const Row a = store().get_appointments().at(0);
    EXPECT_EQ(a.text("id"), Json::parse(booked.body).at("appointment_id"));
    EXPECT_EQ(a.text("patient_name"), "Asha Verma");
    EXPECT_EQ(a.text("mrn"), mrn);
    EXPECT_EQ(a.text("doctor_name"), "Dr. Rao");
    EXPECT_EQ(a.text("specialty"), "Cardiology");
    // The spaces are trimmed, and a 24-hour time is accepted and kept as written, beside the AM
    // and PM form used in other tests.
    EXPECT_EQ(a.text("time"), "14:30");
    // The caller's "A-99" is ignored. This is the first booking for its date, so it gets the first
    // token.
    EXPECT_EQ(a.text("token_number"), "A-01");
    // The type was sent as a single space, which counts as not given and falls back to the
    // default.
    EXPECT_EQ(a.text("type"), "Consultation");
    EXPECT_EQ(a.text("status"), "Booked");
    // The search is case-sensitive and covers the false patient and doctor names. The false MRN is
    // in capitals and is checked on the stored row above instead.
    EXPECT_EQ(last_payload("CREATE").find("Fake"), std::string::npos);
}

// Mixes the doors on purpose: admin admits over the LAN, nina admits at the desk, and nina then
// discharges the patient whom admin admitted. The stay must keep the two accounts apart.
TEST_F(WardCommandsTest, BothDoorsRecordTheStayWithTheAccountThatMadeIt) {
    auto [lan_bed, asha] = bed_and_patient("ICU 1", "Asha");
    auto [desk_bed, ravi] = bed_and_patient("ICU 2", "Ravi");
    const std::string nina = store().get_active_account("nina")->text("id");
    const std::string admin = store().get_active_account("admin")->text("id");
    ASSERT_EQ(post("/api/beds/admit", basic("admin"), Json{{"bed_id", lan_bed}, {"patient_id", asha}}).status, 200);
    CommandContext ctx = desk();
    ASSERT_TRUE(admit(ctx, desk_bed, ravi).ok());
    ASSERT_TRUE(discharge(ctx, lan_bed, asha).ok());
    // Each stay becomes one text: patient, ward, who admitted, who discharged, and 1 while the
    // stay is open. COALESCE is needed because joining a NULL would make the whole text NULL, and
    // group_concat leaves NULLs out, so the open stay would vanish. Ordering by bed puts ICU 1
    // first.
    EXPECT_EQ(text("SELECT group_concat(r, ';') FROM (SELECT patient_id || '|' || ward || '|' || admitted_by || '|' || "
                   "COALESCE(discharged_by, '-') || '|' || (discharged_at IS NULL) AS r FROM admissions ORDER BY bed_id)"),
              asha + "|ICU|" + admin + "|" + nina + "|0;" + ravi + "|ICU|" + nina + "|-|1");
}

TEST_F(WardCommandsTest, ADeskAdmissionMovesTheRevisionThatBedBoardsPoll) {
    auto [bed, asha] = bed_and_patient("ICU 1", "Asha");
    // What the main window does at sign-in and when its LAN server starts.
    DeskSession::sign_in(*store().get_active_account("nina"));
    DeskSession::set_revision(&revision());
    // The session is reached through static calls and holds a pointer to this fixture's counter.
    // The destructor clears both even when an assertion ends the test early; otherwise later tests
    // would find nina signed in and a pointer to a counter that no longer exists.
    struct Reset {
        ~Reset() {
            DeskSession::set_revision(nullptr);
            DeskSession::sign_out();
        }
    } reset;
    // Reads the number through the same route that the boards poll, and not from the counter
    // directly.
    auto polled = [&] { return Json::parse(get("/api/sync/revision", basic("nina")).body).at("revision").get<int>(); };
    const int before = polled();
    // Unlike desk(), this context is built from the signed-in session, so the test covers the
    // account and the counter being handed over through DeskSession.
    CommandContext ctx = desk_context(store());
    EXPECT_EQ(ctx.actor().door, Door::Desk);
    ASSERT_TRUE(admit(ctx, bed, asha).ok());
    EXPECT_EQ(polled(), before + 1);
    ASSERT_TRUE(discharge(ctx, bed, asha).ok());
    EXPECT_EQ(polled(), before + 2);
    EXPECT_FALSE(discharge(ctx, bed, asha).ok());  // the bed no longer holds her
    EXPECT_EQ(polled(), before + 2);
}

// A change names the status the caller saw as well as the new one. When the file holds something
// else, the answer is Conflict; when it matches but the step is not allowed, the answer is
// Invalid.
TEST_F(WardCommandsTest, AppointmentStatusesMoveOneStepOrToCancelledFromTheStatusSeen) {
    struct Case {
        const char* stored;  // the appointment's status in the file
        const char* from;    // the status the caller saw
        const char* to;
        // Empty when the change is to be accepted.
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
    // Only the patient is needed; the bed that comes with her plays no part.
    const std::string asha = bed_and_patient("ICU 1", "Asha").second;
    CommandContext ctx = desk();
    for (const Case& c : cases) {
        // Every booking starts "Booked"; the file is then set to the status under test.
        const auto booked =
            book_appointment(ctx, {.patient_id = asha, .doctor_id = "doc-1", .date = "2026-10-02", .time = "09:00 AM"});
        ASSERT_TRUE(booked.ok()) << booked.message();
        // A direct update reaches statuses that a booking may not start with, such as "Completed"
        // or "No-show", without passing through the rules under test.
        exec(std::string("UPDATE appointments SET status = '") + c.stored + "' WHERE id = '" + booked.value() + "'");
        // Both baselines are taken after the booking, which itself writes to the outbox and raises
        // the revision.
        const std::int64_t outbox = outbox_rows(), rev = revision().get();
        const auto r = change_appointment_status(ctx, booked.value(), c.from, c.to);
        EXPECT_EQ(r.ok(), !c.refused) << c.stored << " " << c.from << " -> " << c.to << ": " << r.message();
        // The kind is read only when the change was indeed refused, since there is no refusal to
        // read on a success.
        if (c.refused && !r.ok()) EXPECT_EQ(r.refused().kind, *c.refused) << c.from << " -> " << c.to;
        // The status in the file must be the new one after a success and the untouched one after a
        // refusal, including when the caller's view was out of date.
        EXPECT_EQ(store().get_appointments_page({}, 0, 100).back().text("status"), r.ok() ? c.to : c.stored);
        EXPECT_EQ(outbox_rows(), outbox + (r.ok() ? 1 : 0));
        EXPECT_EQ(revision().get(), rev + (r.ok() ? 1 : 0));
        // Leaves one appointment at a time, so back() above is the one under test.
        exec("DELETE FROM appointments");
    }
    const auto unknown = change_appointment_status(ctx, "apt-none", "Booked", "Checked-in");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.refused().kind, Refusal::NotFound);
}

TEST_F(WardCommandsTest, NewBedsNeedAWardANumberAndADailyRateInRange) {
    // Rates are whole cents, and the digit separators mark the decimal place: 350'50 is 350.50 and
    // 10'000'01 is 10,000.01. The refused rates lie one cent outside the limits of 10.00 and
    // 10,000.00.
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
    // The order of the cases matters. "ICU 5" is added first and gets the ID bed-icu-ICU-5, with
    // the space turned into a hyphen. The next case, "ICU-5", would lead to the same ID and is
    // therefore a conflict although the two numbers are spelled differently.
    for (const Case& c : cases) {
        const auto r = add_bed(ctx, c.bed);
        // One comparison serves both outcomes: the new ID on success, the message on refusal.
        EXPECT_EQ(r.ok() ? r.value() : r.message(), c.result);
        if (c.refused && !r.ok()) EXPECT_EQ(r.refused().kind, *c.refused) << c.result;
    }
    const Row first = store().get_beds("ICU").at(0);
    EXPECT_EQ(first.text("number"), "ICU 5");
    EXPECT_EQ(first.text("type"), "General");
    // The 35050 cents of the request are stored as the real number 350.5.
    EXPECT_EQ(first.get("daily_rate"), Value(350.5));
    // Two of the seven beds were accepted, so the revision goes from 1 to 3.
    EXPECT_EQ(revision().get(), 3);
}

// ---- staff, settings and billing ----

TEST_F(CommandsTest, WritesToUnknownAccountsAndInvoicesAreRefusedAsNotFoundAndJournalNothing) {
    // Each function returns the refusal itself, so commands with different results fit in one
    // table.
    struct Case {
        const char* what;
        std::function<Refused(CommandContext&)> run;  // the refusal; fails the test when it succeeded
    } cases[] = {
        {"disabling", [](CommandContext& c) { return update_user_status(c, "usr-none", false).refused(); }},
        {"enabling", [](CommandContext& c) { return update_user_status(c, "usr-none", true).refused(); }},
        {"a password reset", [](CommandContext& c) { return reset_user_password(c, "usr-none", "new-pw").refused(); }},
        {"settling", [](CommandContext& c) { return mark_paid(c, "inv-none").refused(); }},
        {"an invoice for nobody",
         [](CommandContext& c) {
             // The charge and the payment method are acceptable here, so the unknown patient is
             // the only reason left for the refusal.
             return issue_invoice(c, {"pat-none", {{"Consultation", 50000}}, 0, "Cash"}).refused();
         }},
    };
    const std::int64_t outbox = outbox_rows();
    const std::int64_t rev = revision().get();
    for (const Case& c : cases) {
        CommandContext ctx = desk();
        const Refused r = c.run(ctx);
        EXPECT_EQ(r.kind, Refusal::NotFound) << c.what;
        // Only part of the wording is fixed, since each command may name its own kind of record.
        EXPECT_NE(r.message.find("not found"), std::string::npos) << c.what << ": " << r.message;
    }
    EXPECT_EQ(outbox_rows(), outbox);
    EXPECT_EQ(revision().get(), rev);
}

// Amounts in the request are whole cents. The cases sit on both sides of each change in status:
// nothing paid, one cent, one cent short of the total, the exact total, and far too much.
TEST_F(CommandsTest, AnInvoiceIsPaidAtMostItsTotalAndTakesItsStatusFromThePayment) {
    const std::string patient = store().add_patient(patient_record({{"name", "Asha"}, {"mrn", "MRN-2026-0001"}})).text;
    struct Case { Cents paid; Cents stored; const char* status; } cases[] = {
        {0, 0, "Unpaid"}, {1, 1, "Pending"}, {329, 329, "Pending"}, {330, 330, "Paid"}, {99900, 330, "Paid"},
    };
    for (const Case& c : cases) {
        CommandContext ctx = desk();
        // The two charges make 110 + 220 = 330 cents. A payment of 99900 is accepted but cut to
        // 330, so the stored amount never exceeds the total.
        const auto r = issue_invoice(ctx, {patient, {{" Lab Panel ", 110}, {"ICU Stay", 220}}, c.paid, "Cash"});
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(r.value().total, 330);
        EXPECT_EQ(r.value().paid, c.stored) << c.paid;
        EXPECT_EQ(r.value().status, c.status) << c.paid;
        // Asks for a single row and takes it to be the invoice just issued, so the page must list
        // the newest invoice first.
        const Row inv = store().get_invoices_page(0, 1).at(0);
        // The table holds currency units as real numbers, so the expected cents are converted
        // before the comparison.
        EXPECT_EQ(inv.real("paid_amount"), from_cents(c.stored));
        EXPECT_EQ(inv.text("status"), c.status);
        EXPECT_EQ(inv.text("patient_name"), "Asha");  // from the record, not the caller
        // The description loses its outer spaces, and the costs are written in units rather than
        // cents: 110 becomes 1.1. The whole text is compared, so key order and spacing count too.
        EXPECT_EQ(inv.text("items_json"), "[{\"item\": \"Lab Panel\", \"cost\": 1.1}, {\"item\": \"ICU Stay\", \"cost\": 2.2}]");
    }
    // Settling makes the paid amount the stored total, whatever the caller thinks it is.
    CommandContext ctx = desk();
    // 100 cents paid on 75000 leaves the invoice open, so there is something to settle.
    const auto open = issue_invoice(ctx, {patient, {{"X-Ray", 75000}}, 100, "Bank Transfer"});
    ASSERT_TRUE(open.ok());
    const std::int64_t rev = revision().get();
    ASSERT_TRUE(mark_paid(ctx, open.value().id).ok());
    EXPECT_EQ(revision().get(), rev + 1);
    EXPECT_EQ(store().get_invoices_page(0, 1).at(0).real("paid_amount"), 750.0);
    // An invoice can be settled once. The second attempt is a conflict with its present state, not
    // a missing record.
    const auto again = mark_paid(ctx, open.value().id);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.refused().kind, Refusal::Conflict);
}

TEST_F(CommandsTest, InvoicesOutsideTheRulesAreRefused) {
    const std::string patient = store().add_patient(patient_record({{"name", "Asha"}})).text;
    // The charges of 99 and 5000001 cents lie one cent outside the limits. A negative payment is
    // refused outright, whereas one above the total is merely cut down in the test before this.
    struct Case { const char* what; NewInvoice invoice; const char* message; } cases[] = {
        {"no charges", {patient, {}, 0, "Cash"}, "Please add at least one line item charge."},
        {"a blank description", {patient, {{"  ", 500}}, 0, "Cash"}, "Every charge needs a description."},
        {"a charge below 1.00", {patient, {{"Gauze", 99}}, 0, "Cash"}, "A charge must be between 1.00 and 50,000.00."},
        {"a charge above 50,000.00", {patient, {{"Surgery", 5000001}}, 0, "Cash"}, "A charge must be between 1.00 and 50,000.00."},
        {"a negative payment", {patient, {{"Gauze", 500}}, -1, "Cash"}, "The amount paid cannot be negative."},
        {"an unknown method", {patient, {{"Gauze", 500}}, 0, "Barter"}, "Unknown payment method 'Barter'."},
    };
    const std::int64_t outbox = outbox_rows();
    for (const Case& c : cases) {
        CommandContext ctx = desk();
        const auto r = issue_invoice(ctx, c.invoice);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.refused().kind, Refusal::Invalid) << c.what;
        EXPECT_EQ(r.message(), c.message) << c.what;
    }
    // The count covers the whole table, so it also catches an invoice stored before the refusal
    // was given.
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
    EXPECT_EQ(outbox_rows(), outbox);
}

TEST_F(CommandsTest, StaffAccountsAreTrimmedButPasswordsAreKeptExactlyAsTyped) {
    CommandContext ctx = desk();
    // The fields are full name, role, department, user name and password, in that order. The first
    // and fourth must lose their outer spaces; the last must keep them.
    const auto r = create_user(ctx, {" Nina Nurse ", "PHARMACIST", "", " nina.n ", " pw "});
    ASSERT_TRUE(r.ok()) << r.message();
    const Row nina = *store().get_active_account("nina.n");
    EXPECT_EQ(nina.text("full_name"), "Nina Nurse");
    EXPECT_EQ(nina.text("department"), "");  // nothing chosen: nothing invented
    // The password without its spaces has to fail. If it were trimmed on creation, this login
    // would succeed and the next one would tell nothing.
    EXPECT_EQ(store().authenticate_user("nina.n", "pw").second, "Incorrect password.");
    EXPECT_EQ(store().authenticate_user("nina.n", " pw ").second, "Success");

    const auto doctor = create_doctor_with_credentials(ctx, {.name = " Dr. Meera ", .department = "Cardiology",
                                                             .fee = 12050, .username = "meera", .password = "pw"});
    ASSERT_TRUE(doctor.ok()) << doctor.message();
    const Row profile = *store().get_doctor_by_id(doctor.value());
    EXPECT_EQ(profile.text("name"), "Dr. Meera");
    EXPECT_EQ(profile.text("specialty"), "Cardiology");  // no specialty given: the department's
    // The fee was given as 12050 cents.
    EXPECT_EQ(profile.real("fee"), 120.5);
}

// Covers refusals from creating staff, creating doctors, resetting passwords and disabling
// accounts. Afterwards the number of accounts, the doctors and the outbox must be as before, so no
// command may write first and check later.
TEST_F(CommandsTest, StaffWritesOutsideTheRulesAreRefusedAndWriteNothing) {
    const std::string nina = store().get_active_account("nina")->text("id");
    struct Case {
        const char* what;
        std::function<Refused(CommandContext&)> run;
        Refusal kind;
        const char* message;
    } cases[] = {
        {"a blank staff password", [](CommandContext& c) { return create_user(c, {"X", "NURSE", "", "x", " \t "}).refused(); },
         Refusal::Invalid, "Please complete Full Name, Username, and Password."},
        {"a blank user name", [](CommandContext& c) { return create_user(c, {"X", "NURSE", "", "  ", "pw"}).refused(); },
         Refusal::Invalid, "Please complete Full Name, Username, and Password."},
        {"a doctor's role from the staff form",
         [](CommandContext& c) { return create_user(c, {"X", "DOCTOR", "", "x", "pw"}).refused(); }, Refusal::Invalid,
         "Unknown role 'DOCTOR'."},
        {"a taken user name", [](CommandContext& c) { return create_user(c, {"X", "NURSE", "", " nina ", "pw"}).refused(); },
         Refusal::Conflict, "Username 'nina' already exists. Please pick another."},
        {"a blank doctor password",
         [](CommandContext& c) {
             // A single space counts as blank, although spaces around other characters in a
             // password are kept.
             return create_doctor_with_credentials(c, {.name = "Dr. X", .department = "ENT", .username = "drx", .password = " "})
                 .refused();
         },
         Refusal::Invalid, "Please complete Doctor Name, Department, Username, and Password."},
        {"a fee above 5,000.00",
         [](CommandContext& c) {
             // 500001 cents is 5,000.01, one cent above the limit; the other fields are filled in
             // so that only the fee can be refused.
             return create_doctor_with_credentials(
                        c, {.name = "Dr. X", .department = "ENT", .fee = 500001, .username = "drx", .password = "pw"})
                 .refused();
         },
         Refusal::Invalid, "The consultation fee must be between 0.00 and 5000.00."},
        {"a blank new password", [nina](CommandContext& c) { return reset_user_password(c, nina, "   ").refused(); },
         Refusal::Invalid, "The new password cannot be blank."},
        {"disabling one's own account",
         [](CommandContext& c) { return update_user_status(c, c.actor().user_id, false).refused(); }, Refusal::Invalid,
         "You cannot disable the account you are signed in with."},
        {"disabling the last administrator",
         [](CommandContext& c) { return update_user_status(c, "usr-adm", false).refused(); }, Refusal::Conflict,
         Database::kLastAdminMessage},
    };
    const std::int64_t users = count("SELECT COUNT(*) FROM users");
    const std::int64_t outbox = outbox_rows();
    // nina is the caller in all cases. That is why disabling usr-adm meets the rule about the last
    // administrator and not the one about one's own account.
    for (const Case& c : cases) {
        CommandContext ctx = desk();  // signed in as nina
        const Refused r = c.run(ctx);
        EXPECT_EQ(r.kind, c.kind) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM users"), users);
    // Creating a doctor writes a profile as well as an account, so a refused one must leave
    // neither behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM doctors"), 0);
    EXPECT_EQ(outbox_rows(), outbox);
    // nina was the target of a refused password reset and of a refused disabling; her old password
    // must still sign her in.
    EXPECT_EQ(store().authenticate_user("nina", "pw-nina").second, "Success");
}

TEST_F(CommandsTest, HospitalSettingsAreCheckedAndStoredTogether) {
    // The settings are listed in order: name, currency, address, phone, tax rate and paper. Cases
    // that stop after the tax rate use the default paper, so their refusal comes from the field
    // they name.
    struct Case { const char* what; HospitalSettings s; const char* refused; } cases[] = {
        {"a blank name", {"  ", "$", "", "", 5.0}, "Please enter the Hospital Name."},
        {"an unknown currency", {"Vale", "XYZ", "", "", 5.0}, "Unknown currency 'XYZ'."},
        {"a negative tax", {"Vale", "$", "", "", -0.5}, "The tax rate must be between 0 and 35 %."},
        {"a tax above 35 %", {"Vale", "$", "", "", 35.01}, "The tax rate must be between 0 and 35 %."},
        {"a paper size no receipt is laid out for", {"Vale", "$", "", "", 5.0, "Letter"},
         "Receipt paper must be 80mm or A4."},
        {"a paper size in other letters", {"Vale", "$", "", "", 5.0, "a4"}, "Receipt paper must be 80mm or A4."},
        {"good ones", {" Vale Clinic ", "SAR", " 1 Road ", " +44 1 ", 7.25, "A4"}, ""},
    };
    // The accepted case has to stay last. Each refused case checks that the hospital still has its
    // initial name, which the accepted one replaces.
    for (const Case& c : cases) {
        CommandContext ctx = desk();
        const std::int64_t rev = revision().get();
        const auto r = save_hospital_settings(ctx, c.s);
        EXPECT_EQ(r.message(), c.refused) << c.what;
        // Saving several settings together raises the revision by one, not by one for each key.
        EXPECT_EQ(revision().get(), rev + (r.ok() ? 1 : 0)) << c.what;
        if (!r.ok()) EXPECT_EQ(store().get_setting("hospital_name", ""), "Sarovan Hospital") << c.what;
    }
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"hospital_name", "Vale Clinic"}, {"currency", "SAR"}, {"hospital_address", "1 Road"},
        {"hospital_phone", "+44 1"},      {"tax_rate", "7.25"},   {"receipt_paper", "A4"}};
    // The fallback "?" differs from every expected value, so a key that was never stored cannot
    // pass for a stored one.
    for (const auto& [key, value] : stored) EXPECT_EQ(store().get_setting(key, "?"), value) << key;

    CommandContext ctx = desk();
    // Depends on this path not existing on the machine that runs the tests.
    EXPECT_EQ(save_backup_settings(ctx, {"/no/such/folder", 7}).message(), "The folder /no/such/folder does not exist.");
    // An empty folder gets past the folder check, so the refusal here is about the number of
    // copies: 0 is just below the lower limit of 1.
    EXPECT_EQ(save_backup_settings(ctx, {"", 0}).message(), "Copies to keep must be between 1 and 365.");
    ASSERT_TRUE(save_backup_settings(ctx, {"", 7}).ok());
    // An empty folder is stored as an empty text. Had the key not been written, the fallback "?"
    // would come back.
    EXPECT_EQ(store().get_setting("backup_dir", "?"), "");
    EXPECT_EQ(store().get_setting("backup_keep", "?"), "7");
}

}  // namespace
}  // namespace medivane::testing
