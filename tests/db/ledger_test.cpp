#include <SQLiteCpp/SQLiteCpp.h>

#include "support/temp_store.h"

using namespace medivane;
using medivane::testing::kFixedMs;
using medivane::testing::TempStore;

class LedgerTest : public TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        exec("INSERT INTO appointments (id, patient_id, patient_name, doctor_id, doctor_name, date, time, status) "
             "VALUES ('apt-1', 'pat-1', 'Asha', 'doc-1', 'Dr. Rao', '2026-10-01', '09:00 AM', 'New')");
    }
    // One outbox row per call.
    void change(const std::string& status) {
        ASSERT_TRUE(store().change_appointment_status("apt-1", status_, status).ok);
        status_ = status;
    }
    std::string status_ = "New";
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
    store().clear_synced_outbox();
    EXPECT_EQ(statuses(), std::vector<std::string>(4, "Synced"));
}

TEST_F(LedgerTest, PassMarksExactlyTheRowsItCounted) {
    EXPECT_EQ(store().get_pending_outbox_summary().count, 0);
    EXPECT_EQ(store().get_pending_outbox_summary().max_id, 0);
    change("A");
    change("B");
    const PendingSummary counted = store().get_pending_outbox_summary();
    EXPECT_EQ(counted.count, 2);
    EXPECT_EQ(counted.max_id, store().get_outbox_items().at(0).integer("id"));
    change("C");  // written while the pass waits
    store().clear_synced_outbox(counted.max_id);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Pending", "Synced", "Synced"}));
    const PendingSummary next = store().get_pending_outbox_summary();
    EXPECT_EQ(next.count, 1);
    EXPECT_EQ(next.max_id, counted.max_id + 1);
    EXPECT_EQ(store().get_dashboard_metrics()["pending_sync"], 1);
    store().clear_synced_outbox(next.max_id);
    EXPECT_EQ(store().get_pending_outbox_summary().count, 0);
    EXPECT_EQ(store().get_dashboard_metrics()["pending_sync"], 0);
}

TEST_F(LedgerTest, SyncLogsAreNewestFirstUpToTheLimit) {
    clock::FixedClock fixed(kFixedMs);
    for (int i = 1; i <= 60; ++i) store().log_sync("CLOUD_SYNC", "SUCCESS", "pass " + std::to_string(i));
    store().log_sync("CLOUD_SYNC", "FAILED", "disk full");
    struct Case { int limit; std::size_t rows; } cases[] = {{50, 50}, {3, 3}, {100, 62}};
    for (const auto& c : cases) EXPECT_EQ(store().get_sync_logs(c.limit).size(), c.rows) << c.limit;
    Rows logs = store().get_sync_logs();
    ASSERT_EQ(logs.size(), 50u);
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
            const Rows expected(all.begin() + offset, all.begin() + std::min(23, offset + limit));
            EXPECT_EQ(ids(page), ids(expected)) << offset << "/" << limit;
            EXPECT_EQ(page.front().text("payload_json"), expected.front().text("payload_json"));
        }
    }
    EXPECT_TRUE(store().get_outbox_page(23, 10).empty());
    EXPECT_TRUE(store().get_outbox_page(-1, 10).empty());
    EXPECT_TRUE(store().get_outbox_page(0, 0).empty());
}

TEST_F(LedgerTest, AFileFromBeforeTheOutboxCountIsCountedOnItsNextStart) {
    change("A");
    change("B");
    {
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
    EXPECT_EQ(store().count_outbox_items(), 4);
    open();  // counted once only
    EXPECT_EQ(store().count_outbox_items(), 4);
}
