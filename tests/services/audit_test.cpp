// The audit trail: one row per write with who did it and through which door,
// none for a refusal, chart openings and sign-ins, rows that cannot be
// changed, and a hash chain that names the first row edited behind its back.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "lan_fixture.h"
#include "db/backup.h"
#include "services/backup_command.h"
#include "services/commands/appointments.h"
#include "services/commands/billing.h"
#include "services/commands/pharmacy.h"
#include "services/commands/prescriptions.h"
#include "services/commands/registry.h"
#include "services/commands/sales.h"
#include "services/commands/settings.h"
#include "services/commands/staff.h"
#include "services/commands/wards.h"
#include "support/command_line.h"

namespace medivane::testing {
namespace {

// Shared ground for the audit tests: a stocked medicine, a patient and a doctor, with helpers that
// build a command's context for a chosen account and door and read back the row it left. The
// commands run against the same store that the LAN requests of LanApi reach, so rows from both
// doors land in one trail.
class AuditTest : public LanApi {
protected:
    void SetUp() override {
        LanApi::SetUp();
        // The 100 in stock is what the tests lean on: the small dispenses and sales fit within it,
        // while the 1000 asked for in the refusal test does not.
        const auto imported = import_rows(
            store(), {{{"code", "PCM-500"}, {"name", "Paracetamol"}, {"stock", "100"}, {"price", "1.10"}}});
        ASSERT_TRUE(imported.ok()) << imported.message();
        pcm_ = store().find_medication_by_code("PCM-500")->text("id");
        ravi_ = store().add_patient(patient_record({{"name", "Ravi"}})).text;
        // Written straight into the table so that the id is a fixed 'doc-1', which the booking and
        // prescribing cases can name.
        exec("INSERT INTO doctors (id, name, specialty, department) VALUES ('doc-1', 'Dr. Rao', 'General', 'OPD')");
    }

    CommandContext as(const std::string& username, Door door) {
        const Row account = *store().get_active_account(username);
        return CommandContext(store(), door == Door::Desk ? Actor::desk(account) : Actor::lan(account, "10.0.0.7"),
                              &revision());
    }
    // Also serves as the id of the last row, since ids run from 1 without gaps; the backup test
    // uses it as the chain's head.
    std::int64_t audit_rows() const { return count("SELECT COUNT(*) FROM audit_log"); }
    // Pages come newest first, so a page of one row at offset 0 holds the latest. There must be at
    // least one row, as front() on an empty page is undefined.
    Row newest() { return store().get_audit_page({}, 0, 1).front(); }

