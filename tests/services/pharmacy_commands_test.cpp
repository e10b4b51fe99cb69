// Dispensing, restocking, the medication import and prescribing: what the
// commands refuse at either door, what they derive, and what a file changes.
#include <gtest/gtest.h>

#include "core/medication_csv.h"
#include "lan_fixture.h"
#include "services/commands/prescriptions.h"

namespace medivane::testing {
namespace {

// Gives each test two medications with 100 units each, one patient whose allergies name
// amoxicillin, one without allergies, and one doctor. The expected numbers in the tests are worked
// out from these, so a change to the setup shifts stocks, record counts and messages further down.
// Commands run through a CommandContext for a named account, while LAN requests go through post()
// to the same store and revision counter.
class PharmacyCommandsTest : public LanApi {
protected:
    // The base setup comes first because the lines after it already use the store. The doctor row
    // is inserted without a user_id, so no account can sign as doc-1 until a test links one.
    void SetUp() override {
        LanApi::SetUp();
        const auto imported = import_rows(
            store(), {{{"code", "AMX-500"}, {"name", "Amoxicillin"}, {"stock", "100"}, {"price", "2.50"}},
                      {{"code", "PCM-500"}, {"name", "Paracetamol"}, {"stock", "100"}, {"price", "1.10"}}});
        // A fatal failure here ends the setup and keeps the test body from running. Without it,
        // id_of_code() below would dereference a medication that was not found.
        ASSERT_TRUE(imported.ok()) << imported.message();
        amx_ = id_of_code("AMX-500");
        pcm_ = id_of_code("PCM-500");
        // The allergy text names Amoxicillin in another case and as the second entry of a list, so
        // a match has to ignore case and look past the first comma.
        asha_ = store().add_patient(patient_record({{"name", "Asha"}, {"allergies", "Penicillin, amoxicillin"}})).text;
        ravi_ = store().add_patient(patient_record({{"name", "Ravi"}, {"allergies", "None"}})).text;
        exec("INSERT INTO doctors (id, name, specialty, department) VALUES ('doc-1', 'Dr. Rao', 'General', 'OPD')");
    }
    CommandContext desk() { return as("phil"); }
    // The account must exist and be active, since the lookup is dereferenced at once. The context
    // also gets the fixture's revision counter, which is how the tests see whether a command
    // counted as a change.
    CommandContext as(const std::string& username) {
        return CommandContext(store(), Actor::desk(*store().get_active_account(username)), &revision());
    }
    // The code must be on record, because the result is dereferenced without a check. The same
    // holds for the id given to stock().
    std::string id_of_code(const std::string& code) { return store().find_medication_by_code(code)->text("id"); }
    std::int64_t stock(const std::string& id) { return store().get_medication_by_id(id)->integer("stock"); }
    // Imports through the command as the pharmacist, with a mode and the refusals that go with it,
    // unlike the setup, which hands its rows to import_rows() directly.
    Outcome<std::string> import_file(const std::vector<CsvRecord>& rows, ImportMode mode) {
        CommandContext ctx = desk();
        return import_medications(ctx, rows, mode);
    }
    // Takes the newest outbox entry by id. Audit entries lie in the same table and are left out,
    // so that one written along with a command does not hide the command's own payload.
    std::string last_payload() { return text("SELECT payload_json FROM sync_outbox WHERE entity <> 'audit' ORDER BY id DESC LIMIT 1"); }

