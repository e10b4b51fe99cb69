// Medication lots in the store: the migration of an older file, the kept
// stock, and the allocation as every counter's write runs it.
#include <SQLiteCpp/SQLiteCpp.h>

#include <barrier>
#include <thread>

#include "support/temp_store.h"

using namespace medivane;
using medivane::testing::kFixedMs;
using medivane::testing::TempStore;

namespace {

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

class LotsTest : public TempStore {
protected:
    void medication(const std::string& id, const std::string& name) {
        exec("INSERT INTO medications (id, name, code, category, stock, price) VALUES ('" + id + "', '" + name +
             "', '" + id + "', 'General', 0, 2.0)");
    }
    // A lot as a delivery brings it.
    void lot(const std::string& med, const std::string& number, const std::string& expiry, std::int64_t qty,
             const std::string& received = "2026-09-01 10:00:00") {
        exec("INSERT INTO medication_lots (med_id, lot_number, expiry_date, quantity, received_at) VALUES ('" + med +
             "', '" + number + "', '" + expiry + "', " + std::to_string(qty) + ", '" + received + "')");
    }
    std::int64_t stock(const std::string& id) { return count("SELECT stock FROM medications WHERE id = '" + id + "'"); }
    std::string lots(const std::string& med) {
        return text("SELECT COALESCE(group_concat(lot_number || '=' || quantity, ' '), '') FROM (SELECT * FROM "
                    "medication_lots WHERE med_id = '" + med + "' ORDER BY lot_number)");
    }
    static SaleRecord sale(std::vector<SaleRecord::Line> lines) {
        SaleRecord r;
        r.lines = std::move(lines);
        r.cashier_name = "Nina";
        r.payment_method = "Cash";
        r.tendered = 1'000'000;
        return r;
    }
    static RecordedSale sell(Database& db, const SaleRecord& r) {
        return db.record_pos_sale(r, [](const PricedSale&) { return OpResult{true, ""}; });
    }
};

}  // namespace

TEST_F(LotsTest, AnOlderFileGetsOneLegacyLotPerMedicationAndKeepsEveryRowAndCount) {
    clock::FixedClock fixed(kFixedMs);
    close();
    exec("DROP TRIGGER medications_legacy_lot; DROP TABLE medication_lots; DROP TABLE medication_stock_day; "
         "DROP TABLE lot_issues; DROP TABLE lot_write_offs;");
    exec("INSERT INTO medications (id, name, code, category, stock, unit, min_threshold, price, batch_no, expiry_date) "
         "VALUES ('m1', 'Amoxicillin', 'AMX', 'Antibiotic', 120, 'Caps', 50, 1.5, 'BT-1', '2028-12-31'), "
         "('m2', 'Bisoprolol', 'BSP', 'Cardiac', 0, 'Tabs', 10, 2.0, NULL, NULL), "
         "('m3', 'Cetirizine', 'CTZ', 'Allergy', 35, 'Tabs', 10, 0.5, '', 'Dec 2027'), "
         "('m4', 'Dextrose', 'DXT', 'Fluids', 7, NULL, 2, 9.0, 'LOT-4', '')");
    const char* const rows = "SELECT group_concat(id || '|' || stock || '|' || quote(batch_no) || '|' || "
                             "quote(expiry_date), ';') FROM (SELECT * FROM medications ORDER BY id)";
    const std::string before = text(rows);
    open();
    EXPECT_EQ(text(rows), before);
    EXPECT_EQ(text("SELECT group_concat(med_id || '|' || lot_number || '|' || expiry_date || '|' || quantity || '|' || "
                   "legacy || migrated, ';') FROM (SELECT * FROM medication_lots ORDER BY med_id)"),
              // an expiry that is no date is not guessed at: the lot's expiry is unknown
              "m1|BT-1|2028-12-31|120|11;m2|||0|11;m3|||35|11;m4|LOT-4||7|11");
    // The next change keeps the row from its lots: the count goes on, and the
    // expiry shown is the lot's, which is unknown.
    ASSERT_TRUE(store().dispense_medication("m3", 5, "Asha").ok);
    EXPECT_EQ(text(rows), "m1|120|'BT-1'|'2028-12-31';m2|0|NULL|NULL;m3|30|''|NULL;m4|7|'LOT-4'|''");
    // Opening again migrates nothing twice.
    open();
    EXPECT_EQ(count("SELECT COUNT(*) FROM medication_lots"), 4);
}

