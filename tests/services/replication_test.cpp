// The sync worker against a real PostgreSQL server: what arrives upstream,
// and that every change arrives exactly once through a server stop, a killed
// workstation and two workstations sharing one regional database.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "db/backup.h"
#include "lan_fixture.h"
#include "regional_db.h"
#include "services/pg_connection.h"
#include "services/pg_sender.h"
#include "services/sync_service.h"
#include "support/command_line.h"
#include "support/records.h"
#include "support/test_programs.h"

using namespace medivane;
using namespace medivane::testing;
using namespace std::chrono_literals;

namespace {

// Passes every ~20 ms, retries every 50 ms.
SyncTiming fast(int batch_limit = 1000) {
    // The first and the longest retry delay are equal, so the delay cannot grow, and a test that
    // waits for several failed tries waits fractions of a second.
    return SyncTiming{.wait_step = 10ms, .wait_steps = 2, .retry_first = 50ms, .retry_max = 50ms,
                      .batch_limit = batch_limit};
}

// The condition is asked before the clock is, so one that already holds returns at once. It runs
// on the test's thread while a worker is busy on its own, so it may read only what the two can
// share. The steady clock keeps the bound unaffected by changes to the system time.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds bound = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Runs a worker until nothing is Pending, then stops it.
bool sync_all(Database& db, int batch_limit = 1000) {
    SyncWorker w(db, nullptr, fast(batch_limit));
    w.start();
    // An oldest pending id of 0 means that no row is waiting.
    const bool drained = wait_until([&] { return db.get_oldest_pending_outbox().id == 0; });
    // Stopped after a timeout too, so that no worker goes on using the store once the caller has
    // its answer.
    w.stop();
    return drained;
}

// Two JSON texts with the same content, whatever the key order.
::testing::AssertionResult same_json(const std::string& local, const std::string& upstream) {
    // Parsed objects compare by key and numbers by value, so {"a":1,"b":2} equals {"b":2,"a":1.0}.
    // That is needed because the upstream text is printed from jsonb, which keeps neither key
    // order nor spacing. A text that is not JSON throws.
    if (nlohmann::json::parse(local) == nlohmann::json::parse(upstream)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << local << " != " << upstream;
}

// The statuses a worker reports, as they come, from its own thread.
class StatusLog {
public:
    explicit StatusLog(SyncWorker& w) {
        // A direct connection runs the lambda on the thread that emits, so reports are recorded
        // without an event loop in the test. It also makes statuses_ shared between two threads,
        // hence the lock here and in the readers. The lambda holds this, so the worker must be
        // stopped before the log goes out of scope.
        QObject::connect(&w, &SyncWorker::sync_status_signal, &w, [this](const QString& s, const QString& text) {
            std::lock_guard lock(m_);
            statuses_.emplace_back(s, text);
        }, Qt::DirectConnection);
    }
    long count(const QString& status) {
        std::lock_guard lock(m_);
        return std::count_if(statuses_.begin(), statuses_.end(), [&](auto& s) { return s.first == status; });
    }
    // The message of the first report of that status ("" when none).
    QString first(const QString& status) {
        // The message is copied out under the lock, since a report arriving later may make the
        // vector move its elements.
        std::lock_guard lock(m_);
        for (const auto& s : statuses_)
            if (s.first == status) return s.second;
        return {};
    }

private:
    std::mutex m_;
    std::vector<std::pair<QString, QString>> statuses_;
};

}  // namespace

// Joins a LanApi store to a regional database of its own. Tests write to the store, let a worker
// or a PgSender carry the changes over, and then compare the two sides through region(), whose
// connection is separate from the sender's.
class ReplicationTest : public LanApi {
protected:
    void SetUp() override {
        // The macro returns from SetUp, and GoogleTest does not run the body of a test skipped
        // there. It has to come first, because RegionalDatabase needs the server's URL to connect.
        REQUIRE_REGIONAL_DATABASE();
        LanApi::SetUp();
        region_ = std::make_unique<RegionalDatabase>();
        // The workers below are given the store and no address, so this setting is how they learn
        // where to send.
        store().set_setting("upstream_url", region_->url());
        // Read once, before the test writes anything. After a restore the store goes on under
        // another identity, while this member still names the first one.
        workstation_ = store().get_setting("workstation_id", "");
    }
    RegionalDatabase& region() { return *region_; }