    std::string pcm_, ravi_;
};

// Runs each command twice, first at the desk and then on the LAN, and checks the row after each
// run. The second round works on what the first left behind, so the order of the cases and of the
// doors is part of the test.
TEST_F(AuditTest, EveryCommandWritesOneRowNamingItsActorDoorAndPatient) {
    QTemporaryDir backups;
    // One invoice and one appointment for each round, indexed by the round number, because the
    // first round pays its invoice and checks its appointment in.
    std::vector<std::string> invoices, appointments;
    for (int i = 0; i < 2; ++i) {
        CommandContext ctx = as("admin", Door::Desk);
        // The amount 500'00 is the integer 50000; the digit separator only sets off the last two
        // digits.
        invoices.push_back(issue_invoice(ctx, {ravi_, {{"Consultation", 500'00}}, 0, "Cash"}).value().id);
        appointments.push_back(book_appointment(ctx, {ravi_, "doc-1", "2026-12-20", i ? "10:30 AM" : "09:30 AM"}).value());
    }
    const std::string nina = user_id("nina");
    // Only the bed ids are kept. Ravi is the one admitted, and the discharge case follows the
    // admission, so he is free again when the second round puts him in the other bed.
    const std::string beds[] = {bed_and_patient("B-1", "Asha").first, bed_and_patient("B-2", "Mira").first};

    struct Case {
        const char* action;
        const char* entity;
        // Data that must not repeat is built from the round, such as beds N-0 and N-1 or users
        // temp0 and temp1.
        std::function<bool(CommandContext&, int)> run;  // the round: 0 at the desk, 1 on the LAN
        // A "*" stands for an id not known beforehand: the patient being registered is the row's
        // own entity, so patient_id must equal entity_id.
        std::string patient;                            // the row's patient_id ("" = none concerned)
    } cases[] = {
        {"register_patient", "patient", [](CommandContext& c, int) { return register_patient(c, {.name = "Lena"}).ok(); }, "*"},
        {"update_vitals", "patient",
         [&](CommandContext& c, int r) { return update_vitals(c, ravi_, {.pulse = 70 + r}, "").ok(); }, ravi_},
        {"add_bed", "bed",
         [](CommandContext& c, int r) { return add_bed(c, {"ICU", "N-" + std::to_string(r), "", 150'00}).ok(); }, ""},
        {"admit", "bed", [&](CommandContext& c, int r) { return admit(c, beds[r], ravi_).ok(); }, ravi_},
        {"discharge", "bed", [&](CommandContext& c, int r) { return discharge(c, beds[r], std::nullopt).ok(); }, ravi_},
        {"book_appointment", "appointment",
         [&](CommandContext& c, int) { return book_appointment(c, {ravi_, "doc-1", "2026-12-21", "10:00 AM"}).ok(); }, ravi_},
        {"change_appointment_status", "appointment",
         [&](CommandContext& c, int r) {
             // Each round moves its own appointment, so the starting status "Booked" holds both
             // times.
             return change_appointment_status(c, appointments[r], "Booked", "Checked-in").ok();
         },
         ravi_},
        {"prescribe", "prescription",
         [&](CommandContext& c, int) { return prescribe(c, {ravi_, "doc-1", "Fever", "", {{pcm_, "500mg", "BID", 5}}}).ok(); },
         ravi_},
        {"dispense", "medication", [&](CommandContext& c, int) { return dispense(c, {pcm_, 2, ravi_}).ok(); }, ravi_},
        {"restock", "medication", [&](CommandContext& c, int) { return restock(c, {pcm_, "L1", "2030-01-31", 10}).ok(); }, ""},
        {"import_medications", "medication",
         [](CommandContext& c, int) {
             // The same medicine is imported in both rounds; the second import must succeed as
             // well and write its one row.
             return import_medications(c, {{{"code", "IBU-200"}, {"name", "Ibuprofen"}, {"stock", "5"}, {"price", "2"}}},
                                       ImportMode::Add)
                 .ok();
         },
         ""},
        {"checkout", "pos_sale",
         [&](CommandContext& c, int) {
             // A sale that names no patient, so its row must leave patient_id empty. The 100.00
             // tendered is far above the price of 1.10.
             return checkout(c, {.lines = {{pcm_, 1}}, .payment_method = "Cash", .tendered = 100'00}).ok();
         },
         ""},
        {"issue_invoice", "invoice",
         [&](CommandContext& c, int) { return issue_invoice(c, {ravi_, {{"Ward", 150'00}}, 0, "Cash"}).ok(); }, ravi_},
        {"mark_paid", "invoice", [&](CommandContext& c, int r) { return mark_paid(c, invoices[r]).ok(); }, ravi_},
        {"create_user", "user",
         [](CommandContext& c, int r) {
             return create_user(c, {"Temp", "NURSE", "", "temp" + std::to_string(r), "pw"}).ok();
         },
         ""},
        {"create_doctor_with_credentials", "doctor",
         [](CommandContext& c, int r) {
             return create_doctor_with_credentials(
                        c, {.name = "Dr. K", .department = "OPD", .username = "drk" + std::to_string(r), .password = "pw"})
                 .ok();
         },
         ""},
        {"update_user_status", "user", [&](CommandContext& c, int r) { return update_user_status(c, nina, r == 1).ok(); }, ""},
        {"reset_user_password", "user",
         [&](CommandContext& c, int) { return reset_user_password(c, nina, "Secret-New-1").ok(); }, ""},
        {"save_hospital_settings", "settings",
         [](CommandContext& c, int r) {
             // The round number in the name makes the second save a real change, from "Sarovan 0"
             // to "Sarovan 1".
             return save_hospital_settings(c, {"Sarovan " + std::to_string(r), "\u20b9", "", "", 5.0}).ok();
         },
         ""},
        {"save_backup_settings", "settings",
         [&](CommandContext& c, int) { return save_backup_settings(c, {backups.path().toStdString(), 7}).ok(); }, ""},
        {"save_regional_database", "settings",
         [](CommandContext& c, int) { return save_regional_database(c, "", "").ok(); }, ""},
    };
    const std::string admin = user_id("admin");
    // Desk before LAN matters to the summaries checked after the loop, which describe the step
    // from round 0 to round 1.
    for (const Door door : {Door::Desk, Door::Lan}) {
        const int round = door == Door::Desk ? 0 : 1;
        for (const Case& c : cases) {
            // Counted before the context is built, so the one row allowed covers looking up the
            // account as well as running the command.
            const std::int64_t before = audit_rows();
            CommandContext ctx = as("admin", door);
            // An assertion that stops the test: after a failed command the newest row would belong
            // to an earlier case, and the checks below would read the wrong one.
            ASSERT_TRUE(c.run(ctx, round)) << c.action;
            ASSERT_EQ(audit_rows(), before + 1) << c.action;
            const Row row = newest();
            const std::string where = std::string(c.action) + (round ? " on the LAN" : " at the desk");
            EXPECT_EQ(row.text("action"), c.action) << where;
            EXPECT_EQ(row.text("entity"), c.entity) << where;
            EXPECT_EQ(row.text("user_id"), admin) << where;
            EXPECT_EQ(row.text("username"), "admin") << where;
            EXPECT_EQ(row.text("role"), "ADMIN") << where;
            EXPECT_EQ(row.text("door"), round ? "LAN" : "desk") << where;
            EXPECT_EQ(row.text("address"), round ? "10.0.0.7" : "") << where;
            if (c.patient == "*") EXPECT_EQ(row.text("patient_id"), row.text("entity_id")) << where;
            else EXPECT_EQ(row.text("patient_id"), c.patient) << where;
            EXPECT_FALSE(row.text("summary").empty()) << where;
            // Checked on each row, though it bites on reset_user_password, the case that passes
            // this password in.
            EXPECT_EQ(row.text("summary").find("Secret-New-1"), std::string::npos) << where;
        }
    }
    // Changes say what they were.
    const Row vitals = store().get_audit_page({.action = "update_vitals"}, 0, 1).front();
    // The desk round set the pulse to 70 + 0 and the LAN round to 70 + 1, so the newest row goes
    // from 70 to 71.
    EXPECT_EQ(vitals.text("summary"), "pulse: 70 \u2192 71");
    const Row status = store().get_audit_page({.action = "update_user_status"}, 0, 1).front();
    // The case passes r == 1 as the active flag: nina was switched off at the desk and on again
    // over the LAN, which gives no, then yes.
    EXPECT_EQ(status.text("summary"), "nina: active: no \u2192 yes");
    // Each row went upstream beside the change it records.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE entity = 'audit'"), audit_rows());
}

// A refused command must leave both the trail and the outbox as they were, whether it is turned
// down on its input or inside the write.
TEST_F(AuditTest, ARefusedCommandWritesNoRow) {
    const std::pair<std::string, std::string> bed_asha = bed_and_patient("B-1", "Asha");
    const std::string bed = bed_asha.first, asha = bed_asha.second;
    {
        CommandContext ctx = as("admin", Door::Desk);
        // Asha takes the bed first, which is what makes Ravi's admission below a refusal. This
        // admission writes a row of its own, so the counts are taken after it.
        ASSERT_TRUE(admit(ctx, bed, asha).ok());
    }
    const std::int64_t rows = audit_rows(), outbox = outbox_rows();
    struct Case {
        const char* what;
        std::function<bool(CommandContext&)> run;
    } cases[] = {
        {"a registration without a name", [](CommandContext& c) { return register_patient(c, {.name = " "}).ok(); }},
        {"an admission to an occupied bed (refused inside the write)",
         [&](CommandContext& c) { return admit(c, bed, ravi_).ok(); }},
        {"a payment of an unknown invoice", [](CommandContext& c) { return mark_paid(c, "inv-none").ok(); }},
        {"a dispense beyond the stock", [&](CommandContext& c) { return dispense(c, {pcm_, 1000, ravi_}).ok(); }},
        {"vitals of an unknown patient", [](CommandContext& c) { return update_vitals(c, "pat-none", {.pulse = 80}, "").ok(); }},
    };
    for (const Case& c : cases) {
        CommandContext ctx = as("admin", Door::Lan);
        EXPECT_FALSE(c.run(ctx)) << c.what;
        // Compared after each case, so a stray row is pinned on the command that wrote it; the
        // outbox is compared once, after them all.
        EXPECT_EQ(audit_rows(), rows) << c.what;
    }
    EXPECT_EQ(outbox_rows(), outbox);
}

TEST_F(AuditTest, SignInsAndChartReadsOnTheLanAreRecordedOncePerRequest) {
    const std::int64_t before = audit_rows();
    ASSERT_EQ(get("/api/patients/" + ravi_, basic("nina")).status, 200);
    ASSERT_EQ(get("/api/patients/" + ravi_, basic("nina")).status, 200);
    EXPECT_EQ(get("/api/patients/pat-none", basic("nina")).status, 404);
    EXPECT_EQ(get("/api/patients/" + ravi_ + "/x", basic("nina")).status, 404);
    // Four requests, two rows: the two charts that opened. Neither the unknown patient nor the
    // longer path counts as a reading, and good credentials sent with a request add no sign-in
    // row.
    EXPECT_EQ(audit_rows(), before + 2);
    const Row read = newest();
    EXPECT_EQ(read.text("action"), "open_chart");
    EXPECT_EQ(read.text("summary"), "chart opened");
    EXPECT_EQ(read.text("patient_id"), ravi_);
    EXPECT_EQ(read.text("username"), "nina");
    EXPECT_EQ(read.text("door"), "LAN");

    // Sign-ins at both doors: success, failure and a throttled attempt.
    ASSERT_TRUE(store().authenticate_user("nina", password_of("nina")).first);
    // The store's own sign-in call is the desk door, so no HTTP request is involved here.
    EXPECT_EQ(newest().text("action"), "sign_in");
    EXPECT_EQ(newest().text("door"), "desk");
    EXPECT_EQ(post("/api/auth/login", "", Json{{"username", "nina"}, {"password", "wrong"}}).status, 401);
    EXPECT_EQ(newest().text("action"), "sign_in_failed");
    EXPECT_EQ(newest().text("door"), "LAN");
    EXPECT_EQ(newest().text("summary"), "Incorrect password.");
    EXPECT_EQ(get("/api/beds", basic("nina", "wrong")).status, 401);
    EXPECT_EQ(newest().text("action"), "sign_in_failed");
    // Keeps failing until the throttle shows in the trail, so the test does not depend on the
    // exact number of tries allowed. The limit of 10 ends the loop if it never does, and the check
    // after it then fails.
    for (int i = 0; i < 10 && newest().text("action") != "sign_in_throttled"; ++i)
        post("/api/auth/login", "", Json{{"username", "nina"}, {"password", "wrong"}});
    EXPECT_EQ(newest().text("action"), "sign_in_throttled");
    // The password tried was "wrong", and the recorded reason, "Incorrect password.", does not
    // contain that word, so a match could only come from the typed password.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE summary LIKE '%wrong%'"), 0);
}

TEST_F(AuditTest, AFloodOfMadeUpNamesWritesAFewRowsAndNoneOfTheNames) {
    // Time moves only when the test advances it, so the lock's end and return do not depend on how
    // fast the loop runs.
    clock::FixedClock fixed(kFixedMs);
    const std::int64_t rows_before = audit_rows();
    const std::int64_t outbox_before = count("SELECT COUNT(*) FROM sync_outbox");
    // Long names, each new, some of them passwords typed in the wrong field;
    // by the Authorization header and by the sign-in route, from one address.
    for (int i = 0; i < 10'000; ++i) {
        fixed.advance(10);  // 100 s in all: the address's lock ends and comes back
        const std::string name = "Secret-" + std::to_string(i) + std::string(2000, 'x');
        // Even turns use the Authorization header and odd ones the sign-in route, 5,000 each from
        // the same address, so a limit kept separately for each name or route would show as too
        // many rows.
        if (i % 2 == 0) {
            handle({"GET", "/api/beds", basic(name, "x"), std::nullopt, "", "10.8.0.1"});
        } else {
            const std::string body = json_text(Json{{"username", name}, {"password", "x"}});
            handle({"POST", "/api/auth/login", "", std::to_string(body.size()), body, "10.8.0.1", "application/json"});
        }
    }
    // The lower bound matters as much as the upper: 10,000 attempts must leave a trace, but no
    // more than three rows.
    EXPECT_GE(audit_rows() - rows_before, 1);
    EXPECT_LE(audit_rows() - rows_before, 3);
    // The outbox grows by exactly the audit rows, so the flood sends nothing else upstream.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox") - outbox_before, audit_rows() - rows_before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE username LIKE '%Secret%' OR summary LIKE '%Secret%'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE payload_json LIKE '%Secret%'"), 0);
    // rfind with position 0 can match only at the start, so a result of 0 means the name begins
    // with this text.
    EXPECT_EQ(newest().text("username").rfind("(unknown name ", 0), 0u) << newest().text("username");
    EXPECT_EQ(newest().text("address"), "10.8.0.1");

    // An account's name is recorded as it is, on every failure.
    EXPECT_EQ(get("/api/beds", basic("nina", "wrong")).status, 401);
    EXPECT_EQ(get("/api/beds", basic("nina", "wrong")).status, 401);
    // Two failures, two rows: attempts on a real account are not folded together as the made-up
    // names were.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE username = 'nina' AND action = 'sign_in_failed'"), 2);

    // At the desk an unknown name is kept as its hash too: the same for the same name.
    store().authenticate_user("Secret-at-the-desk", "x");
    const std::string tag = newest().text("username");
    store().authenticate_user("Secret-at-the-desk", "x");
    EXPECT_EQ(newest().text("username"), tag);
    store().authenticate_user("Secret-at-the-desk-2", "x");
    // A name that differs by a short ending gets another tag, so different names stay
    // distinguishable without being readable.
    EXPECT_NE(newest().text("username"), tag);
    EXPECT_EQ(tag.rfind("(unknown name ", 0), 0u) << tag;
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE username LIKE '%Secret%'"), 0);
}

TEST_F(AuditTest, TheLanListIsForAdministratorsAndPagedByPatient) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(get("/api/patients/" + ravi_, basic("nina")).status, 200);
    EXPECT_EQ(get("/api/audit", basic("nina")).status, 403);
    // Of Ravi's three rows this skips the newest and asks for the next two. The total still counts
    // all three, while count gives the size of the page.
    const ApiResponse page = get("/api/audit?patient_id=" + ravi_ + "&limit=2&offset=1", basic("admin"));
    ASSERT_EQ(page.status, 200) << page.body;
    const Json body = Json::parse(page.body);
    EXPECT_EQ(body["total"], 3);  // the fixture registered Ravi through the store, which records nothing itself
    EXPECT_EQ(body["count"], 2);
    for (const Json& row : body["audit"]) EXPECT_EQ(row["patient_id"], ravi_);
}

TEST_F(AuditTest, RowsCannotBeChangedAndAnEditBehindTheTriggersIsNamed) {
    // Five readings ensure that rows 2 to 5, which are edited, removed or named below, exist.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(get("/api/patients/" + ravi_, basic("nina")).status, 200);
    EXPECT_THROW(exec("UPDATE audit_log SET summary = 'x' WHERE id = 2"), SQLite::Exception);
    EXPECT_THROW(exec("DELETE FROM audit_log WHERE id = 2"), SQLite::Exception);

    // Runs the check as the command line does. The exit code is 0 for an intact chain and 1 for a
    // broken one, with the finding in the text.
    auto verify = [&](std::string& out) { return run_command_line({"--verify-audit"}, path(), out); };
    std::string out;
    EXPECT_EQ(verify(out), 0);
    EXPECT_EQ(out, std::to_string(audit_rows()) + " audit rows\naudit chain intact\n");
    // The head's id equals the number of rows, which holds because ids start at 1 and leave no
    // gaps.
    EXPECT_EQ(store().audit_chain_head().id, audit_rows());

    // Someone with the file drops the triggers and edits row 3.
    exec("DROP TRIGGER audit_log_no_update; DROP TRIGGER audit_log_no_delete;");
    exec("UPDATE audit_log SET username = 'admin' WHERE id = 3");
    EXPECT_EQ(verify(out), 1);
    EXPECT_NE(out.find("audit chain broken at row 3"), std::string::npos) << out;
    // Putting it back is not enough to hide a removed row: the next one names the gap.
    exec("UPDATE audit_log SET username = 'nina' WHERE id = 3");
    // With the old name back, row 3 matches its hash again: the check rests on what the rows hold,
    // not on whether they were ever written to.
    EXPECT_EQ(verify(out), 0) << out;
    exec("DELETE FROM audit_log WHERE id = 4");
    EXPECT_EQ(verify(out), 1);
    EXPECT_NE(out.find("audit chain broken at row 5"), std::string::npos) << out;
}

// The chain alone cannot show that its last rows are gone, since what remains still links up. Each
// backup therefore notes the head it saw outside the file, and both the check and the restore
// compare against such a note.
TEST_F(AuditTest, RowsTakenOffTheEndAreCaughtByTheHeadsBackupsNotedOutsideTheFile) {
    auto verify = [&](std::string& out) { return run_command_line({"--verify-audit"}, path(), out); };
    // Adds n rows to the trail. A failed ASSERT inside the lambda returns from the lambda only, so
    // the test itself would go on.
    auto read_charts = [&](int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(get("/api/patients/" + ravi_, basic("nina")).status, 200);
    };
    QTemporaryDir dir;
    const std::string first = dir.filePath("first.db").toStdString(), second = dir.filePath("second.db").toStdString();
    read_charts(4);
    const std::int64_t first_head = audit_rows();
    const BackupResult made = backup_database(path(), first);
    ASSERT_TRUE(made.ok) << made.message;
    EXPECT_NE(made.message.find("Audit chain head: row " + std::to_string(first_head) + ", hash "), std::string::npos)
        << made.message;
    read_charts(3);
    // Three rows past the first head, so the two backups hold chains of different lengths and
    // their notes can be told apart.
    const std::int64_t second_head = audit_rows();
    ASSERT_TRUE(backup_database(path(), second).ok);
    std::string out;
    EXPECT_EQ(verify(out), 0) << out;
    EXPECT_NE(out.find("audit chain intact\nIt reaches the newest head noted outside the file: row " +
                       std::to_string(second_head) + ", by the backup of "),
              std::string::npos)
        << out;

    // Rows taken off the end behind the triggers' back leave a chain intact in itself.
    exec("DROP TRIGGER audit_log_no_update; DROP TRIGGER audit_log_no_delete; DELETE FROM audit_log WHERE id > 3");
    // This call follows only the links within the file, and rows 1 to 3 are still in order. The
    // command line fails on the same file because it also looks at the noted head.
    EXPECT_EQ(Database::verify_audit_chain(path()).first_bad, std::nullopt);
    EXPECT_EQ(verify(out), 1);
    EXPECT_NE(out.find("audit chain broken: audit row 4 is missing: the chain ends at row 3, before the head the "
                       "backup of "),
              std::string::npos)
        << out;

    // A backup cut the same way since it was written is not restored.
    {
        SQLite::Database cut(second, SQLite::OPEN_READWRITE);
        // Cuts the second backup back to where the first one ended, so the first row it lacks is
        // first_head + 1, the one the refusal must name. The block closes this connection before
        // the restore reads the file.
        cut.exec("DROP TRIGGER audit_log_no_delete; DELETE FROM audit_log WHERE id > " + std::to_string(first_head));
    }
    // The store lets go of its file before a restore replaces it.
    close();
    const BackupResult refused = restore_database(second, path());
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.message.find("audit row " + std::to_string(first_head + 1) + " is missing"), std::string::npos)
        << refused.message;
    // The first backup restores; the head noted after it belongs to the history it replaced.
    const BackupResult restored = restore_database(first, path());
    ASSERT_TRUE(restored.ok) << restored.message;
    open();
    EXPECT_EQ(verify(out), 0) << out;
    // The restore notes a head of its own at first_head, and that is now the one checked against.
    // Measured by the second backup's note, the restored file would look three rows short.
    EXPECT_NE(out.find("row " + std::to_string(first_head) + ", by the restore of "), std::string::npos) << out;
}

TEST_F(AuditTest, ABackupFromBeforeTheTrailRestoresAndTheRestoreIsRecordedInTheFileRestored) {
    QTemporaryDir dir;
    const std::string old_backup = dir.filePath("before-the-trail.db").toStdString();
    // A separate file stands in for the live database, so the restore does not touch the fixture's
    // own store.
    const std::string live = dir.filePath("medivane.db").toStdString();
    ASSERT_TRUE(backup_database(path(), old_backup).ok);
    ASSERT_TRUE(backup_database(path(), live).ok);
    {
        SQLite::Database old(old_backup, SQLite::OPEN_READWRITE);
        // Dropping the tables takes their triggers along, which leaves a file with no trail at
        // all.
        old.exec("DROP TABLE audit_log; DROP TABLE audit_log_total; DROP TABLE audit_log_spans;");
    }
    std::string out;
    EXPECT_EQ(run_command_line({"--restore", old_backup}, live, out), 0);
    Database restored(live);
    // The restored file replicates under a new identity, and says so before the restore's own row.
    const Rows rows = restored.get_audit_page({}, 0, 10);
    // The page has room for ten, so exactly two rows means that the trail holds just what the
    // restore wrote.
    ASSERT_EQ(rows.size(), 2u);
    // Newest first: the restore's row is at the front, and the new identity, recorded before it,
    // at the back.
    EXPECT_EQ(rows.front().text("action"), "restore");
    // The command line restores without anyone signed in, so the row names "system" instead of an
    // account.
    EXPECT_EQ(rows.front().text("username"), "system");
    EXPECT_EQ(rows.back().text("action"), "new_replication_identity");
    // The trail begun in the restored file must be a valid chain from its first row.
    EXPECT_EQ(Database::verify_audit_chain(live).first_bad, std::nullopt);
}

}  // namespace
}  // namespace medivane::testing
