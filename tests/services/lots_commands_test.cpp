// Lots at both doors: the desk's commands and the LAN's routes allocate,
// receive, write off and answer a recall alike.
#include <gtest/gtest.h>

#include "lan_fixture.h"
#include "services/commands/pharmacy.h"
#include "core/medication_csv.h"
#include "services/commands/sales.h"
#include "support/records.h"

using namespace medivane;

namespace {

// Dispenses, restocks, writes off, imports and sells medication lots, through direct command calls
// as the desk and through posted requests as the LAN, then compares the replies with the rows left
// in the database. Both doors share one store. SetUp gives medications m1 and m2 the same lots, so
// where a test runs one operation at both doors, the desk draws on m1 and the LAN on m2 from equal
// stock. Steps inside a test build on each other: their expected figures assume the quantities
// that earlier steps left.
class LotsCommandsTest : public LanApi {
protected:
    void SetUp() override {
        LanApi::SetUp();
        // Stock is entered as 0 although lots follow. The totals checked later (23, 21, 17) are
        // sums of lot quantities without the expired OLD lot, so they don't come from this figure.
        exec("INSERT INTO medications (id, name, code, category, stock, price) VALUES "
             "('m1', 'Amoxicillin', 'AMX', 'Antibiotic', 0, 2.0), ('m2', 'Amoxicillin', 'AMX2', 'Antibiotic', 0, 2.0)");
        // The same lots under both medications: one is sold at the desk, the other over the LAN.
        for (const char* med : {"m1", "m2"})
            exec(std::string("INSERT INTO medication_lots (med_id, lot_number, expiry_date, quantity, received_at) VALUES "
                             "('") + med + "', 'A1', '2027-01-31', 3, '2026-09-01'), ('" + med +
                 "', 'A2', '2027-03-31', 10, '2026-09-01'), ('" + med + "', 'OLD', '2026-01-31', 50, '2025-09-01')");
        ravi_ = store().add_patient(patient_record({{"name", "Ravi"}, {"allergies", "None"}})).text;
    }
    // Acts as phil, the account the LAN requests also log in with, so a difference between the
    // doors can't come from the user. The account is dereferenced unchecked and must exist in the
    // fixture.
    CommandContext desk() { return CommandContext(store(), Actor::desk(*store().get_active_account("phil")), &revision()); }
    // What the last outbox row of the medication took from each lot.
    std::string taken(const std::string& med) {
        // Gives the lots in the order of the payload's array, such as "A1x1 A2x3". After a refused
        // dispense the newest row would still be that of an earlier one, so callers read this only
        // after a success.
        return text("SELECT group_concat(json_extract(value, '$.lot_number') || 'x' || json_extract(value, '$.qty'), ' ') "
                    "FROM (SELECT payload_json FROM sync_outbox WHERE entity_id = '" + med +
                    "' ORDER BY id DESC LIMIT 1), json_each(json_extract(payload_json, '$.lots'))");
    }
    std::string ravi_;
};

}  // namespace

TEST_F(LotsCommandsTest, DeskAndLanAllocateAndRefuseAlike) {
    // The cases run in order on shrinking stock. From A1 3 and A2 10, taking 2 leaves 1 and 10;
    // taking 4 empties A1 and leaves A2 at 7; 8 is refused; 7 then empties A2. The last case also
    // proves that the refusal took nothing, and reordering the rows would change every expected
    // split.
    struct Case { std::int64_t qty; const char* takes; const char* refusal; } cases[] = {
        {2, "A1x2", ""},
        {4, "A1x1 A2x3", ""},          // a split across lots
        {8, "", "Insufficient stock for Amoxicillin: 7 sellable."},  // the expired lot never counts
        {7, "A2x7", ""},
    };
    for (const Case& c : cases) {
        CommandContext ctx = desk();
        const auto at_desk = dispense(ctx, {"m1", c.qty, ravi_});
        const ApiResponse on_lan = post("/api/medications/dispense", basic("phil"),
                                        Json{{"med_id", "m2"}, {"qty", c.qty}, {"patient_id", ravi_}});
        // An empty refusal in the table marks a case that must succeed.
        EXPECT_EQ(at_desk.ok(), std::string(c.refusal).empty()) << c.qty;
        if (at_desk.ok()) {
            EXPECT_EQ(on_lan.status, 200) << on_lan.body;
            EXPECT_EQ(taken("m1"), c.takes);
            EXPECT_EQ(taken("m2"), c.takes);
        } else {
            EXPECT_EQ(at_desk.message(), c.refusal);
            EXPECT_EQ(on_lan.status, 409);
            EXPECT_EQ(Json::parse(on_lan.body).at("message"), c.refusal);
        }
    }
    // The recall names who received the lot, where and from whom.
    const ApiResponse recall = get("/api/medications/lots/A1/recipients", basic("phil"));
    ASSERT_EQ(recall.status, 200) << recall.body;
    const Json body = Json::parse(recall.body);
    // The first two cases each drew on A1 at both doors, which makes four. The lookup goes by lot
    // number alone, so it covers m1 and m2 together.
    EXPECT_EQ(body.at("count"), 4);
    const Json& first = body.at("recipients").at(0);
    EXPECT_EQ(first.at("kind"), "dispense");
    EXPECT_EQ(first.at("patient_name"), "Ravi");
    EXPECT_EQ(first.at("qty"), 2);
    EXPECT_EQ(first.at("door"), "desk");
    // Recipients come oldest first, so the second is the LAN's half of the first case. Comparing
    // rfind at position 0 with 0 tests for a prefix; the rest of the door's text is left open.
    EXPECT_EQ(body.at("recipients").at(1).at("door").get<std::string>().rfind("LAN ", 0), 0u);
    // Reading it is audited.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'read_recall' AND entity_id = 'A1'"), 1);
}

