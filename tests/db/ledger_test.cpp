/*
 * Checks the outbox of changes waiting for an upstream, the identity they are sent under, and the
 * log of sync passes. Store calls add outbox rows as Pending; a batch hands out the oldest of
 * them, and clear_synced_outbox() marks an acknowledged range of ids as Synced without deleting
 * it. Opening a file is the other half: a copied or restored file gets a new workstation id, and
 * older files are brought up to date. Several tests therefore change a file from outside and open
 * it again.
 */
#include <SQLiteCpp/SQLiteCpp.h>

#include <QTemporaryDir>
#include <QUuid>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "db/backup.h"
#include "support/temp_store.h"

using namespace medivane;
using medivane::testing::kFixedMs;
using medivane::testing::TempStore;

class LedgerTest : public TempStore {
protected:
    // The base SetUp has to come first, since exec() needs the database with its tables. The
    // appointment is inserted with plain SQL, so the outbox is still empty when a test begins.
    void SetUp() override {
        TempStore::SetUp();
        exec("INSERT INTO appointments (id, patient_id, patient_name, doctor_id, doctor_name, date, time, status) "
             "VALUES ('apt-1', 'pat-1', 'Asha', 'doc-1', 'Dr. Rao', '2026-10-01', '09:00 AM', 'New')");
    }
    // One outbox row per call.
    void change(const std::string& status) {
        // change_appointment_status() is given the current status along with the new one, so
        // status_ has to follow each change. Changing the appointment in some other way would
        // leave status_ behind.
        ASSERT_TRUE(store().change_appointment_status("apt-1", status_, status).ok);
        status_ = status;
    }
    std::string status_ = "New";
    // Lists the outbox states newest first, in the order of get_outbox_items().
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (const auto& r : store().get_outbox_items()) out.push_back(r.text("status"));
        return out;
    }
};

TEST_F(LedgerTest, OutboxIsListedNewestFirstAndKeepsEveryRow) {
    clock::FixedClock fixed(kFixedMs);
    for (const char* s : {"Booked", "Checked In", "Completed"}) {
        change(s);
        fixed.advance(1000);
    }
    change("Cancelled");  // same second as the one before: the later row still comes first
    Rows items = store().get_outbox_items();
    std::vector<std::string> payloads;
    for (const auto& r : items) payloads.push_back(r.text("payload_json"));
    EXPECT_EQ(payloads, (std::vector<std::string>{"{\"status\": \"Cancelled\"}", "{\"status\": \"Completed\"}",
                                                  "{\"status\": \"Checked In\"}", "{\"status\": \"Booked\"}"}));
    EXPECT_EQ(items[0].text("created_at"), clock::moment_text());
    // The list runs from newest to oldest, so back() has the lowest id and front() the highest;
    // the range includes both ends. The four rows are still listed afterwards, only marked.
    store().clear_synced_outbox(items.back().integer("id"), items.front().integer("id"));
    EXPECT_EQ(statuses(), std::vector<std::string>(4, "Synced"));
}

TEST_F(LedgerTest, ABatchIsTheOldestPendingRowsAndOnlyItsAcknowledgedRowsAreMarked) {
    EXPECT_TRUE(store().get_pending_outbox_batch(10).empty());
    // An id of 0 stands for "nothing pending".
    EXPECT_EQ(store().get_oldest_pending_outbox().id, 0);
    clock::FixedClock fixed(kFixedMs);
    for (const char* s : {"A", "B", "C", "D"}) {
        change(s);
        fixed.advance(1000);
    }
    // With four rows pending and a limit of three, the batch holds A, B and C in the order they
    // were written, the reverse of the outbox list. D has to wait.
    const std::vector<OutboxChange> batch = store().get_pending_outbox_batch(3);
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0].payload_json, "{\"status\": \"A\"}");
    EXPECT_EQ(batch[2].payload_json, "{\"status\": \"C\"}");
    EXPECT_EQ(batch[0].entity, "appointment");
    EXPECT_EQ(batch[0].entity_id, "apt-1");
    EXPECT_EQ(batch[0].action, "UPDATE_STATUS");
    EXPECT_EQ(batch[1].id, batch[0].id + 1);
    EXPECT_EQ(store().get_oldest_pending_outbox().id, batch[0].id);
    EXPECT_EQ(store().get_oldest_pending_outbox().created_at, clock::moment_text_at(kFixedMs));

    change("E");  // written while the batch is away
    // The upstream acknowledged the first two only.
    store().clear_synced_outbox(batch[0].id, batch[1].id);
    // Newest first these are E, D, C, B, A. C was in the batch but not acknowledged, so it stays
    // Pending and leads the next batch.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Pending", "Pending", "Pending", "Synced", "Synced"}));
    EXPECT_EQ(store().get_setting("last_acked_outbox_id", ""), std::to_string(batch[1].id));
    EXPECT_EQ(store().get_dashboard_metrics()["pending_sync"], 3);
    EXPECT_EQ(store().get_pending_outbox_batch(10).front().id, batch[2].id);
    EXPECT_EQ(store().get_oldest_pending_outbox().id, batch[2].id);

    // A late mark of older rows never lowers the acknowledged id.
    store().clear_synced_outbox(batch[2].id, batch[2].id + 2);
    store().clear_synced_outbox(batch[0].id, batch[0].id);
    EXPECT_EQ(store().get_setting("last_acked_outbox_id", ""), std::to_string(batch[2].id + 2));
    EXPECT_EQ(store().get_dashboard_metrics()["pending_sync"], 0);
    EXPECT_EQ(store().get_oldest_pending_outbox().id, 0);
    EXPECT_EQ(store().get_pending_outbox_summary().count, 0);
}