    // The change log rows of a workstation as (count, distinct outbox ids).
    std::pair<long long, long long> arrived(const std::string& workstation) {
        // Two equal numbers mean that no outbox id is stored twice: (5, 5) is five changes, each
        // once, and (6, 5) would be one duplicate.
        const auto rows = region().psql().query(
            "SELECT count(*), count(DISTINCT outbox_id) FROM medivane.change_log WHERE workstation_id = $1::uuid",
            {workstation});
        return {std::stoll(*rows[0][0]), std::stoll(*rows[0][1])};
    }
    // Every outbox row of the store is upstream once, as written here, under
    // the replication identity it was written under.
    void expect_every_row_once(Database& db) {
        // With an empty outbox there are no identities to ask for, and both loops below pass
        // without checking anything.
        const std::vector<ReplicationIdentity> identities = db.get_outbox_items().empty()
                                                                ? std::vector<ReplicationIdentity>{}
                                                                : db.replication_identities();
        const Rows local = db.get_outbox_items();
        // Per identity, the rows of its range upstream: as many as here, each once.
        for (std::size_t i = 0; i < identities.size(); ++i) {
            const std::int64_t from = identities[i].since_outbox_id;
            // The ranges are half open, and the last one has no end. With identities since 1 and
            // since 8, the first owns ids 1 to 7 and the second owns 8 and up. The upstream count
            // needs the same limits: after a restore the first identity also has rows there that
            // this file no longer holds, and they must not be counted.
            const std::int64_t to = i + 1 < identities.size() ? identities[i + 1].since_outbox_id : INT64_MAX;
            const auto n = static_cast<long long>(std::count_if(local.begin(), local.end(), [&](const Row& r) {
                return r.integer("id") >= from && r.integer("id") < to;
            }));
            const auto rows = region().psql().query(
                "SELECT count(*), count(DISTINCT outbox_id) FROM medivane.change_log WHERE workstation_id = $1::uuid "
                "AND outbox_id >= $2::bigint AND outbox_id < $3::bigint",
                {identities[i].workstation_id, std::to_string(from), std::to_string(to)});
            EXPECT_EQ(std::make_pair(std::stoll(*rows[0][0]), std::stoll(*rows[0][1])), std::make_pair(n, n))
                << identities[i].workstation_id;
        }
        for (const Row& r : local) {
            // A row is looked up under the identity that was in force when it was written, not the
            // store's present one, so rows from before a restore are found under the old key.
            const std::string owner = identity_of_outbox_row(identities, r.integer("id"));
            const auto rows = region().psql().query(
                "SELECT entity, entity_id, action, payload::text, created_at FROM medivane.change_log "
                "WHERE workstation_id = $1::uuid AND outbox_id = $2::bigint",
                {owner, r.text("id")});
            // A fatal assertion leaves this helper but not the test that called it, so the test
            // goes on with its own checks.
            ASSERT_EQ(rows.size(), 1u) << "outbox row " << r.text("id");
            EXPECT_EQ(*rows[0][0], r.text("entity"));
            EXPECT_EQ(*rows[0][1], r.text("entity_id"));
            EXPECT_EQ(*rows[0][2], r.text("action"));
            EXPECT_TRUE(same_json(r.text("payload_json"), *rows[0][3]));
            EXPECT_EQ(*rows[0][4], r.text("created_at"));
            // The local mark is checked along with the copy: a row that arrived but is still
            // Pending here would be sent again.
            EXPECT_EQ(r.text("status"), "Synced");
        }
    }
    void add_beds(Database& db, const std::string& prefix, int n) {
        // The beds are numbered from 0, so the prefix "A-" and 3 give A-0, A-1 and A-2. Prefixes
        // must differ within a store to give different beds.
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(db.add_bed(bed_record({{"ward", "ICU"}, {"number", prefix + std::to_string(i)}, {"daily_rate", 150.0}})).ok);
    }
    std::string state(const std::string& entity, const std::string& id, const std::string& expression) {
        // The expression becomes part of the SQL text, so callers pass fixed column expressions,
        // while the entity and the id travel as parameters. The result is "" both when there is no
        // such record and when the expression is NULL.
        return region().value("SELECT " + expression + " FROM medivane.current_state WHERE workstation_id = $1::uuid "
                              "AND entity = $2 AND entity_id = $3",
                              {workstation_, entity, id});
    }