TEST_F(LotsTest, StockAndTheNamedLotFollowTheLotsThatSell) {
    clock::FixedClock fixed(kFixedMs);
    medication("m1", "Amoxicillin");
    lot("m1", "LATE", "2027-06-30", 10);
    lot("m1", "SOON", "2027-01-31", 5);
    lot("m1", "GONE", "2026-09-30", 40);  // expired yesterday: never counted
    EXPECT_EQ(stock("m1"), 15);
    EXPECT_EQ(text("SELECT batch_no || ' ' || expiry_date FROM medications WHERE id = 'm1'"), "SOON 2027-01-31");
    ASSERT_TRUE(store().dispense_medication("m1", 5, "Asha").ok);
    EXPECT_EQ(text("SELECT batch_no || ' ' || expiry_date FROM medications WHERE id = 'm1'"), "LATE 2027-06-30");
    EXPECT_EQ(lots("m1"), "GONE=40 LATE=10 SOON=0");
}

TEST_F(LotsTest, AShortLineRefusesTheWholeSaleWithNothingWritten) {
    clock::FixedClock fixed(kFixedMs);
    medication("m1", "Amoxicillin");
    medication("m2", "Bisoprolol");
    lot("m1", "A1", "2027-01-31", 3);
    lot("m1", "A2", "2027-02-28", 3);
    lot("m2", "B1", "2027-01-31", 2);
    lot("m2", "BX", "2026-09-01", 9);  // expired: not sellable
    const RecordedSale r = sell(store(), sale({{"m1", 5}, {"m2", 3}}));
    EXPECT_FALSE(r.result.ok);
    EXPECT_EQ(r.result.text, "Insufficient stock for Bisoprolol: 2 sellable.");
    EXPECT_EQ(lots("m1"), "A1=3 A2=3");
    EXPECT_EQ(lots("m2"), "B1=2 BX=9");
    EXPECT_EQ(count("SELECT COUNT(*) FROM lot_issues") + count("SELECT COUNT(*) FROM pos_sales"), 0);
    // The same sale within what sells splits the first line and records each lot's share.
    const RecordedSale ok = sell(store(), sale({{"m1", 5}, {"m2", 2}}));
    ASSERT_TRUE(ok.result.ok) << ok.result.text;
    EXPECT_EQ(lots("m1"), "A1=0 A2=1");
    EXPECT_EQ(text("SELECT group_concat(lot_number || 'x' || qty || ' ' || receipt_number, ', ') FROM lot_issues"),
              "A1x3 POS-00001, A2x2 POS-00001, B1x2 POS-00001");
    EXPECT_EQ(ok.sale.items.at(0).lots.size(), 2u);
}

TEST_F(LotsTest, ALotThatExpiresAtMidnightStopsSellingInAnOpenCart) {
    // Some time on the lot's last day.
    clock::FixedClock fixed(kFixedMs);
    store().settle_expired_stock();
    const std::string today = clock::date_text();
    medication("m1", "Amoxicillin");
    lot("m1", "LAST", today, 4);
    lot("m1", "NEXT", "2027-06-30", 1);
    EXPECT_EQ(stock("m1"), 5);
    // The cart was filled while the lot still sold; the checkout comes after midnight.
    fixed.advance(kDayMs);
    const RecordedSale r = sell(store(), sale({{"m1", 4}}));
    EXPECT_FALSE(r.result.ok);
    EXPECT_EQ(r.result.text, "Insufficient stock for Amoxicillin: 1 sellable.");
    EXPECT_EQ(lots("m1"), "LAST=4 NEXT=1");
    // The kept stock follows the date at the next settling too.
    store().settle_expired_stock();
    EXPECT_EQ(stock("m1"), 1);
    // A clock set back brings the lot back.
    fixed.advance(-kDayMs);
    store().settle_expired_stock();
    EXPECT_EQ(text("SELECT day FROM medication_stock_day"), today);
    EXPECT_EQ(stock("m1"), 5);
}

TEST_F(LotsTest, TwoCountersSellingTheLastUnitsNeverTakeMoreThanTheLotHolds) {
    medication("m1", "Amoxicillin");
    lot("m1", "LAST", "2027-01-31", 5);
    // A second workstation's store on the same file: its own connection.
    Database other(path());
    for (int round = 0; round < 5; ++round) {
        exec("UPDATE medication_lots SET quantity = 5 WHERE lot_number = 'LAST'");
        std::barrier start(2);
        RecordedSale results[2];
        Database* stores[2] = {&store(), &other};
        std::thread counters[2];
        for (int i = 0; i < 2; ++i)
            counters[i] = std::thread([&, i] {
                start.arrive_and_wait();
                results[i] = sell(*stores[i], sale({{"m1", 3}}));
            });
        for (auto& t : counters) t.join();
        EXPECT_NE(results[0].result.ok, results[1].result.ok) << "round " << round;
        const RecordedSale& refused = results[0].result.ok ? results[1] : results[0];
        EXPECT_EQ(refused.result.text, "Insufficient stock for Amoxicillin: 2 sellable.");
        EXPECT_EQ(lots("m1"), "LAST=2");
        EXPECT_EQ(stock("m1"), 2);
    }
    EXPECT_EQ(count("SELECT SUM(qty) FROM lot_issues"), 15);
}