TEST_F(LedgerTest, EachFileGetsItsOwnWorkstationIdOnce) {
    const std::string id = store().get_setting("workstation_id", "");
    // fromString() gives a null QUuid for text that is no UUID. The length of 36 means 32 hex
    // digits and four hyphens, without the braces Qt can add.
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(id)).isNull()) << id;
    EXPECT_EQ(id.size(), 36u);
    // The fallback "?" would come back if the setting were missing, so this also shows that a new
    // file has it.
    EXPECT_EQ(store().get_setting("upstream_url", "?"), "");  // local only until one is named
    open();
    EXPECT_EQ(store().get_setting("workstation_id", ""), id);

    QTemporaryDir other;
    Database second(other.filePath("medivane.db").toStdString());
    EXPECT_NE(second.get_setting("workstation_id", ""), id);
}

TEST_F(LedgerTest, ACopiedOrRestoredFileSendsItsNewRowsUnderANewIdentityAndItsOldOnesUnderTheOld) {
    namespace fs = std::filesystem;
    QTemporaryDir dir;
    // Truncates the existing file and writes the other one's bytes into it. The file keeps its
    // identity on disk, so the store can notice the exchange only from the content.
    auto replace_in_place = [](const std::string& file, const std::string& with) {
        std::ifstream in(with, std::ios::binary);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << in.rdbuf();  // same inode
    };
    // Each case turns a closed database into the file opened next. Staying in place or being
    // renamed keeps the identity; a copy, a backup or a restore must begin a new one, and the
    // recorded reason must contain the given words.
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> make;  // from the closed file, the file opened next
        const char* new_identity_because;                      // nullptr: the identity stays
    } cases[] = {
        {"reopened where it lies", [](const std::string& f) { return f; }, nullptr},
        {"renamed on its disk", [](const std::string& f) { fs::rename(f, f + ".moved"); return f + ".moved"; }, nullptr},
        {"copied to another file", [](const std::string& f) { fs::copy_file(f, f + ".copy"); return f + ".copy"; },
         "copied"},
        {"a backup opened as the database",
         [](const std::string& f) {
             EXPECT_TRUE(backup_database(f, f + ".bak").ok);
             return f + ".bak";
         },
         "backup written"},
        {"a backup copied back over the file in place",
         [&](const std::string& f) {
             EXPECT_TRUE(backup_database(f, f + ".bak").ok);
             replace_in_place(f, f + ".bak");
             return f;
         },
         "backup written"},
        {"a backup restored",
         [](const std::string& f) {
             EXPECT_TRUE(backup_database(f, f + ".bak").ok);
             EXPECT_TRUE(restore_database(f + ".bak", f).ok);
             return f;
         },
         "backup restored"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string original = dir.filePath(QString("ws-%1.db").arg(n++)).toStdString();
        std::string first_id;
        std::int64_t before = 0;
        {
            // The database is closed at the end of this block, so make() works on a file that no
            // connection holds. The audit entry is also the one outbox row written under the first
            // identity, and its id is kept in before.
            Database db(original);
            first_id = db.get_setting("workstation_id", "");
            db.record_audit(system_audit("test", "case", "1", "written before"));
            before = db.get_oldest_pending_outbox().id;
        }
        const std::string opened = c.make(original);
        // An optional allows the database to be closed and opened again further down. After
        // reset() the reference db is no longer valid, which is why the last checks go through
        // reopened.
        std::optional<Database> reopened;
        reopened.emplace(opened);
        Database& db = *reopened;
        db.record_audit(system_audit("test", "case", "2", "written after"));
        const std::vector<ReplicationIdentity> identities = db.replication_identities();
        const std::vector<OutboxChange> batch = db.get_pending_outbox_batch(100);
        ASSERT_FALSE(batch.empty()) << c.what;
        EXPECT_EQ(batch.front().id, before) << c.what;
        EXPECT_EQ(batch.front().workstation_id, first_id) << c.what;
        if (!c.new_identity_because) {
            EXPECT_EQ(identities.size(), 1u) << c.what;
            EXPECT_EQ(db.get_setting("workstation_id", ""), first_id) << c.what;
            // The audit entries from before and after the reopening share one identity, so one
            // batch holds both.
            EXPECT_EQ(batch.size(), 2u) << c.what;
            continue;
        }
        ASSERT_EQ(identities.size(), 2u) << c.what;
        const ReplicationIdentity& now = identities.back();
        EXPECT_NE(now.workstation_id, first_id) << c.what;
        EXPECT_EQ(db.get_setting("workstation_id", ""), now.workstation_id) << c.what;
        // The new identity begins with the id after the last old row. If the old row has id 1, the
        // new identity covers ids from 2 on.
        EXPECT_EQ(now.since_outbox_id, before + 1) << c.what;
        EXPECT_NE(now.reason.find(c.new_identity_because), std::string::npos) << c.what << ": " << now.reason;
        // A batch holds one identity's rows: the old row alone, then the new ones.
        EXPECT_EQ(batch.size(), 1u) << c.what;
        db.clear_synced_outbox(before, before);
        const std::vector<OutboxChange> next = db.get_pending_outbox_batch(100);
        // The two rows are the audit entry about the new identity and "written after". They come
        // only once the old row is acknowledged.
        ASSERT_EQ(next.size(), 2u) << c.what;
        for (const OutboxChange& change : next) EXPECT_EQ(change.workstation_id, now.workstation_id) << c.what;
        // The audit trail says so, first among the file's new rows.
        const Rows said = db.get_audit_page({.action = "new_replication_identity"}, 0, 10);
        ASSERT_EQ(said.size(), 1u) << c.what;
        EXPECT_NE(said[0].text("summary").find("from outbox id " + std::to_string(before + 1)), std::string::npos)
            << said[0].text("summary");
        EXPECT_NE(said[0].text("summary").find("stay under " + first_id), std::string::npos) << said[0].text("summary");
        // Opened again where it now lies, it keeps the new identity.
        reopened.reset();
        reopened.emplace(opened);
        EXPECT_EQ(reopened->replication_identities().size(), 2u) << c.what;
        EXPECT_EQ(reopened->get_setting("workstation_id", ""), now.workstation_id) << c.what;
    }
}