    std::string amx_, pcm_, asha_, ravi_;
};

// ---- dispensing ----

TEST_F(PharmacyCommandsTest, DeskAndLanRefuseTheSameDispenses) {
    // The order of the cases matters. The first one takes 2 units at the desk and 2 over the LAN,
    // which leaves 96 of the 100 paracetamol; only then is a request for 99 more than the stock.
    // Moved to the front, that case would be accepted once.
    struct Case {
        const char* what;
        Json body;      // as a LAN client sends it
        Dispense desk;  // as the desk asks for it
        int status;     // the LAN's answer; 200 when both accept
    } cases[] = {
        {"a dispense", {{"med_id", pcm_}, {"qty", 2}, {"patient_id", ravi_}}, {pcm_, 2, ravi_}, 200},
        {"no quantity", {{"med_id", pcm_}, {"qty", 0}, {"patient_id", ravi_}}, {pcm_, 0, ravi_}, 400},
        {"a negative quantity", {{"med_id", pcm_}, {"qty", -3}, {"patient_id", ravi_}}, {pcm_, -3, ravi_}, 400},
        {"an absurd quantity", {{"med_id", pcm_}, {"qty", 2000000000}, {"patient_id", ravi_}},
         {pcm_, 2000000000, ravi_}, 400},
        {"no recipient", {{"med_id", pcm_}, {"qty", 1}}, {pcm_, 1, ""}, 400},
        // Older tablets send a name only: no record to check it against.
        {"a recipient by name only", {{"med_id", pcm_}, {"qty", 1}, {"patient_name", "Ravi"}}, {pcm_, 1, ""}, 400},
        {"an unknown medication", {{"med_id", "med-none"}, {"qty", 1}, {"patient_id", ravi_}},
         {"med-none", 1, ravi_}, 404},
        {"an unknown patient", {{"med_id", pcm_}, {"qty", 1}, {"patient_id", "pat-none"}}, {pcm_, 1, "pat-none"}, 404},
        {"more than the stock", {{"med_id", pcm_}, {"qty", 99}, {"patient_id", ravi_}}, {pcm_, 99, ravi_}, 409},
        {"an allergy", {{"med_id", amx_}, {"qty", 1}, {"patient_id", asha_}}, {amx_, 1, asha_}, 409},
        {"an allergy overridden", {{"med_id", amx_}, {"qty", 1}, {"patient_id", asha_}, {"allergy_override", true}},
         {amx_, 1, asha_, true}, 200},
    };
    for (const Case& c : cases) {
        // Read afresh for each case, because the accepted ones move the stock, the outbox and the
        // revision for those that follow.
        const std::int64_t outbox = outbox_rows(), pcm = stock(pcm_), amx = stock(amx_), rev = revision().get();
        CommandContext ctx = desk();
        const auto at_desk = dispense(ctx, c.desk);
        const ApiResponse on_lan = post("/api/medications/dispense", basic("phil"), c.body);
        EXPECT_EQ(on_lan.status, c.status) << c.what << ": " << on_lan.body;
        EXPECT_EQ(at_desk.ok(), c.status == 200) << c.what << ": " << at_desk.message();
        // An accepted case is carried out twice, once at each door, and each dispense adds one
        // outbox row and one revision step. A refused case must add neither, whichever door
        // refused it.
        const int written = c.status == 200 ? 2 : 0;
        EXPECT_EQ(outbox_rows(), outbox + written) << c.what;
        EXPECT_EQ(revision().get(), rev + written) << c.what;
        if (c.status == 200) continue;
        // The LAN answer has to carry the desk's message word for word, so a text changed for one
        // door alone fails here.
        EXPECT_EQ(Json::parse(on_lan.body).at("message"), at_desk.message()) << c.what;
        EXPECT_EQ(stock(pcm_) + stock(amx_), pcm + amx) << c.what;
    }
    // One message for the stock as before, the allergy named for both doors.
    CommandContext ctx = desk();
    // 96 is what the accepted case left: 100 less 2 at the desk and 2 over the LAN. The refused
    // cases took nothing.
    EXPECT_EQ(dispense(ctx, {pcm_, 99, ravi_}).message(), "Insufficient stock for Paracetamol: 96 sellable.");
    EXPECT_EQ(dispense(ctx, {amx_, 1, asha_}).message(),
              "Asha has recorded allergies: Penicillin, amoxicillin. Confirm the allergy override to give Amoxicillin.");
}

// An allergy recorded after the counter looked but before the dispense is
// written (another desk, a synced chart) still stops it; one removed meanwhile
// no longer needs the override and is not journaled as overridden.
TEST_F(PharmacyCommandsTest, DispenseDecidesOnTheAllergiesItsWriteReads) {
    struct Case {
        const char* what;
        const char* allergies_meanwhile;
        bool ok;
        const char* journaled;  // the payload's allergy_override when it went through
    } cases[] = {
        {"an allergy recorded meanwhile", "Amoxicillin", false, ""},
        {"the allergy struck meanwhile", "None", true, "false"},
    };
    // The patient follows from the expected result: Asha starts with the allergy and has it
    // struck, Ravi starts with none and has one recorded. In both cases the state at the start
    // would give the opposite answer.
    for (const Case& c : cases) {
        const std::string patient = c.ok ? asha_ : ravi_;
        const std::int64_t before = stock(amx_);
        CommandContext ctx = desk();
        // The hook changes the chart after the command has begun and before it writes. A dispense
        // that trusted an earlier reading would give Ravi the amoxicillin and refuse it to Asha.
        ctx.set_before_write([&] {
            exec("UPDATE patients SET allergies = '" + std::string(c.allergies_meanwhile) + "' WHERE id = '" + patient + "'");
        });
        const auto r = dispense(ctx, {amx_, 1, patient, false});
        EXPECT_EQ(r.ok(), c.ok) << c.what << ": " << r.message();
        EXPECT_EQ(stock(amx_), before - (c.ok ? 1 : 0)) << c.what;
        // The request passes no override, and Asha's allergies are gone by the time of the write,
        // so the journal must say false. The payload is searched as text, which also fixes the
        // space after the colon.
        if (c.ok) EXPECT_NE(last_payload().find(std::string("\"allergy_override\": ") + c.journaled), std::string::npos);
    }
}

TEST_F(PharmacyCommandsTest, DispenseJournalsThePatientsNameOnRecord) {
    // The body sends a patient_name that disagrees with the patient_id. The id decides, so the
    // payload below must say Ravi and not Someone.
    const ApiResponse r = post("/api/medications/dispense", basic("phil"),
                               Json{{"med_id", pcm_}, {"qty", 4}, {"patient_id", ravi_}, {"patient_name", "Someone"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "{\"success\": true, \"message\": \"Dispensed 4 units of Paracetamol\"}");
    const std::string payload = last_payload();
    // Compares the payload as text up to dispense_id, which pins the order and spelling of the
    // keys before it. The id itself is left out of the comparison.
    EXPECT_EQ(payload.substr(0, payload.find(", \"dispense_id\"")),
              "{\"med_id\": \"" + pcm_ + "\", \"med_name\": \"Paracetamol\", \"qty\": 4, \"patient_name\": \"Ravi\", "
              "\"allergy_override\": false");
    EXPECT_EQ(stock(pcm_), 96);
}

// A LAN dispense that the recorded allergies name waits for an explicit
// override, and the journal keeps whether one was given.
TEST_F(PharmacyCommandsTest, LanDispenseOverAnAllergyNeedsTheOverrideAndJournalsIt) {
    // These two names share their first letters with the allergy 'Sulfa' in different ways:
    // Sulfamethoxazole must be caught by it, Morphine Sulfate must not. A plain search for the
    // letters would stop both.
    const auto imported = import_rows(
        store(), {{{"code", "SMX-400"}, {"name", "Sulfamethoxazole 400mg Tablets"}, {"stock", "50"}, {"price", "1"}},
                  {{"code", "MOR-10"}, {"name", "Morphine Sulfate 10mg"}, {"stock", "50"}, {"price", "1"}}});
    ASSERT_TRUE(imported.ok()) << imported.message();
    const std::string smx = id_of_code("SMX-400"), mor = id_of_code("MOR-10");
    const std::string sulfa = store().add_patient(patient_record({{"name", "Meera"}, {"allergies", "Sulfa"}})).text;
    const std::string pcns = store().add_patient(patient_record({{"name", "Tom"}, {"allergies", "Penicillins"}})).text;
    const std::string nkda = store().add_patient(patient_record({{"name", "Ila"}, {"allergies", "NKDA"}})).text;
    struct Case {
        std::string patient, med;
        // Three states are needed: a body without the key and one with false must both be refused,
        // and true alone lets the dispense through.
        std::optional<bool> override_flag;  // as the body carries it; none: not sent
        int status;
        const char* journaled;  // the payload's allergy_override after a dispense
    } cases[] = {
        {sulfa, smx, std::nullopt, 409, nullptr},
        {sulfa, smx, false, 409, nullptr},
        {sulfa, smx, true, 200, "true"},
        {pcns, amx_, std::nullopt, 409, nullptr},  // the class recorded, a member given
        {pcns, amx_, true, 200, "true"},
        {sulfa, mor, std::nullopt, 200, "false"},  // a sulfate salt is no sulfonamide
        {nkda, smx, std::nullopt, 200, "false"},
        {nkda, smx, true, 200, "false"},  // nothing was overridden
    };
    for (const Case& c : cases) {
        Json body{{"med_id", c.med}, {"qty", 1}, {"patient_id", c.patient}};
        // The key is added only when the case has a flag, so nullopt tests a body that lacks it
        // altogether.
        if (c.override_flag) body["allergy_override"] = *c.override_flag;
        const std::int64_t outbox = outbox_rows();
        const ApiResponse r = post("/api/medications/dispense", basic("phil"), body);
        EXPECT_EQ(r.status, c.status) << json_text(body) << ": " << r.body;
        // Refused cases leave the loop here, before journaled is used, which is null for them. The
        // text searched for shows that the 409 came from the allergy check and not from the stock.
        if (c.status != 200) {
            EXPECT_EQ(outbox_rows(), outbox);
            EXPECT_NE(Json::parse(r.body).at("message").get<std::string>().find("Confirm the allergy override"),
                      std::string::npos);
            continue;
        }
        const Json payload = Json::parse(last_payload());
        // The value is turned back into JSON text, so only a real boolean matches; a string "true"
        // would keep its quotes and fail.
        EXPECT_EQ(json_text(payload.at("allergy_override")), c.journaled) << json_text(body);
        EXPECT_EQ(payload.at("qty"), 1);  // the keys from before stay
    }
}

// ---- restocking ----

TEST_F(PharmacyCommandsTest, RestockTakesAnyWholeQuantityFromOneAndRefusesUnknownMedications) {
    // The quantities sit on both sides of each limit: 0 and 1 at the bottom, kMaxUnits and
    // kMaxUnits + 1 at the top. An empty refused means the restock must go through.
    struct Case { std::string id; std::int64_t qty; std::optional<Refusal> refused; } cases[] = {
        {pcm_, 1, std::nullopt},
        {pcm_, 7, std::nullopt},
        {pcm_, kMaxUnits, std::nullopt},
        {pcm_, 0, Refusal::Invalid},
        {pcm_, -5, Refusal::Invalid},
        {pcm_, kMaxUnits + 1, Refusal::Invalid},
        {"med-none", 5, Refusal::NotFound},
    };
    // Carries the stock along from case to case: 100, then 101, then 108, then 108 + kMaxUnits.
    // The last step shows that the limit holds for a single restock and not for the total on hand.
    std::int64_t expected = stock(pcm_);
    for (const Case& c : cases) {
        const std::int64_t outbox = outbox_rows(), rev = revision().get();
        CommandContext ctx = desk();
        const auto r = restock(ctx, {c.id, "L1", "2030-01-31", c.qty});
        ASSERT_EQ(r.ok(), !c.refused) << c.id << " " << c.qty;
        // A refusal must leave the outbox and the revision as they were. The stock is checked
        // after both branches, so a refused quantity that was added anyway shows up there.
        if (c.refused) {
            EXPECT_EQ(r.refused().kind, *c.refused) << c.qty;
            EXPECT_EQ(outbox_rows(), outbox) << c.qty;
            EXPECT_EQ(revision().get(), rev) << c.qty;
        } else {
            expected += c.qty;
            EXPECT_EQ(r.value().med_name, "Paracetamol");
            EXPECT_EQ(revision().get(), rev + 1);
        }
        EXPECT_EQ(stock(pcm_), expected) << c.qty;
    }
    CommandContext ctx = desk();
    EXPECT_EQ(restock(ctx, {"med-none", "L1", "2030-01-31", 5}).message(), "Medication not found.");
}

// ---- the medication import ----

TEST_F(PharmacyCommandsTest, ImportAddsOrSetsTheStockAndSaysWhich) {
    struct Case { ImportMode mode; std::int64_t stock; const char* says; } cases[] = {
        {ImportMode::Add, 130, "Stock in the file was added to the stock on hand (a delivery)."},
        {ImportMode::Set, 30, "Stock in the file replaced the stock on hand (a stock-take)."},
    };
    // The modes run in this order on one database. IBU-400 is new in the first round and on record
    // in the second, which is why the counts go from 1 new and 1 updated to 0 new and 2 updated.
    for (const Case& c : cases) {
        // Puts the stock back to 100 before each mode. Adding 30 then gives 130 and setting gives
        // 30; without the reset the second round would start from the first one's result.
        exec("UPDATE medications SET stock = 100");
        const auto r = import_file({{{"code", "PCM-500"}, {"stock", "30"}},
                                             {{"code", "IBU-400"}, {"name", "Ibuprofen"}, {"price", "0.90"}}},
                                   c.mode);
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(stock(pcm_), c.stock);
        // Only the first line of the answer is compared in full. The sentence about the mode is
        // looked for anywhere in the text.
        EXPECT_EQ(r.value().substr(0, r.value().find('\n')),
                  c.mode == ImportMode::Add
                      ? "Bulk import complete: 1 new medications added, 1 existing records updated."
                      : "Bulk import complete: 0 new medications added, 2 existing records updated.");
        EXPECT_NE(r.value().find(c.says), std::string::npos) << r.value();
    }
}

TEST_F(PharmacyCommandsTest, ImportChangesOnlyWhatTheFileHas) {
    // The whole record is kept as text, so the comparison below also catches a change in a column
    // that no check names.
    const std::string before = json_text(*store().get_medication_by_id(pcm_));
    // A stock-take file that names the medication and nothing else.
    ASSERT_TRUE(import_file({{{"code", " PCM-500 "}}}, ImportMode::Set).ok());
    // The code was given with blanks around it and still has to find PCM-500. A missing stock
    // column must not count as zero, even in a stock-take.
    EXPECT_EQ(json_text(*store().get_medication_by_id(pcm_)), before);
    // A short row has no value for the columns it lacks: they stay too.
    ASSERT_TRUE(import_file({{{"code", "PCM-500"}, {"price", "1.25"}, {"stock", std::nullopt},
                                       {"category", std::nullopt}}}, ImportMode::Set).ok());
    // Read again from the store, since the import changed the record. The price moves from 1.10 to
    // 1.25, while the stock given as nullopt stays at 100 instead of being cleared.
    const Row pcm = *store().get_medication_by_id(pcm_);
    EXPECT_EQ(pcm.get("price"), Value(1.25));
    EXPECT_EQ(pcm.integer("stock"), 100);
    EXPECT_EQ(pcm.text("category"), "");  // the setup's file had no category either
}

TEST_F(PharmacyCommandsTest, ImportRefusesRowsThatCannotBeWrittenNamingTheRow) {
    // Row numbers count the records from 1. The first case puts a valid row before a bad one, so
    // it also tests that nothing of a refused file is kept: a stock of 5 from row 1 would show in
    // the check for 100.
    struct Case { std::vector<CsvRecord> rows; const char* message; } cases[] = {
        {{{{"code", "PCM-500"}, {"stock", "5"}}, {{"code", "NEW"}, {"name", "New"}}},
         "row 2: new medication NEW has no price."},
        {{{{"code", "NEW"}, {"price", "1.00"}}}, "row 1: new medication NEW has no name."},
        {{{{"code", "NEW"}, {"name", "New"}, {"price", std::nullopt}}}, "row 1: new medication NEW has no price."},
        {{{{"code", "PCM-500"}}, {{"code", " "}, {"name", "No code"}, {"price", "1"}}}, "row 2: code is missing."},
        {{{{"name", "No code column"}, {"price", "1"}}}, "row 1: code is missing."},
        {{{{"code", "PCM-500"}, {"name", "  "}}}, "row 1: name is empty."},
        {{{{"code", "PCM-500"}, {"stock", "12.5"}}}, "row 1: stock '12.5' is not a whole number."},
        {{{{"code", "PCM-500"}, {"stock", ""}}}, "row 1: stock '' is not a whole number."},
        {{{{"code", "PCM-500"}, {"stock", "-5"}}}, "row 1: stock '-5' is negative."},
        {{{{"code", "PCM-500"}, {"stock", "2000000000"}}}, "row 1: stock '2000000000' is out of range."},
        {{{{"code", "PCM-500"}, {"min_threshold", "ten"}}}, "row 1: min_threshold 'ten' is not a whole number."},
        {{{{"code", "PCM-500"}, {"price", "2,50"}}}, "row 1: price '2,50' is not a number."},
        {{{{"code", "PCM-500"}, {"price", "nan"}}}, "row 1: price 'nan' is not a number."},
        {{{{"code", "PCM-500"}, {"price", "-0.5"}}}, "row 1: price '-0.5' is negative."},
        {{{{"code", "PCM-500"}, {"price", "1e9"}}}, "row 1: price '1e9' is out of range."},
    };
    // Read once before the loop, because every case is refused and the counter must still stand
    // here after the last one.
    const std::int64_t rev = revision().get();
    for (const Case& c : cases) {
        const auto r = import_file(c.rows, ImportMode::Set);
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.refused().kind, Refusal::Invalid);
        EXPECT_EQ(r.message(), std::string("Bulk import error: ") + c.message);
        // Setting a stock and adding a medication are the two ways a partly written file would
        // show, so both are checked after each refusal: PCM-500 still has 100 units and there are
        // still just the two medications.
        EXPECT_EQ(stock(pcm_), 100) << c.message;
        EXPECT_EQ(count("SELECT COUNT(*) FROM medications"), 2) << c.message;
    }
    EXPECT_EQ(revision().get(), rev);
    // Rows with nothing in them are passed over, as a spreadsheet's trailing rows.
    const auto r = import_file({{{"code", " "}, {"name", ""}, {"stock", std::nullopt}}, {{"code", "PCM-500"}, {"stock", "1"}}},
                          ImportMode::Add);
    ASSERT_TRUE(r.ok()) << r.message();
    // The empty row counts neither as a missing code nor as a change, so only the second row adds
    // its unit: 100 + 1 = 101. A row with a blank code but a name is refused in the table above.
    EXPECT_EQ(stock(pcm_), 101);
}

// Exports the medications to CSV text, reads that text back and imports it in Set mode. Whatever
// the export does to protect a cell must be undone on the way in, or a name, code or price would
// differ afterwards.
TEST_F(PharmacyCommandsTest, AnExportImportedAgainAsAStockTakeChangesNothing) {
    // Texts a spreadsheet would run, a price that is no round decimal, a batch
    // left empty and one not recorded.
    ASSERT_TRUE(import_file({{{"code", "=CMD|' /C calc'!A0"}, {"name", "-Minus, \"quoted\""},
                                       {"category", "@risk"}, {"unit", "+units"}, {"stock", "0"},
                                       {"min_threshold", "7"}, {"price", "0.1"}, {"batch_no", ""},
                                       {"expiry_date", "2030-01-31"}},
                                      {{"code", "SYR-1"}, {"name", "Syrup \u00e9"}, {"price", "12.345"}}},
                       ImportMode::Add)
                    .ok());
    // Writes the empty batch directly to the table, so the store holds an empty text there
    // whatever the import makes of a missing column.
    exec("UPDATE medications SET batch_no = '' WHERE code = 'SYR-1'");
    const std::string before = json_text(store().get_medications());
    const auto records = read_csv_records(medication_export_csv(store().get_medications()));
    // The records are dereferenced below, so a text that cannot be read as CSV has to stop the
    // test here.
    ASSERT_TRUE(records);
    const auto set = import_file(*records, ImportMode::Set);
    ASSERT_TRUE(set.ok()) << set.message();
    EXPECT_EQ(json_text(store().get_medications()), before);
    // Four records: the two from the setup and the two added above. Had a code come back altered,
    // it would have counted as a new medication.
    EXPECT_NE(set.value().find("0 new medications added, 4 existing records updated."), std::string::npos);
    // The same file as a delivery doubles every stock.
    ASSERT_TRUE(import_file(*records, ImportMode::Add).ok());
    // PCM-500 had 100 units on hand and 100 in the file, so adding gives 200.
    EXPECT_EQ(stock(pcm_), 200);
}

// ---- prescribing ----

TEST_F(PharmacyCommandsTest, PrescribeRefusesWhatTheDeskWouldWarnAbout) {
    const PrescribedItem pcm{pcm_, "500mg", "BID", 5}, amx{amx_, "250mg", "TID", 7};
    const Prescription good{ravi_, "doc-1", "Fever", "", {pcm}};
    // Each refusal has its own kind and message. The first case has two faults, a blank diagnosis
    // and no items, and fixes which one is reported. In the last, only the second item meets an
    // allergy, yet the whole prescription is refused.
    struct Case { const char* what; Prescription rx; Refusal kind; std::string message; } cases[] = {
        {"a blank diagnosis before missing items", {ravi_, "doc-1", "  ", "", {}}, Refusal::Invalid,
         kDiagnosisRequired},
        {"no items", {ravi_, "doc-1", "Fever", "", {}}, Refusal::Invalid, kMedicationsRequired},
        {"an unknown patient", {"pat-none", "doc-1", "Fever", "", {pcm}}, Refusal::NotFound, "Patient not found."},
        {"an unknown doctor", {ravi_, "doc-none", "Fever", "", {pcm}}, Refusal::NotFound, "Doctor not found."},
        {"an unknown medication", {ravi_, "doc-1", "Fever", "", {pcm, {"med-none"}}}, Refusal::NotFound,
         "Medication not found."},
        {"an allergy not overridden", {asha_, "doc-1", "Fever", "", {pcm, amx}}, Refusal::Conflict,
         "Asha has recorded allergies: Penicillin, amoxicillin. Confirm the allergy override to give Amoxicillin."},
    };
    const std::int64_t outbox = outbox_rows(), rev = revision().get();
    for (const Case& c : cases) {
        // An administrator signs for the doctor they name, so the doctor_id of each case is what
        // gets checked. A pharmacist would be refused for the role before any of these messages
        // could show.
        CommandContext ctx = as("admin");
        const auto r = prescribe(ctx, c.rx);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.refused().kind, c.kind) << c.what;
        EXPECT_EQ(r.message(), c.message) << c.what;
    }
    // Checked before the valid prescription below is written, which would add a row of its own.
    EXPECT_EQ(count("SELECT COUNT(*) FROM prescriptions"), 0);
    EXPECT_EQ(outbox_rows(), outbox);
    EXPECT_EQ(revision().get(), rev);
    CommandContext ctx = as("admin");
    // The same patient, doctor and item are accepted once nothing is wrong with them, so the
    // refusals above come from what each case changed.
    EXPECT_TRUE(prescribe(ctx, good).ok());
}

TEST_F(PharmacyCommandsTest, PrescribeTakesNamesAndCodesFromTheRecords) {
    clock::FixedClock fixed(kFixedMs);
    const std::int64_t rev = revision().get();
    CommandContext ctx = as("admin");
    // The request gives ids and texts with blanks around them. The texts must be stored trimmed,
    // and the names and codes come from the records. The second item carries the override that
    // Asha's allergy to amoxicillin calls for.
    const auto r = prescribe(ctx, {asha_, "doc-1", "  Fever ", " After meals ",
                                   {{pcm_, " 500mg ", " OD ", 1}, {amx_, "250mg", "BID", 10, true}}});
    ASSERT_TRUE(r.ok()) << r.message();
    // Two items make one prescription and therefore one revision step.
    EXPECT_EQ(revision().get(), rev + 1);
    const Row rx = *store().get_prescription(r.value());
    EXPECT_EQ(rx.text("patient_name"), "Asha");
    EXPECT_EQ(rx.text("doctor_name"), "Dr. Rao");
    EXPECT_EQ(rx.text("diagnosis"), "Fever");
    EXPECT_EQ(rx.text("instructions"), "After meals");
    // The days become a text with its own singular: 1 gives '1 day' and 10 gives '10 days'. The
    // items appear in the order of the request.
    EXPECT_EQ(rx.text("items_json"),
              "[{\"name\": \"Paracetamol\", \"code\": \"PCM-500\", \"dosage\": \"500mg\", \"freq\": \"OD\", "
              "\"duration\": \"1 day\"}, {\"name\": \"Amoxicillin\", \"code\": \"AMX-500\", \"dosage\": "
              "\"250mg\", \"freq\": \"BID\", \"duration\": \"10 days\"}]");
    EXPECT_EQ(rx.text("entered_by"), "usr-adm");
    // rfind with position 0 can match only at the start, so this is a prefix test. What follows
    // the opening of the items list is left open, and entered_by is read from the parsed payload
    // below.
    EXPECT_EQ(last_payload().rfind("{\"patient_id\": \"" + asha_ + "\", \"patient_name\": \"Asha\", \"doctor_id\": "
                                   "\"doc-1\", \"doctor_name\": \"Dr. Rao\", \"diagnosis\": \"Fever\", "
                                   "\"instructions\": \"After meals\", \"items\": [",
                                   0),
              0u)
        << last_payload();
    EXPECT_EQ(Json::parse(last_payload()).at("entered_by"), "usr-adm");
}

// Who signs: a doctor as the doctor linked to their account, an administrator
// as the doctor they name (and the prescription says who entered it), nobody
// else; and every item says how much, how often and for how long.
TEST_F(PharmacyCommandsTest, APrescriptionIsSignedByItsSignerAndSaysHowToTakeEachItem) {
    const std::string rao = user_id("dr.rao");
    // Links the account to doc-1, which is what lets dr.rao sign without naming a doctor. dr.new,
    // created below, gets no such link and stands for the account without a profile.
    exec("UPDATE doctors SET user_id = '" + rao + "' WHERE id = 'doc-1'");
    exec("INSERT INTO doctors (id, name, specialty, department) VALUES ('doc-2', 'Dr. Mehta', 'Cardiology', 'OPD')");
    ASSERT_TRUE(store().create_user(staff_record({{"username", "dr.new"}, {"full_name", "Dr. New"}, {"role", "DOCTOR"},
                                                  {"department", "OPD"}, {"password", "pw-dr.new"}})).ok);
    const PrescribedItem ok_item{pcm_, "500mg", "BID", 5};
    // Builds an item for the same medication with one part blank, missing or out of range, so each
    // refusal can come from that part alone.
    auto item = [&](const char* dosage, const char* freq, std::optional<std::int64_t> days) {
        return PrescribedItem{pcm_, dosage, freq, days};
    };
    // The table first varies who signs with a sound item, then varies the item with a signer who
    // is allowed. The durations include 0, kMaxDurationDays and the day after it, so both ends of
    // the range are covered.
    struct Case {
        const char* what;
        const char* account;
        std::string doctor_id;  // as the form or a client names it
        PrescribedItem item;
        const char* signed_by;  // the doctor on the prescription; nullptr when refused
        std::string refused;
    } cases[] = {
        {"a doctor, naming nobody", "dr.rao", "", ok_item, "doc-1", ""},
        {"a doctor, naming themselves", "dr.rao", "doc-1", ok_item, "doc-1", ""},
        {"a doctor, naming another doctor", "dr.rao", "doc-2", ok_item, nullptr, kOwnSignature},
        {"a doctor's account with no doctor's profile", "dr.new", "doc-1", ok_item, nullptr, kNoDoctorProfile},
        {"an administrator, naming a doctor", "admin", "doc-2", ok_item, "doc-2", ""},
        {"an administrator, naming nobody", "admin", "", ok_item, nullptr, kDoctorRequired},
        {"an administrator, naming no doctor on record", "admin", "doc-none", ok_item, nullptr, "Doctor not found."},
        {"a nurse", "nina", "doc-1", ok_item, nullptr, kSignerRequired},
        {"a pharmacist", "phil", "doc-1", ok_item, nullptr, kSignerRequired},
        {"a blank dosage", "dr.rao", "", item("  ", "BID", 5), nullptr, kDosageRequired},
        {"a blank frequency", "dr.rao", "", item("500mg", "", 5), nullptr, kFrequencyRequired},
        {"no duration", "dr.rao", "", item("500mg", "BID", std::nullopt), nullptr, kDurationRequired},
        {"a duration of no days", "dr.rao", "", item("500mg", "BID", 0), nullptr, kDurationRequired},
        {"a duration past a year", "admin", "doc-1", item("500mg", "BID", kMaxDurationDays + 1), nullptr,
         kDurationRequired},
        {"a course of a year", "admin", "doc-1", item("500mg", "BID", kMaxDurationDays), "doc-1", ""},
    };
    for (const Case& c : cases) {
        // Counted for each case, since the accepted prescriptions stay in the table.
        const std::int64_t before = count("SELECT COUNT(*) FROM prescriptions");
        CommandContext ctx = as(c.account);
        const auto r = prescribe(ctx, {ravi_, c.doctor_id, "Fever", "", {c.item}});
        // Fatal, because an unexpected refusal has no prescription id to look up below. A refused
        // case leaves the loop before signed_by, which is null for it, is compared as text.
        ASSERT_EQ(r.ok(), c.signed_by != nullptr) << c.what << ": " << r.message();
        if (!r.ok()) {
            EXPECT_EQ(r.message(), c.refused) << c.what;
            EXPECT_EQ(count("SELECT COUNT(*) FROM prescriptions"), before) << c.what;
            continue;
        }
        const Row rx = *store().get_prescription(r.value());
        EXPECT_EQ(rx.text("doctor_id"), c.signed_by) << c.what;
        EXPECT_EQ(rx.text("doctor_name"), c.signed_by == std::string("doc-1") ? "Dr. Rao" : "Dr. Mehta") << c.what;
        // The signer and the one who entered it are stored apart: for the administrator naming
        // doc-2, doctor_id is doc-2 while entered_by is the administrator's account id.
        EXPECT_EQ(rx.text("entered_by"), user_id(c.account)) << c.what;
    }
    // The doctor's own signature holds on the LAN's side of the door too.
    CommandContext lan(store(), Actor::lan(*store().get_active_account("dr.rao"), "10.0.0.7"), &revision());
    // The request names doc-2 while the account is linked to doc-1, so it must meet the same
    // refusal as at the desk.
    EXPECT_EQ(prescribe(lan, {ravi_, "doc-2", "Fever", "", {ok_item}}).message(), kOwnSignature);
}

}  // namespace
}  // namespace medivane::testing