TEST_F(LotsCommandsTest, RestockAndWriteOffAtBothDoors) {
    // The first row creates N1 and the next two depend on it: the same expiry adds to the lot,
    // another expiry conflicts with it. Conflict with a recorded lot answers 409, unacceptable
    // input 400.
    struct Case { const char* what; Json body; int status; const char* message; } cases[] = {
        {"a new lot", {{"med_id", "m1"}, {"lot_number", "N1"}, {"expiry_date", "2030-06-30"}, {"qty", 5}, {"unit_cost", 1.25}},
         200, "Added 5 units to Amoxicillin (Lot N1 exp 2030-06)."},
        {"more of it", {{"med_id", "m1"}, {"lot_number", "N1"}, {"expiry_date", "2030-06-30"}, {"qty", 5}}, 200,
         "Added 5 units to Amoxicillin (Lot N1 exp 2030-06)."},
        {"its number with another expiry",
         {{"med_id", "m1"}, {"lot_number", "N1"}, {"expiry_date", "2030-07-31"}, {"qty", 5}}, 409,
         "Lot N1 of Amoxicillin is recorded with expiry 2030-06-30, not 2030-07-31. A delivery with another expiry "
         "needs its own lot number."},
        {"an expiry passed", {{"med_id", "m1"}, {"lot_number", "N2"}, {"expiry_date", "2020-01-01"}, {"qty", 5}}, 400,
         "Expiry date 2020-01-01 has passed: expired stock cannot be received."},
        {"no date", {{"med_id", "m1"}, {"lot_number", "N2"}, {"expiry_date", "31/12/2030"}, {"qty", 5}}, 400,
         "Expiry date must be a date written YYYY-MM-DD."},
        {"no lot number", {{"med_id", "m1"}, {"lot_number", " "}, {"expiry_date", "2030-01-01"}, {"qty", 5}}, 400,
         "Lot number is required."},
    };
    for (const Case& c : cases) {
        const ApiResponse r = post("/api/medications/restock", basic("phil"), c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(Json::parse(r.body).at("message"), c.message) << c.what;
    }
    // Two deliveries of 5 went in and the refused ones added nothing. Stock is A1 3 + A2 10 + N1
    // 10 = 23; the 50 expired units of OLD are not in it.
    EXPECT_EQ(count("SELECT quantity FROM medication_lots WHERE lot_number = 'N1'"), 10);
    EXPECT_EQ(count("SELECT stock FROM medications WHERE id = 'm1'"), 23);

    // The expired lot leaves only as a recorded loss, valued at its cost.
    const std::int64_t old_lot = count("SELECT id FROM medication_lots WHERE med_id = 'm1' AND lot_number = 'OLD'");
    const std::int64_t new_lot = count("SELECT id FROM medication_lots WHERE lot_number = 'N1'");
    // N1 holds 10, so 11 is one too many.
    const ApiResponse too_many = post("/api/medications/lots/write-off", basic("phil"),
                                      Json{{"lot_id", new_lot}, {"qty", 11}, {"reason", "Damaged"}});
    EXPECT_EQ(too_many.status, 409);
    // A reason is given here, but "Sold" is not one that a write-off accepts.
    const ApiResponse no_reason = post("/api/medications/lots/write-off", basic("phil"),
                                       Json{{"lot_id", new_lot}, {"qty", 1}, {"reason", "Sold"}});
    EXPECT_EQ(no_reason.status, 400);
    CommandContext ctx = desk();
    // The value is 2 x 1.25 = 2.50: the second delivery of N1 named no cost, and the first one's
    // still applies.
    const auto damaged = write_off(ctx, {new_lot, 2, "Damaged"});
    ASSERT_TRUE(damaged.ok()) << damaged.message();
    EXPECT_EQ(damaged.value(), "Wrote off 2 units of Amoxicillin (Lot N1 exp 2030-06) as Damaged; value 2.50.");
    const ApiResponse expired = post("/api/medications/lots/write-off", basic("phil"),
                                     Json{{"lot_id", old_lot}, {"qty", 50}, {"reason", "Expired"}});
    EXPECT_EQ(expired.status, 200) << expired.body;
    // OLD was entered without a cost, so its value is NULL and not 0. quote() is needed to show
    // that: joining a bare NULL with || makes the whole row NULL, and group_concat would drop it.
    EXPECT_EQ(text("SELECT group_concat(lot_number || ' ' || qty || ' ' || reason || ' ' || quote(value), '; ') "
                   "FROM lot_write_offs"),
              "N1 2 Damaged 2.5; OLD 50 Expired NULL");
    // Only the 2 damaged units lower the stock, from 23 to 21, since OLD was never counted.
    EXPECT_EQ(count("SELECT stock FROM medications WHERE id = 'm1'"), 21);
}

TEST_F(LotsCommandsTest, AnExportPerLotImportedAsAStockTakeLeavesEveryLotAsItWas) {
    // Stock of unknown lot has an empty number and expiry, which must survive the trip through CSV
    // as well.
    exec("INSERT INTO medication_lots (med_id, lot_number, expiry_date, quantity, legacy) VALUES ('m1', '', '', 4, 1)");
    const char* const lots = "SELECT group_concat(med_id || ':' || lot_number || ':' || expiry_date || ':' || quantity, ' ') "
                             "FROM (SELECT * FROM medication_lots ORDER BY id)";
    // Taken before the export and ordered by id, so a lot that is added, lost or changed in
    // quantity shows up in the comparison.
    const std::string before = text(lots);
    const Rows rows = store().get_inventory_lots();
    EXPECT_EQ(rows.size(), 7u);  // three lots each, and m1's stock of unknown lot
    const auto records = read_csv_records(medication_export_csv(rows));
    ASSERT_TRUE(records);
    CommandContext ctx = desk();
    // Set takes the file's quantities as the new count. If they were added instead, A1 would go
    // from 3 to 6.
    const auto set = import_medications(ctx, *records, ImportMode::Set);
    ASSERT_TRUE(set.ok()) << set.message();
    EXPECT_EQ(text(lots), before);
    // A1 3 + A2 10 + the 4 of unknown lot; OLD keeps its 50 units but stays out of the total.
    EXPECT_EQ(count("SELECT stock FROM medications WHERE id = 'm1'"), 17);
}

TEST_F(LotsCommandsTest, ACheckoutAtTheDeskAndOverTheLanTakesTheSameLots) {
    CommandContext ctx = desk();
    // Five units need both lots: all 3 of A1, then 2 of A2. The apostrophe is only a digit
    // separator, so the desk passes 10000 as tendered where the request below passes 100.
    const auto at_desk = checkout(ctx, {.lines = {{"m1", 5}}, .payment_method = "Cash", .tendered = 100'00});
    ASSERT_TRUE(at_desk.ok()) << at_desk.message();
    const ApiResponse on_lan = post("/api/pos/checkout", basic("phil"),
                                    Json{{"items", Json::array({{{"med_id", "m2"}, {"qty", 5}}})},
                                         {"payment_method", "Cash"}, {"tendered", 100}});
    ASSERT_EQ(on_lan.status, 200) << on_lan.body;
    // Reads the lots of the sale's first line, the only one sold here. The array comes back as
    // JSON text, so the comparison also fixes the order of lots and keys.
    const auto lots_of = [&](const std::string& receipt) {
        return text("SELECT json_extract(items_json, '$[0].lots') FROM pos_sales WHERE invoice_id = '" + receipt + "'");
    };
    const std::string expected = "[{\"lot_number\":\"A1\",\"expiry_date\":\"2027-01-31\",\"qty\":3},"
                                 "{\"lot_number\":\"A2\",\"expiry_date\":\"2027-03-31\",\"qty\":2}]";
    EXPECT_EQ(lots_of(at_desk.value().receipt_number), expected);
    EXPECT_EQ(lots_of(Json::parse(on_lan.body).at("receipt_number").get<std::string>()), expected);
    // The audit trail names the lots too.
    EXPECT_NE(text("SELECT summary FROM audit_log WHERE action = 'checkout' ORDER BY id LIMIT 1")
                  .find("5 of Amoxicillin (lot A1 exp 2027-01 \u00d73, lot A2 exp 2027-03 \u00d72)"),
              std::string::npos);
}