TEST_F(LedgerTest, AFileFromBeforeReplicationSendsItsWholeHistory) {
    // Rows marked by a worker that sent nothing anywhere, the placeholder
    // upstream of that time, and no workstation id.
    change("A");
    change("B");
    store().clear_synced_outbox(1, 1);
    close();
    // Takes away what a file of that time did not have. The missing workstation_id is what sets it
    // apart: with one present, the second half of this test keeps its Synced marks.
    exec("DELETE FROM settings WHERE key IN ('workstation_id', 'last_acked_outbox_id')");
    exec("UPDATE sync_outbox SET status = 'Synced'");
    exec("UPDATE settings SET value = 'https://sync.sarovan-hospital.example/v1/sync' WHERE key = 'upstream_url'");
    open();
    // Both rows were marked Synced, yet no upstream had received them, so they must become Pending
    // again or their changes would never be sent.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Pending", "Pending"}));
    EXPECT_EQ(store().get_setting("upstream_url", "?"), "");
    EXPECT_EQ(store().get_setting("workstation_id", "").size(), 36u);

    // Once it has an id, Synced marks are acknowledgements and stay.
    store().clear_synced_outbox(1, 2);
    store().set_setting("upstream_url", "postgresql://medivane@regional-db/region");
    open();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Synced", "Synced"}));
    EXPECT_EQ(store().get_setting("upstream_url", ""), "postgresql://medivane@regional-db/region");
}