    std::unique_ptr<RegionalDatabase> region_;
    std::string workstation_;
};

// Follows one set of records from both entrances to the regional database, then checks three
// levels there: the change log row by row, the current state built from it, and the reporting
// views over all of it.
TEST_F(ReplicationTest, DeskAndLanWritesArriveWithTheirPayloadsAndTheCurrentStateMatches) {
    // At the desk.
    const OpResult asha = store().add_patient(patient_record({{"name", "Asha Rao"}, {"age", 40}, {"gender", "Female"}}));
    ASSERT_TRUE(asha.ok) << asha.text;
    // The degree sign is there on purpose: it is not ASCII, and the temperature is compared with
    // the upstream value further down.
    VitalsRecord vitals{Value(std::string("120/80")), Value(std::int64_t{76}), Value(std::int64_t{98}),
                        Value(std::string("98.6\u00b0F")), Value(std::int64_t{16}), "stable"};
    ASSERT_TRUE(store().update_patient_vitals(asha.text, vitals).ok);
    const OpResult bed = store().add_bed(bed_record({{"ward", "ICU"}, {"number", "ICU-1"}, {"oxygen", true}, {"daily_rate", 150.0}}));
    ASSERT_TRUE(bed.ok);
    ASSERT_TRUE(store().add_bed(bed_record({{"ward", "ICU"}, {"number", "ICU-2"}, {"daily_rate", 150.0}})).ok);
    const std::string invoice = store().add_invoice(invoice_record(asha.text, 200.0, 0.0)).text;
    // The payment is a second change to the same invoice, so upstream must end with a paid_amount
    // of 200.0 and PAYMENT as the last action, not with the unpaid invoice.
    ASSERT_TRUE(store().mark_invoice_paid(invoice).ok);
    // Over the LAN.
    auto lan = post("/api/patients", basic("admin"), Json{{"name", "Ravi Nair"}, {"age", 52}});
    ASSERT_EQ(lan.status, 200) << lan.body;
    const std::string ravi = Json::parse(lan.body).at("patient_id").get<std::string>();
    auto admitted = post("/api/beds/admit", basic("admin"),
                         Json{{"bed_id", bed.text}, {"patient_id", ravi}, {"patient_name", "Ravi Nair"}});
    ASSERT_EQ(admitted.status, 200) << admitted.body;

    ASSERT_TRUE(sync_all(store()));
    expect_every_row_once(store());
    // With the queue drained, the last acknowledged id is that of the newest row, which this list
    // has to hold at its front.
    EXPECT_EQ(store().get_setting("last_acked_outbox_id", ""), store().get_outbox_items().front().text("id"));

    // The current state is the workstation's records.
    const OptRow patient = store().get_patient_by_id(asha.text);
    EXPECT_EQ(state("patient", asha.text, "last_action"), "UPDATE_VITALS");
    EXPECT_EQ(state("patient", asha.text, "payload ->> 'name'"), patient->text("name"));
    EXPECT_EQ(state("patient", asha.text, "payload ->> 'mrn'"), patient->text("mrn"));
    EXPECT_EQ(state("patient", asha.text, "payload ->> 'bp'"), patient->text("bp"));
    EXPECT_EQ(state("patient", asha.text, "payload ->> 'temp'"), patient->text("temp"));
    EXPECT_EQ(state("patient", asha.text, "payload ->> 'pulse'"), patient->text("pulse"));
    EXPECT_EQ(state("patient", ravi, "payload ->> 'name'"), "Ravi Nair");
    const Rows beds = store().get_beds("ICU");
    EXPECT_EQ(state("bed", bed.text, "last_action"), "ADMIT");
    // beds[0] has to be ICU-1, the bed Ravi was admitted to; ICU-2 has no occupant to compare.
    EXPECT_EQ(state("bed", bed.text, "payload ->> 'patient_id'"), beds[0].text("patient_id"));
    EXPECT_EQ(state("bed", bed.text, "payload ->> 'ward'"), "ICU");
    // A jsonb number and the numeric type both keep trailing zeros, so the text is "200.0" and not
    // "200".
    EXPECT_EQ(state("invoice", invoice, "(payload ->> 'paid_amount')::numeric"), "200.0");
    EXPECT_EQ(state("invoice", invoice, "last_action"), "PAYMENT");

    // The reporting views agree with the workstation's dashboard.
    const Json metrics = store().get_dashboard_metrics();
    EXPECT_EQ(region().number("SELECT occupied FROM medivane.beds_occupied WHERE workstation_id = $1::uuid "
                              "AND ward = 'ICU'",
                              {workstation_}),
              metrics["occupied_beds"].get<long long>());
    // number() reads the first row of a result, so this equals the workstation's total as long as
    // its beds are all in one ward.
    EXPECT_EQ(region().number("SELECT beds FROM medivane.beds_occupied WHERE workstation_id = $1::uuid",
                              {workstation_}),
              metrics["total_beds"].get<long long>());
    EXPECT_EQ(region().number("SELECT sum(patients) FROM medivane.patients_registered_per_day "
                              "WHERE workstation_id = $1::uuid",
                              {workstation_}),
              metrics["total_patients"].get<long long>());
    EXPECT_EQ(std::stod(region().value("SELECT sum(revenue) FROM medivane.revenue_per_day "
                                       "WHERE workstation_id = $1::uuid",
                                       {workstation_})),
              metrics["total_revenue"].get<double>());
    // Each outbox row counts as one change, whichever entity it belongs to.
    EXPECT_EQ(region().number("SELECT changes FROM medivane.workstations WHERE workstation_id = $1::uuid",
                              {workstation_}),
              store().count_outbox_items());
}

// Sends by hand, without a worker, so that ids can come late and twice. Change 3 creates the
// patient, 5 sets the blood pressure, 4 turns up after 5, and then 3 and 5 come again. The log
// must take in all three changes, and the state must stay where 5 left it.
TEST_F(ReplicationTest, ReplaysAndOlderChangesNeverMoveTheCurrentStateBack) {
    PgSender sender({region().url(), "", workstation_});
    auto vitals = [](std::int64_t id, const char* bp) {
        // The payload holds the blood pressure and no name, so the name seen at the end can only
        // have been kept from the CREATE.
        return OutboxChange{id, "patient", "pat-1", "UPDATE_VITALS", std::string("{\"bp\": \"") + bp + "\"}",
                            "2026-10-01 09:30:00"};
    };
    const OutboxChange create{3, "patient", "pat-1", "CREATE", "{\"name\": \"Asha\", \"bp\": \"\"}",
                              "2026-10-01 09:00:00"};
    EXPECT_EQ(sender.send({create, vitals(5, "130/85")}), 5);
    // A late older change, and the batch again as after a crash.
    EXPECT_EQ(sender.send({vitals(4, "110/70")}), 4);
    EXPECT_EQ(sender.send({create, vitals(5, "130/85")}), 5);
    // The state is merged key by key: bp comes from change 5 and name from change 3. Had the late
    // 4 been applied, bp would read 110/70; had the replayed CREATE been applied, it would be
    // empty.
    EXPECT_EQ(state("patient", "pat-1", "payload ->> 'bp'"), "130/85");
    EXPECT_EQ(state("patient", "pat-1", "payload ->> 'name'"), "Asha");
    EXPECT_EQ(state("patient", "pat-1", "last_outbox_id"), "5");
    EXPECT_EQ(arrived(workstation_), std::make_pair(3LL, 3LL));
    EXPECT_EQ(region().value("SELECT payload ->> 'bp' FROM medivane.change_log WHERE outbox_id = 5"), "130/85");
}

// A key here is the workstation together with the outbox id. Change 7 is stored once, and each
// case then sends something under id 7 again with one thing altered.
TEST_F(ReplicationTest, OnlyTheSameChangeAgainIsAReplayAnythingElseUnderATakenKeyIsAConflict) {
    PgSender sender({region().url(), "", workstation_});
    // The degree sign is written as a JSON escape here and as the character itself in the second
    // case below. The two must count as the same payload, so content is compared and not text.
    const OutboxChange sent{7, "patient", "pat-1", "CREATE", "{\"name\": \"Asha\", \"temp\": \"98.6\\u00b0F\"}",
                            "2026-10-01 09:00:00"};
    ASSERT_EQ(sender.send({sent}), 7);
    struct Case { const char* what; std::function<void(OutboxChange&)> change; bool conflict; } cases[] = {
        {"the same change", [](OutboxChange&) {}, false},
        {"the same payload in other key order and spacing",
         [](OutboxChange& c) { c.payload_json = "{\"temp\":\"98.6\u00b0F\",\"name\":\"Asha\"}"; }, false},
        {"another payload", [](OutboxChange& c) { c.payload_json = "{\"name\": \"Ravi\"}"; }, true},
        {"another record", [](OutboxChange& c) { c.entity_id = "pat-2"; }, true},
        {"another action", [](OutboxChange& c) { c.action = "UPDATE_VITALS"; }, true},
        {"another moment", [](OutboxChange& c) { c.created_at = "2026-10-02 09:00:00"; }, true},
    };
    for (const Case& c : cases) {
        OutboxChange again = sent;
        c.change(again);
        // A new row beside it in the same batch: it goes only if the batch does.
        const OutboxChange beside{8, "bed", "bed-1", "CREATE", "{}", "2026-10-01 09:00:00"};
        // send() either returns 8, the last id of the batch, or throws. The expectation after it
        // fails a conflict that was let through, and the one in the handler fails a replay that
        // was refused.
        try {
            EXPECT_EQ(sender.send({again, beside}), 8) << c.what;
            EXPECT_FALSE(c.conflict) << c.what << " was taken for a replay";
        } catch (const SyncConflict& e) {
            EXPECT_TRUE(c.conflict) << c.what << ": " << e.what();
            EXPECT_EQ(e.outbox_id(), 7) << c.what;
            EXPECT_NE(std::string(e.what()).find("outbox id 7"), std::string::npos) << e.what();
            // Row 8 is new and has nothing wrong with it, so its absence shows that the whole
            // batch was rolled back with the conflicting row.
            EXPECT_EQ(region().number("SELECT count(*) FROM medivane.change_log WHERE outbox_id = 8"), 0) << c.what;
        }
        // The cases that count as replays do store row 8. Taking it out again lets the next
        // conflict expect a count of 0.
        region().psql().exec("DELETE FROM medivane.change_log WHERE outbox_id = 8");
        // Whatever was tried, the row stored first under id 7 stays as it was.
        EXPECT_EQ(region().value("SELECT payload ->> 'name' FROM medivane.change_log WHERE outbox_id = 7"), "Asha");
    }
}

TEST_F(ReplicationTest, AConflictStopsTheWorkerWhichMarksNothingAndSaysWhy) {
    add_beds(store(), "C-", 3);
    std::vector<OutboxChange> local = store().get_pending_outbox_batch(100);
    // The test needs a first row that agrees, a second that differs and at least one more that was
    // never sent.
    ASSERT_GE(local.size(), 3u);
    // Another history under this workstation's keys: its first row as here, its second not.
    std::vector<OutboxChange> elsewhere = {local[0], local[1]};
    elsewhere[1].payload_json = "{\"ward\": \"Maternity\"}";
    // These two go up under the store's own workstation id before the worker starts, so the worker
    // meets them as rows already taken.
    PgSender(Upstream{region().url(), "", workstation_}).send(elsewhere);

    SyncWorker w(store(), nullptr, fast());
    StatusLog statuses(w);
    w.start();
    ASSERT_TRUE(wait_until([&] { return statuses.count("Conflict") >= 2; }));  // tried again, found it again
    w.stop();
    // Even the first row, which matches what is upstream, stays Pending. The rows go in one batch,
    // and a batch is marked as a whole or not at all.
    EXPECT_EQ(store().get_pending_outbox_summary().count, static_cast<std::int64_t>(local.size()));
    // The two rows sent by hand are all there is: the third row did not get through beside the
    // conflict.
    EXPECT_EQ(arrived(workstation_), std::make_pair(2LL, 2LL));
    const QString said = statuses.first("Conflict");
    EXPECT_TRUE(said.startsWith("Sync conflict: ")) << said.toStdString();
    // The message names the second row, the one that differs, and not the first of the batch.
    EXPECT_TRUE(said.contains(QString("outbox id %1").arg(local[1].id))) << said.toStdString();
    EXPECT_EQ(statuses.count("Online"), 0);
    int failed = 0;
    for (const Row& r : store().get_sync_logs()) failed += r.text("status") == "FAILED";
    EXPECT_EQ(failed, 1);  // one entry, however many tries
}

// A restore takes the file back to an earlier outbox while the regional database keeps what it was
// sent. New rows then reuse ids that are taken upstream, and under the old identity they would be
// conflicts. The test shows that they go up under a second identity instead.
TEST_F(ReplicationTest, AfterARestoreEveryChangeIsUpstreamExactlyOnce) {
    QTemporaryDir dir;
    const std::string backup = dir.filePath("backup.db").toStdString();
    add_beds(store(), "A-", 3);
    // The backup is made before the first synchronization, so in the restored file the A rows are
    // Pending again although upstream has them.
    ASSERT_TRUE(backup_database(path(), backup).ok);
    ASSERT_TRUE(sync_all(store()));
    add_beds(store(), "B-", 4);  // the rows the restore takes back
    ASSERT_TRUE(sync_all(store()));
    const Rows taken_back = store().get_outbox_items();
    // The store must let go of the file before the restore replaces it, and open it anew
    // afterwards.
    close();
    ASSERT_TRUE(restore_database(backup, path()).ok);
    open();
    add_beds(store(), "C-", 5);  // the same outbox ids here as the B rows had
    ASSERT_TRUE(sync_all(store()));

    expect_every_row_once(store());
    // The rows sent before the restore stay upstream as they were sent.
    for (const Row& r : taken_back) {
        const std::string payload = region().value(
            "SELECT payload::text FROM medivane.change_log WHERE workstation_id = $1::uuid AND outbox_id = $2::bigint",
            {workstation_, r.text("id")});
        EXPECT_TRUE(same_json(r.text("payload_json"), payload)) << r.text("id");
    }
    const auto identities = store().replication_identities();
    ASSERT_EQ(identities.size(), 2u);
    EXPECT_EQ(identities[0].workstation_id, workstation_);
    // The rows below the second identity's start are in both sets and count once. With 7 rows
    // taken back, 8 here now and a second identity from id 4, the log holds 7 + 8 - 3 = 12.
    EXPECT_EQ(region().number("SELECT count(*) FROM medivane.change_log"),
              static_cast<long long>(taken_back.size()) + store().count_outbox_items() -
                  (identities[1].since_outbox_id - 1));
    EXPECT_EQ(region().number("SELECT count(*) FROM medivane.current_state WHERE entity = 'bed' AND "
                              "entity_id LIKE 'bed-icu-C-%'"),
              5);
}

// The audit rows hold a chain of hashes, each made from the one before. Someone who can write to
// the file can shorten the chain or make it again, and it still agrees with itself. Both edits
// below do that, and the copy upstream has to give them away.
TEST_F(ReplicationTest, TheAuditTrailIsCheckedAgainstTheRegionalDatabasesCopy) {
    auto verify = [&](std::string& out) { return run_command_line({"--verify-audit", "--upstream"}, path(), out); };
    for (int i = 0; i < 6; ++i) store().record_audit(system_audit("test", "case", std::to_string(i), "row " + std::to_string(i)));
    ASSERT_TRUE(sync_all(store()));
    // Recorded after the synchronization, so one row has no copy to be compared with. It must be
    // reported as not sent yet and must not fail the check.
    store().record_audit(system_audit("test", "case", "late", "not sent yet"));
    std::string out;
    EXPECT_EQ(verify(out), 0) << out;
    EXPECT_NE(out.find(" not sent yet\naudit chain intact\n"), std::string::npos) << out;
    EXPECT_NE(out.find(", 1 not sent yet"), std::string::npos) << out;

    struct Case { const char* what; std::function<void(SQLite::Database&)> edit; const char* named; } cases[] = {
        {"rows taken off the end", [](SQLite::Database& f) { f.exec("DELETE FROM audit_log WHERE id > 4"); },
         "audit chain broken: audit row 5 is missing here; the regional database holds it"},
        {"a row edited and every later hash made again",
         [](SQLite::Database& f) {
             f.exec("UPDATE audit_log SET summary = 'nothing happened' WHERE id = 2");
             // The chain is made again from row 2 on, starting from the untouched hash of row 1.
             // The 13 columns must be encoded in the order the audit log itself uses, or the chain
             // would no longer hold within the file.
             std::string previous = f.execAndGet("SELECT hash FROM audit_log WHERE id = 1").getString();
             SQLite::Statement rows(f, "SELECT id, at, user_id, username, user_name, role, door, address, action, "
                                       "entity, entity_id, patient_id, summary FROM audit_log WHERE id >= 2 ORDER BY id");
             std::vector<std::pair<std::int64_t, std::string>> hashes;
             while (rows.executeStep()) {
                 std::string encoding;
                 for (int i = 0; i < 13; ++i) append_audit_field(encoding, rows.getColumn(i).getString());
                 previous = audit_hash(previous, encoding);
                 hashes.emplace_back(rows.getColumn(0).getInt64(), previous);
             }
             // The new hashes are written after the reading loop has ended, so the table is not
             // changed under a running SELECT.
             for (const auto& [id, hash] : hashes)
                 f.exec("UPDATE audit_log SET hash = '" + hash + "' WHERE id = " + std::to_string(id));
         },
         "audit chain broken: audit row 2 differs from the regional database's copy"},
    };
    // These triggers would stand in the way of the UPDATE and DELETE statements that the cases
    // run.
    exec("DROP TRIGGER audit_log_no_update; DROP TRIGGER audit_log_no_delete;");
    // The cases share one file. The second runs on what the first left, with the sent rows above 4
    // gone, and row 2 must still be the one named, as the earlier of the two differences.
    for (const Case& c : cases) {
        {
            // The inner block closes this connection before the file is checked.
            SQLite::Database f(path(), SQLite::OPEN_READWRITE);
            c.edit(f);
        }
        // The chain left in the file is intact in itself: only the copy upstream tells.
        EXPECT_EQ(Database::verify_audit_chain(path()).first_bad, std::nullopt) << c.what;
        EXPECT_EQ(verify(out), 1) << c.what;
        EXPECT_NE(out.find(c.named), std::string::npos) << c.what << ": " << out;
    }
}

TEST_F(ReplicationTest, TextPostgresqlCannotHoldArrivesReplacedInsteadOfBlockingTheQueue) {
    PgSender sender({region().url(), "", workstation_});
    // A NUL escape becomes U+FFFD, as jsonb refuses it. The second id holds a byte that is not
    // UTF-8 and a NUL, so its length of 7 is given: a plain literal would end at the NUL. That
    // case's payload is an escaped backslash followed by u0000, which is ordinary text and must
    // stay. A proper surrogate pair and an accented letter pass unchanged. A lone surrogate makes
    // the payload unreadable, and an empty name_upstream marks that case.
    struct Case { std::string entity_id, payload, id_upstream, name_upstream; } cases[] = {
        {"bed-icu-1", "{\"name\": \"A\\u0000B\"}", "bed-icu-1", "A\uFFFDB"},
        {std::string("bed-\xff\0x", 7), "{\"name\": \"\\\\u0000\"}", "bed-\uFFFD\uFFFDx", "\\u0000"},
        {"bed-icu-3", "{\"name\": \"\\ud83d\\ude00 \\u00e9\"}", "bed-icu-3", "\U0001F600 \u00e9"},
        {"bed-icu-4", "{\"name\": \"lone \\ud800\"}", "bed-icu-4", ""},
    };
    std::int64_t id = 0;
    for (const auto& c : cases) {
        ++id;
        EXPECT_EQ(sender.send({{id, "bed", c.entity_id, "CREATE", c.payload, "2026-10-01 09:30:00"}}), id);
        const auto rows = region().psql().query(
            "SELECT entity_id, payload ->> 'name', payload ->> 'unreadable_payload' FROM medivane.change_log "
            "WHERE outbox_id = $1::bigint",
            {std::to_string(id)});
        ASSERT_EQ(rows.size(), 1u) << c.payload;
        EXPECT_EQ(*rows[0][0], c.id_upstream);
        EXPECT_EQ(rows[0][1].value_or(""), c.name_upstream) << c.payload;
        // What jsonb cannot read at all is kept as the text it was.
        if (c.name_upstream.empty()) {
            EXPECT_EQ(rows[0][2].value_or(""), c.payload);
        }
    }
}

TEST_F(ReplicationTest, TheSchemaIsMadeOnceAndANewerOneIsRefused) {
    // Asking about the upstream reports on the schema without making it. It is check() on a sender
    // that does, further down.
    UpstreamCheck before = test_upstream(region().url(), "");
    EXPECT_TRUE(before.ok) << before.text;
    EXPECT_NE(before.text.find("will be created by the first synchronization"), std::string::npos) << before.text;

    PgSender sender({region().url(), "", workstation_});
    sender.check();
    PgSender again({region().url(), "", workstation_});
    again.check();
    // Had the second sender recorded its version again, this would read "1,1".
    EXPECT_EQ(region().value("SELECT string_agg(version::text, ',') FROM medivane.schema_version"), "1");
    UpstreamCheck after = test_upstream(region().url(), "");
    EXPECT_TRUE(after.ok);
    EXPECT_NE(after.text.find("Regional schema version 1."), std::string::npos) << after.text;

    region().psql().exec("INSERT INTO medivane.schema_version (version) VALUES (2)");
    PgSender newer({region().url(), "", workstation_});
    try {
        newer.check();
        ADD_FAILURE() << "a newer schema was accepted";
    } catch (const PgError& e) {
        EXPECT_NE(std::string(e.what()).find("newer than this workstation's 1"), std::string::npos) << e.what();
    }
    // The same newer schema makes check() throw, while this function answers with ok false.
    EXPECT_FALSE(test_upstream(region().url(), "").ok);
}

// Stops the server at the worst moment for the second batch: its rows are sent but not committed.
// They must stay Pending here, be sent again after the restart and end up stored once.
TEST_F(ReplicationTest, AServerStoppedMidPassLosesNothingAndDuplicatesNothingAfterItsRestart) {
    const char* dir = RegionalDatabase::server_dir();
    if (!dir) GTEST_SKIP() << "MEDIVANE_TEST_PG_DIR is not set: the server cannot be restarted";
    const std::string server = medivane::testing::beside_test_program(PG_SERVER_SCRIPT) + " ";
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(store().add_bed(bed_record({{"ward", "ICU"}, {"number", "S-" + std::to_string(i)}, {"daily_rate", 150.0}})).ok);
    const std::int64_t total = store().count_outbox_items();

    // The server stops inside the second batch's transaction, before its COMMIT.
    std::atomic<int> transactions{0};
    std::atomic<bool> stopped{false};
    SenderFactory stopping = [&](const Upstream& u) {
        auto sender = std::make_unique<PgSender>(u);
        sender->before_commit = [&, dir] {
            if (++transactions != 2) return;
            // This runs on the worker's thread. The test's own connection is dropped before the
            // server goes, and psql() makes a new one when it is next asked for.
            region().drop_connections();
            ASSERT_EQ(std::system((medivane::testing::beside_test_program(PG_SERVER_SCRIPT) + " stop " + dir + " fast").c_str()), 0);
            stopped = true;
        };
        return sender;
    };
    SyncWorker w(store(), nullptr, fast(10), stopping);
    StatusLog statuses(w);
    w.start();
    ASSERT_TRUE(wait_until([&] { return statuses.count("Offline") >= 3; }));  // tried again while it was down

    // Nothing was marked without an acknowledgement: the first batch only.
    EXPECT_EQ(store().get_pending_outbox_summary().count, total - 10);
    EXPECT_TRUE(statuses.first("Offline").startsWith("Sync failed: ")) << statuses.first("Offline").toStdString();
    ASSERT_EQ(std::system((server + "start " + dir).c_str()), 0);
    // Asks for a pass now that the server is back.
    w.trigger_sync();
    ASSERT_TRUE(wait_until([&] { return store().get_oldest_pending_outbox().id == 0; }));
    w.stop();
    EXPECT_TRUE(stopped);
    expect_every_row_once(store());
    int failed = 0;
    for (const Row& r : store().get_sync_logs()) failed += r.text("status") == "FAILED";
    EXPECT_EQ(failed, 1);  // one episode, however many tries
}

// Covers the gap between two commits: the regional database has the batch, but the local file does
// not know it yet. A separate process is needed, since a kill within the test program would end
// the test as well.
TEST_F(ReplicationTest, AWorkstationKilledBetweenTheUpstreamCommitAndItsMarkDuplicatesNothing) {
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(store().add_bed(bed_record({{"ward", "ICU"}, {"number", "K-" + std::to_string(i)}, {"daily_rate", 150.0}})).ok);
    const std::int64_t total = store().count_outbox_items();
    close();  // the driver has the file alone, as a workstation would
    QProcess driver;
    driver.start(medivane::testing::beside_test_program_q(SYNC_CRASH_DRIVER), {QString::fromStdString(path()), "hold", "5"});
    ASSERT_TRUE(driver.waitForStarted(10000));
    QByteArray line;
    // Passes over other output until the driver reports the acknowledgement. It gives up when 30
    // seconds bring nothing to read or the driver ends, and the assertion then shows what the
    // driver wrote to its error output.
    while (!line.startsWith("acknowledged") && (driver.canReadLine() || driver.waitForReadyRead(30000)))
        line = driver.readLine();
    ASSERT_TRUE(line.startsWith("acknowledged")) << driver.readAllStandardError().toStdString();
    // SIGKILL cannot be caught, so the driver gets no chance to mark its rows or close the file in
    // order.
    ASSERT_EQ(::kill(static_cast<pid_t>(driver.processId()), SIGKILL), 0);
    driver.waitForFinished(10000);

    // The first five are upstream, none of them marked here.
    EXPECT_EQ(arrived(workstation_), std::make_pair(5LL, 5LL));
    const std::string first_received = region().value(
        "SELECT max(received_at)::text FROM medivane.change_log WHERE workstation_id = $1::uuid", {workstation_});
    open();
    EXPECT_EQ(store().get_pending_outbox_summary().count, total);
    close();

    // The next start sends them all; the five again are absorbed, not stored twice.
    QProcess again;
    again.start(medivane::testing::beside_test_program_q(SYNC_CRASH_DRIVER), {QString::fromStdString(path()), "drain", "5"});
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
    open();
    expect_every_row_once(store());
    // The first five kept the moment they first arrived.
    EXPECT_EQ(region().number("SELECT count(*) FROM medivane.change_log WHERE workstation_id = $1::uuid "
                              "AND received_at <= $2::timestamptz",
                              {workstation_, first_received}),
              5);
    for (const Row& bed : store().get_beds("ICU")) EXPECT_EQ(state("bed", bed.text("id"), "last_action"), "CREATE");
}

TEST_F(ReplicationTest, TwoWorkstationsFeedOneDatabaseWithoutCollisions) {
    // Declared before the database inside it, so the folder is removed after the database is
    // closed.
    QTemporaryDir other_dir;
    Database other(other_dir.filePath("medivane.db").toStdString());
    other.set_setting("upstream_url", region().url());
    const std::string other_id = other.get_setting("workstation_id", "");
    ASSERT_NE(other_id, workstation_);
    // The same outbox ids on both, and the same bed numbers.
    for (Database* db : {&store(), &other})
        for (int i = 0; i < 15; ++i) ASSERT_TRUE(db->add_bed(bed_record({{"ward", "ICU"}, {"number", "T-" + std::to_string(i)}, {"daily_rate", 150.0}})).ok);
    ASSERT_EQ(store().get_outbox_items().back().integer("id"), other.get_outbox_items().back().integer("id"));

    // Both start at once on an empty database: the schema is made once.
    std::thread second([&] { EXPECT_TRUE(sync_all(other, 4)); });
    EXPECT_TRUE(sync_all(store(), 4));
    second.join();
    expect_every_row_once(store());
    expect_every_row_once(other);
    EXPECT_EQ(region().number("SELECT count(*) FROM medivane.workstations"), 2);
    // 15 beds from each side. The same bed on two workstations stays two records, because the
    // state is kept per workstation.
    EXPECT_EQ(region().number("SELECT count(*) FROM medivane.current_state WHERE entity = 'bed'"), 30);
    EXPECT_EQ(region().number("SELECT count(*) FROM medivane.schema_version"), 1);
    // Neither had to try again: making the schema at once did not fail either.
    for (Database* db : {&store(), &other})
        for (const Row& r : db->get_sync_logs()) EXPECT_NE(r.text("status"), "FAILED") << r.text("details");
}
