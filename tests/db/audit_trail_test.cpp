// The audit trail's rows: each takes the id after the chain head, its outbox
// row carries it as JSON text, an older file whose table was declared
// AUTOINCREMENT keeps every row and its chain, and a day's rows are found by
// their ids whatever the clock did.
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "core/clock.h"
#include "core/json_text.h"
#include "support/temp_store.h"

using medivane::testing::TempStore;

namespace medivane {
namespace {

class AuditTrailStoreTest : public TempStore {
protected:
    void add(const std::string& summary) {
        AuditRecord r;
        r.user_id = "usr-nina";
        r.username = "nina";
        r.user_name = "Nina N\u00fcrse";
        r.role = "NURSE";
        r.door = "LAN";
        r.address = "10.0.0.7";
        r.action = "update_vitals";
        r.entity = "patient";
        r.entity_id = "pat-1";
        r.patient_id = "pat-1";
        r.summary = summary;
        store().record_audit(r);
    }
    std::string rows() const {
        return text("SELECT group_concat(id || '|' || at || '|' || summary || '|' || hash, ';') FROM "
                    "(SELECT * FROM audit_log ORDER BY id)");
    }
    std::int64_t sequence_rows() const {
        return count("SELECT COUNT(*) FROM sqlite_sequence WHERE name = 'audit_log'");
    }
    std::string declaration() const {
        return text("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'audit_log'");
    }
};

TEST_F(AuditTrailStoreTest, RowsTakeTheIdAfterTheHeadAndTravelAsTheTreeWroteThem) {
    add("pulse: 60 \u2192 61");
    add("a \"quoted\" note\nover two lines \U0001F3E5");
    EXPECT_EQ(text("SELECT group_concat(id, ',') FROM (SELECT id FROM audit_log ORDER BY id)"), "1,2");
    EXPECT_EQ(declaration().find("AUTOINCREMENT"), std::string::npos);
    EXPECT_EQ(sequence_rows(), 0);
    EXPECT_EQ(Database::verify_audit_chain(path()).rows, 2);
    EXPECT_EQ(Database::verify_audit_chain(path()).first_bad, std::nullopt);

    SQLite::Database db(path(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT a.at, a.user_id, a.username, a.user_name, a.role, a.door, a.address, a.action, "
                            "a.entity, a.entity_id, a.patient_id, a.summary, a.hash, o.payload_json FROM audit_log a "
                            "JOIN sync_outbox o ON o.entity = 'audit' AND o.entity_id = CAST(a.id AS TEXT) ORDER BY a.id");
    int n = 0;
    while (q.executeStep()) {
        ++n;
        Json tree = Json::object();
        for (int i = 0; i < 13; ++i) tree[q.getColumnName(i)] = q.getColumn(i).getString();
        EXPECT_EQ(q.getColumn(13).getString(), json_text(tree));
    }
    EXPECT_EQ(n, 2);
}

TEST_F(AuditTrailStoreTest, AnOlderFileDeclaredAutoincrementKeepsEveryRowAndItsChain) {
    for (int i = 0; i < 3; ++i) add("row " + std::to_string(i));
    close();
    // The table as files before kept it; its indexes and triggers come back when the store opens it.
    exec("CREATE TABLE kept AS SELECT * FROM audit_log; DROP TABLE audit_log; "
         "CREATE TABLE audit_log (id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, user_id TEXT NOT NULL, "
         "username TEXT NOT NULL, user_name TEXT NOT NULL, role TEXT NOT NULL, door TEXT NOT NULL, "
         "address TEXT NOT NULL, action TEXT NOT NULL, entity TEXT NOT NULL, entity_id TEXT NOT NULL, "
         "patient_id TEXT NOT NULL, summary TEXT NOT NULL, hash TEXT NOT NULL); "
         "INSERT INTO audit_log SELECT * FROM kept; DROP TABLE kept;");
    ASSERT_EQ(count("SELECT seq FROM sqlite_sequence WHERE name = 'audit_log'"), 3);
    const std::string before = rows();

    open();
    EXPECT_EQ(declaration().find("AUTOINCREMENT"), std::string::npos);
    EXPECT_EQ(sequence_rows(), 0);
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(rows(), before);
    // No change, no deletion, the count in and out, the day spans.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'audit_log'"), 5);

    // The chain goes on from its head, in this run and the next.
    add("after the change");
    open();
    add("after a restart");
    EXPECT_EQ(text("SELECT group_concat(id, ',') FROM (SELECT id FROM audit_log ORDER BY id)"), "1,2,3,4,5");
    EXPECT_EQ(sequence_rows(), 0);
    EXPECT_EQ(Database::verify_audit_chain(path()).rows, 5);
    EXPECT_EQ(Database::verify_audit_chain(path()).first_bad, std::nullopt);
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
}

TEST_F(AuditTrailStoreTest, ADaysRowsAreFoundByTheirIdsAlsoAfterTheClockWasSetBack) {
    constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;
    const std::int64_t t0 = medivane::testing::kFixedMs;
    clock::FixedClock fixed(t0);
    // Rows 1..5: day 1, day 2, day 1 again (the clock set back), day 2, day 3.
    for (std::int64_t at : {t0, t0 + kDay, t0 + 60 * 1000, t0 + kDay + 3600 * 1000, t0 + 2 * kDay}) {
        fixed.set(at);
        add("row");
    }
    auto day = [&](std::int64_t ms) { return clock::moment_text_at(ms).substr(0, 10); };
    auto ids = [&](const std::string& from, const std::string& to) {
        AuditFilter f;
        f.from_date = from;
        f.to_date = to;
        std::string out;
        for (const Row& r : store().get_audit_page(f, 0, 100)) out += (out.empty() ? "" : ",") + r.text("id");
        EXPECT_EQ(store().count_audit(f), static_cast<std::int64_t>(std::count(out.begin(), out.end(), ',') + !out.empty()))
            << from << ".." << to;
        return out;
    };
    const std::string d1 = day(t0), d2 = day(t0 + kDay), d3 = day(t0 + 2 * kDay);
    EXPECT_EQ(ids(d1, d1), "3,1");
    EXPECT_EQ(ids(d2, d2), "4,2");
    EXPECT_EQ(ids(d1, d2), "4,3,2,1");
    EXPECT_EQ(ids(d3, d3), "5");
    EXPECT_EQ(ids(d2, ""), "5,4,2");
    EXPECT_EQ(ids("", d1), "3,1");
    EXPECT_EQ(ids(day(t0 + 5 * kDay), day(t0 + 6 * kDay)), "");
    EXPECT_EQ(ids(day(t0 - 2 * kDay), day(t0 - kDay)), "");
    // An older file's rows gain their spans once, as the trigger would have made them.
    close();
    exec("DROP TABLE audit_log_spans");
    open();
    EXPECT_EQ(ids(d1, d1), "3,1");
    EXPECT_EQ(ids(d2, d3), "5,4,2");
}

}  // namespace
}  // namespace medivane