TEST_F(LedgerTest, SyncLogsAreNewestFirstUpToTheLimit) {
    clock::FixedClock fixed(kFixedMs);
    for (int i = 1; i <= 60; ++i) store().log_sync("CLOUD_SYNC", "SUCCESS", "pass " + std::to_string(i));
    store().log_sync("CLOUD_SYNC", "FAILED", "disk full");
    // The log has 60 successes, one failure and the DATABASE_INIT entry, 62 in all, so a limit of
    // 100 returns 62. The call without a limit further down returns 50.
    struct Case { int limit; std::size_t rows; } cases[] = {{50, 50}, {3, 3}, {100, 62}};
    for (const auto& c : cases) EXPECT_EQ(store().get_sync_logs(c.limit).size(), c.rows) << c.limit;
    Rows logs = store().get_sync_logs();
    ASSERT_EQ(logs.size(), 50u);
    // The clock did not move, so the failure and the passes share a timestamp and the entry
    // written later has to come first.
    EXPECT_EQ(logs[0].text("status"), "FAILED");
    EXPECT_EQ(logs[0].text("details"), "disk full");
    EXPECT_EQ(logs[0].text("timestamp"), clock::moment_text());
    EXPECT_EQ(logs[1].text("details"), "pass 60");
    EXPECT_EQ(store().get_sync_logs(100).back().text("event"), "DATABASE_INIT");
    EXPECT_EQ(store().get_pending_outbox_summary().count, 0);  // logging journals nothing
}

TEST_F(LedgerTest, OutboxPagesFollowTheFullListWithTheCount) {
    clock::FixedClock fixed(kFixedMs);
    // 23 rows, three to a second, so ties on created_at fall across page edges.
    for (int i = 0; i < 23; ++i) {
        change("S" + std::to_string(i));
        // Newest first, S14, S13 and S12 share a second and stand at positions 8, 9 and 10. A page
        // size of 10 cuts between S13 and S12, so without a fixed order among equal times a row
        // could be repeated or lost there.
        if (i % 3 == 2) fixed.advance(1000);
    }
    const Rows all = store().get_outbox_items();
    ASSERT_EQ(store().count_outbox_items(), 23);
    auto ids = [](const Rows& rows) {
        std::vector<std::int64_t> out;
        for (const Row& r : rows) out.push_back(r.integer("id"));
        return out;
    };
    for (int limit : {10, 7}) {
        for (int offset = 0; offset < 23; offset += limit) {
            const Rows page = store().get_outbox_page(offset, limit);
            // The last page is shorter: 3 rows from offset 20 with a limit of 10, and 2 rows from
            // offset 21 with a limit of 7.
            const Rows expected(all.begin() + offset, all.begin() + std::min(23, offset + limit));
            EXPECT_EQ(ids(page), ids(expected)) << offset << "/" << limit;
            EXPECT_EQ(page.front().text("payload_json"), expected.front().text("payload_json"));
        }
    }
    // An offset at the end, a negative offset and a limit of zero give an empty page and not an
    // error.
    EXPECT_TRUE(store().get_outbox_page(23, 10).empty());
    EXPECT_TRUE(store().get_outbox_page(-1, 10).empty());
    EXPECT_TRUE(store().get_outbox_page(0, 0).empty());
}

TEST_F(LedgerTest, AFileFromBeforeTheOutboxCountIsCountedOnItsNextStart) {
    change("A");
    change("B");
    {
        // Goes past the store to remove the table and triggers of the count, then adds a row that
        // no trigger saw. The 3 expected after open() can therefore only come from counting the
        // outbox itself: A, B and this row.
        SQLite::Database raw(path(), SQLite::OPEN_READWRITE);
        raw.exec("DROP TRIGGER sync_outbox_counted_in");
        raw.exec("DROP TRIGGER sync_outbox_counted_out");
        raw.exec("DROP TABLE sync_outbox_total");
        raw.exec("INSERT INTO sync_outbox (entity, entity_id, action, payload_json, created_at) "
                 "VALUES ('bed', 'b', 'CREATE', '{}', '2026-01-01 00:00:00')");
    }
    open();
    EXPECT_EQ(store().count_outbox_items(), 3);
    change("C");
    // The count also has to follow new rows again, so the triggers must be back after the start.
    EXPECT_EQ(store().count_outbox_items(), 4);
    open();  // counted once only
    EXPECT_EQ(store().count_outbox_items(), 4);
}
