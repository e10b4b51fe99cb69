// The checkout that the terminal and the LAN both call: what it charges, in
// cents, what it refuses, and that both doors refuse the same sales alike.
#include <gtest/gtest.h>

#include "lan_fixture.h"
#include "services/commands/sales.h"

namespace medivane::testing {
namespace {

// Gives each test a small catalogue with known stock and prices and one patient. Tests call
// checkout() through a context from as(), with a sale built by cash(), and then read the file to
// see what was stored.
class SalesCommandTest : public LanApi {
protected:
    void SetUp() override {
        LanApi::SetUp();
        // code, name, stock, price
        std::vector<CsvRecord> rows;
        // The first entry names its type, and the others can then be bare braces. Gold Foil costs
        // one cent less than the 100,000,000.00 bound, so a single one is within it until tax is
        // added. ORS and Amoxicillin have little stock, for the sales that ask for too much.
        for (auto [code, name, stock, price] : {std::array<const char*, 4>{"PCM", "Paracetamol", "40", "14.50"},
                                                {"AMX", "Amoxicillin", "3", "2.25"},
                                                {"SCAN", "Contrast Scan", "5", "100.00"},
                                                {"GOLD", "Gold Foil", "5", "99999999.99"},
                                                {"ORS", "ORS Sachet", "2", "0.50"},
                                                // prices that no double holds exactly: 19.99 * 100 is 1998.99…
                                                {"CGH", "Cough Syrup", "5", "19.99"},
                                                {"LOZ", "Lozenge", "10", "0.29"}})
            rows.push_back({{"code", code}, {"name", name}, {"stock", stock}, {"price", price}, {"category", "General"},
                            {"min_threshold", "1"}, {"unit", "Units"}, {"batch_no", "B1"}, {"expiry_date", "2028-01-01"}});
        ASSERT_TRUE(import_rows(store(), rows).ok());
        patient_ = store().add_patient(patient_record({{"name", "Asha Verma"}})).text;
    }
    // The code must be one of those imported above, as the result is used without a check.
    std::string med(const std::string& code) { return store().find_medication_by_code(code)->text("id"); }
    CommandContext as(const std::string& username) {
        // The context acts for the account at the desk and carries the revision counter, so a test
        // can see whether a sale raised it.
        return CommandContext(store(), Actor::desk(*store().get_active_account(username)), &revision());
    }
    // The amount is in cents: 1523 is 15.23. What is not set here keeps the defaults of Sale, and
    // a test changes it on the sale it gets back.
    Sale cash(std::vector<SaleLine> lines, Cents tendered) {
        Sale s;
        s.lines = std::move(lines);
        s.payment_method = "Cash";
        s.tendered = tendered;
        return s;
    }
    // Adds up both tables a sale writes to, so a refusal that left a row in either one shows as a
    // changed sum.
    std::int64_t sales() { return count("SELECT COUNT(*) FROM pos_sales") + count("SELECT COUNT(*) FROM invoices"); }

    std::string patient_;
};

// A table of sales with either their exact totals or their exact refusal. The cases run one after
// another on the same file, so each success lowers the stock for those after it.
TEST_F(SalesCommandTest, ChargesInCentsAndRefusesWhatNoSaleMayBe) {
    const std::string pcm = med("PCM"), amx = med("AMX"), scan = med("SCAN"), gold = med("GOLD"), cgh = med("CGH"),
                      loz = med("LOZ");
    struct Case {
        const char* what;
        Sale sale;
        const char* user;
        // Empty when the sale must go through, and the totals then count. Otherwise it holds the
        // kind of refusal, and the message counts.
        std::optional<Refusal> refused;
        const char* message;  // the refusal's
        SaleTotals totals;    // subtotal, tax, discount, total, tendered, change when it succeeds
    };
    // Takes the sale by value and returns the altered copy, so a case can state in one expression
    // how it differs from a plain cash sale.
    const auto with = [&](Sale s, auto change) {
        change(s);
        return s;
    };
    // Tax is rounded to the nearest cent, a half upwards: 5 % of 1450 is 72.5 and gives 73. Two at
    // 1450 and one at 225 make 3125, tax 156, less 500 is 2781, and 3000 leaves 219 change. A
    // discount of 99999 on 225 + 11 is held at 236. Tax rates count hundredths of a percent, so
    // 500 is 5 % and 3501 just passes the limit. A shown total may be one cent off: against 1523,
    // 1522 passes and 1521 does not. One Gold Foil is within the bound, but its tax is not.
    Case cases[] = {
        {"14.50 at 5 %", cash({{pcm, 1}}, 1523), "bill", {}, "", {1450, 73, 0, 1523, 1523, 0}},
        {"19.99 and 3 x 0.29 at 5 %", cash({{cgh, 1}, {loz, 3}}, 2190), "bill", {}, "", {2086, 104, 0, 2190, 2190, 0}},
        {"two lines and a discount", with(cash({{pcm, 2}, {amx, 1}}, 3000), [](Sale& s) { s.discount = 500; }), "bill",
         {}, "", {3125, 156, 500, 2781, 3000, 219}},
        {"a discount past subtotal + tax is held at it", with(cash({{amx, 1}}, 0), [](Sale& s) { s.discount = 99999; }),
         "bill", {}, "", {225, 11, 236, 0, 0, 0}},
        {"an administrator's 4.1 %", with(cash({{scan, 1}}, 10410), [](Sale& s) { s.tax_rate = TaxRate::percent(4.1); }),
         "admin", {}, "", {10000, 410, 0, 10410, 10410, 0}},
        {"a shown total a cent off is rounding", with(cash({{pcm, 1}}, 1523), [](Sale& s) { s.total = 1522; }), "bill",
         {}, "", {1450, 73, 0, 1523, 1523, 0}},
        {"the setting's rate passed by a cashier", with(cash({{scan, 1}}, 10500), [](Sale& s) { s.tax_rate = TaxRate{500}; }),
         "bill", {}, "", {10000, 500, 0, 10500, 10500, 0}},
        {"quantity 0", cash({{pcm, 0}}, 5000), "bill", Refusal::Invalid,
         "Quantity of PCM_ID must be a whole number of at least 1."},
        {"an unknown medication", cash({{"med-none", 1}}, 5000), "bill", Refusal::NotFound,
         "Medication not found: med-none."},
        {"more than the stock", cash({{pcm, 1}, {med("ORS"), 3}}, 5000), "bill", Refusal::Conflict,
         "Insufficient stock for ORS Sachet: 2 sellable."},
        {"an unknown patient", with(cash({{pcm, 1}}, 5000), [](Sale& s) { s.patient_id = "pat-none"; }), "bill",
         Refusal::NotFound, "Patient not found."},
        {"tendered a cent short", cash({{pcm, 1}}, 1522), "bill", Refusal::Invalid,
         "Amount tendered (\u20b9 15.22) is less than grand total (\u20b9 15.23)."},
        {"a negative discount", with(cash({{pcm, 1}}, 5000), [](Sale& s) { s.discount = -1; }), "bill",
         Refusal::Invalid, "Discount must be between 0.00 and 100,000,000.00."},
        {"a discount past the bound", with(cash({{pcm, 1}}, 5000), [](Sale& s) { s.discount = kMaxSaleAmount + 1; }),
         "bill", Refusal::Invalid, "Discount must be between 0.00 and 100,000,000.00."},
        {"tendered past the bound", cash({{pcm, 1}}, kMaxSaleAmount + 1), "bill", Refusal::Invalid,
         "Tendered must be between 0.00 and 100,000,000.00."},
        {"a sale past the bound", cash({{gold, 2}}, kMaxSaleAmount), "bill", Refusal::Invalid,
         "The sale comes to more than 100,000,000.00."},
        {"a tax that takes it past the bound", cash({{gold, 1}}, kMaxSaleAmount), "bill", Refusal::Invalid,
         "The sale comes to more than 100,000,000.00."},
        {"a cashier's own rate", with(cash({{pcm, 1}}, 5000), [](Sale& s) { s.tax_rate = TaxRate{0}; }), "bill",
         Refusal::Invalid, "Only an administrator may change the tax rate."},
        {"a rate past 35 %", with(cash({{pcm, 1}}, 5000), [](Sale& s) { s.tax_rate = TaxRate{3501}; }), "admin",
         Refusal::Invalid, "Tax rate must be between 0 and 35 %."},
        {"a shown total two cents off", with(cash({{pcm, 1}}, 5000), [](Sale& s) { s.total = 1521; }), "bill",
         Refusal::Invalid, "Total does not match: the sale comes to 15.23."},
        {"a shown tax off", with(cash({{pcm, 1}}, 5000), [](Sale& s) { s.tax = 72 - 2; }), "bill", Refusal::Invalid,
         "Tax does not match: the sale comes to 15.23, tax 0.73."},
        {"an empty sale", cash({}, 0), "bill", Refusal::Invalid,
         "Please add at least one medication or service to the cart."},
        {"one medication on two lines", cash({{pcm, 1}, {pcm, 1}}, 5000), "bill", Refusal::Invalid,
         "Medication PCM_ID is on more than one line."},
        {"an unknown payment method", with(cash({{pcm, 1}}, 5000), [](Sale& s) { s.payment_method = "IOU"; }), "bill",
         Refusal::Invalid,
         "Payment method must be one of: Cash, Credit / Debit Card, Insurance Co-pay, UPI / QR Code Scan."},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, because the sales that went through before have changed all
        // three.
        const std::int64_t sales_before = sales(), outbox_before = outbox_rows(), stock_before = count(
                                                                                        "SELECT SUM(stock) FROM medications");
        CommandContext ctx = as(c.user);
        const auto r = checkout(ctx, c.sale);
        // Fatal, because the lines below read the refusal or the value, whichever the case expects
        // to be there.
        ASSERT_EQ(r.ok(), !c.refused) << c.what << ": " << r.message();
        if (c.refused) {
            std::string message = c.message;
            // The medication's id is known only when the test runs, so the table writes PCM_ID and
            // its 6 characters are replaced here. Messages without it are compared as they stand.
            if (auto at = message.find("PCM_ID"); at != std::string::npos) message.replace(at, 6, pcm);
            EXPECT_EQ(r.refused().kind, *c.refused) << c.what;
            EXPECT_EQ(r.message(), message) << c.what;
            // A refusal must leave no trace: no sale or invoice, no change waiting to be sent
            // upstream, and the stock as it was.
            EXPECT_EQ(sales(), sales_before) << c.what;
            EXPECT_EQ(outbox_rows(), outbox_before) << c.what;
            EXPECT_EQ(count("SELECT SUM(stock) FROM medications"), stock_before) << c.what;
            continue;
        }
        const SaleTotals& t = r.value().totals;
        const SaleTotals& e = c.totals;
        EXPECT_EQ(std::vector<Cents>({t.subtotal, t.tax, t.discount, t.total, t.tendered, t.change}),
                  std::vector<Cents>({e.subtotal, e.tax, e.discount, e.total, e.tendered, e.change}))
            << c.what;
        // What is stored is what was computed.
        EXPECT_EQ(text("SELECT printf('%.2f|%.2f|%.2f|%.2f|%.2f|%.2f', subtotal, tax, discount, total, tendered, "
                       "change_amount) FROM pos_sales WHERE id = '" + r.value().sale_id + "'"),
                  cents_text(e.subtotal) + "|" + cents_text(e.tax) + "|" + cents_text(e.discount) + "|" +
                      cents_text(e.total) + "|" + cents_text(e.tendered) + "|" + cents_text(e.change))
            << c.what;
    }
}

// A catalogue price is kept to the cent wherever the sale puts it: the lines,
// the receipt's item list, the billing row and the change sent upstream.
TEST_F(SalesCommandTest, PricesThatNoDoubleHoldsAreChargedToTheCent) {
    CommandContext ctx = as("bill");
    // 1999 + 29 is 2028, and with 101 of tax 2129, so 2130 is enough. Cutting 19.99 * 100 down to
    // a whole number would give 1998 and a sale one cent too low.
    const auto r = checkout(ctx, cash({{med("CGH"), 1}, {med("LOZ"), 1}}, 2130));
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(r.value().items.size(), 2u);
    EXPECT_EQ(r.value().items[0].price, 1999);
    EXPECT_EQ(r.value().items[1].price, 29);
    EXPECT_EQ(r.value().totals.subtotal, 2028);
    EXPECT_EQ(r.value().totals.total, 2129);  // 101.4 cents of tax round to 101
    const std::string items = text("SELECT items_json FROM pos_sales");
    for (const std::string& stored : {items, text("SELECT items_json FROM invoices"),
                                      text("SELECT payload_json FROM sync_outbox WHERE entity = 'pos_sale'")}) {
        // The comma belongs to the match: a price stored as 19.990000000000002 would start the
        // same way but not be followed by it.
        EXPECT_NE(stored.find("\"price\": 19.99,"), std::string::npos) << stored;
        EXPECT_NE(stored.find("\"price\": 0.29,"), std::string::npos) << stored;
    }
    // The billing side is read in whole cents, so no rounding by a format can hide a difference.
    EXPECT_EQ(count("SELECT paid_cents FROM invoices_total"), 2129);
    EXPECT_EQ(text("SELECT printf('%.2f', subtotal) FROM pos_sales"), "20.28");
}

// The sale carries a patient id and no names. Both names must come from the records they belong
// to, and the revision must rise by one for a sale and stay for a refusal.
TEST_F(SalesCommandTest, NamesComeFromTheFileAndTheAccountAndEverySaleRaisesTheRevision) {
    const std::int64_t start = revision().get();
    CommandContext ctx = as("bill");
    Sale sale = cash({{med("PCM"), 2}}, 5000);
    sale.patient_id = patient_;
    const auto r = checkout(ctx, sale);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r.value().patient_name, "Asha Verma");
    EXPECT_EQ(r.value().cashier_name, "bill");  // the account's full name
    EXPECT_EQ(r.value().receipt_number, "POS-00001");
    ASSERT_EQ(r.value().items.size(), 1u);
    EXPECT_EQ(r.value().items[0].name, "Paracetamol");
    EXPECT_EQ(r.value().items[0].price, 1450);
    EXPECT_EQ(revision().get(), start + 1);
    // Tendering nothing is refused, and a refused sale must not tell others that something
    // changed.
    EXPECT_FALSE(checkout(ctx, cash({{med("PCM"), 1}}, 0)).ok());
    EXPECT_EQ(revision().get(), start + 1);
    EXPECT_EQ(text("SELECT patient_name || '|' || cashier_name FROM pos_sales"), "Asha Verma|bill");
}

// The same request from either door gets the same answer.
TEST_F(SalesCommandTest, DeskAndLanRefuseTheSameSales) {
    const std::string pcm = med("PCM"), amx = med("AMX"), gold = med("GOLD");
    const auto line = [](const std::string& id, std::int64_t qty) { return Json{{"med_id", id}, {"qty", qty}}; };
    // Some amounts cannot be the same on both sides: 1e300 has no value in cents that fits 64
    // bits, so the desk case uses the largest integer instead. The made-up total asks for 100 of a
    // medication that has 40 in stock, yet must answer 400 and not 409, so the wrong total is
    // reported ahead of the shortage.
    struct Case {
        const char* what;
        Json body;  // as a LAN client sends it
        Sale desk;  // as the terminal asks for it
        int status;
    } cases[] = {
        {"a right sale", {{"items", {line(pcm, 1)}}, {"payment_method", "Cash"}, {"tendered", 20}},
         cash({{pcm, 1}}, 2000), 200},
        {"an unknown medication", {{"items", {line("med-none", 1)}}, {"payment_method", "Cash"}, {"tendered", 20}},
         cash({{"med-none", 1}}, 2000), 404},
        {"more than the stock", {{"items", {line(amx, 9)}}, {"payment_method", "Cash"}, {"tendered", 50}},
         cash({{amx, 9}}, 5000), 409},
        {"tendered short", {{"items", {line(pcm, 1)}}, {"payment_method", "Cash"}, {"tendered", 15}},
         cash({{pcm, 1}}, 1500), 400},
        {"a negative discount", {{"items", {line(pcm, 1)}}, {"payment_method", "Cash"}, {"tendered", 20}, {"discount", -5}},
         [&] { Sale s = cash({{pcm, 1}}, 2000); s.discount = -500; return s; }(), 400},
        {"an absurd tender", {{"items", {line(pcm, 1)}}, {"payment_method", "Cash"}, {"tendered", 1e300}},
         cash({{pcm, 1}}, INT64_MAX), 400},
        {"a sale near 1e17",
         {{"items", {line(gold, 5)}}, {"payment_method", "Cash"}, {"total", 1e17}, {"tendered", 1e17}},
         [&] { Sale s = cash({{gold, 5}}, 10'000'000'000'000'000); s.total = s.tendered; return s; }(), 400},
        {"a cashier's own rate", {{"items", {line(pcm, 1)}}, {"payment_method", "Cash"}, {"tendered", 20}, {"tax_rate", 0}},
         [&] { Sale s = cash({{pcm, 1}}, 2000); s.tax_rate = TaxRate{0}; return s; }(), 400},
        {"a made-up total", {{"items", {line(pcm, 100)}}, {"payment_method", "Cash"}, {"tendered", 1}, {"total", 0.01}},
         [&] { Sale s = cash({{pcm, 100}}, 100); s.total = 1; return s; }(), 400},
        {"no payment method", {{"items", {line(pcm, 1)}}, {"tendered", 20}},
         [&] { Sale s = cash({{pcm, 1}}, 2000); s.payment_method = ""; return s; }(), 400},
        {"an unknown patient", {{"items", {line(pcm, 1)}}, {"payment_method", "Cash"}, {"tendered", 20}, {"patient_id", "x"}},
         [&] { Sale s = cash({{pcm, 1}}, 2000); s.patient_id = "x"; return s; }(), 404},
        {"an empty sale", {{"items", Json::array()}, {"payment_method", "Cash"}}, cash({}, 0), 400},
        {"one medication twice", {{"items", {line(pcm, 1), line(pcm, 2)}}, {"payment_method", "Cash"}, {"tendered", 99}},
         cash({{pcm, 1}, {pcm, 2}}, 9900), 400},
    };
    for (const Case& c : cases) {
        const std::int64_t stock_before = count("SELECT SUM(stock) FROM medications");
        CommandContext ctx = as("bill");
        // The desk goes first and the LAN second on the same file, so a right sale is made twice,
        // and the stock must allow for both.
        const auto at_desk = checkout(ctx, c.desk);
        const ApiResponse on_lan = post("/api/pos/checkout", basic("bill"), c.body);
        EXPECT_EQ(on_lan.status, c.status) << c.what << ": " << on_lan.body;
        EXPECT_EQ(at_desk.ok(), c.status == 200) << c.what << ": " << at_desk.message();
        if (!at_desk.ok()) {
            EXPECT_EQ(Json::parse(on_lan.body).at("message"), at_desk.message()) << c.what;
        } else {
            // One unit went at the desk and one over the LAN.
            EXPECT_EQ(count("SELECT SUM(stock) FROM medications"), stock_before - 2) << c.what;
        }
    }
    // The refusals left nothing behind, and the file's totals still add up.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pos_sales"), 2);
    // The one right case, sold at both entrances, comes to 15.23 each time, and twice that is
    // 30.46.
    EXPECT_EQ(json_text(store().get_dashboard_metrics()["total_revenue"]), "30.46");
}

// The totals a client sends are compared with the computed ones and never stored in their place. A
// wrong one refuses the sale, and the answer to a right one carries the computed amounts.
TEST_F(SalesCommandTest, LanStoresTheComputedTotalsAndAnswersWithThem) {
    const std::string pcm = med("PCM");
    const Json line = {{"med_id", pcm}, {"qty", 2}};
    // A client that priced 2 x 14.50 at 0.01: refused, naming what the sale comes to.
    ApiResponse made_up = post("/api/pos/checkout", basic("bill"),
                               Json{{"items", {line}}, {"payment_method", "Cash"}, {"subtotal", 0.01}, {"tax", 0},
                                    {"total", 0.01}, {"tendered", 100}, {"change_amount", 99.99}});
    EXPECT_EQ(made_up.status, 400);
    // Two at 14.50 are 29.00, and 1.45 of tax makes 30.45. The subtotal is the first amount named
    // although the total sent is wrong too.
    EXPECT_EQ(made_up.body, api_failure(400, "Subtotal does not match: the sale comes to 30.45, subtotal 29.00.").body);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pos_sales"), 0);

    // Right totals, old keys included: stored as computed, with the account's name and the file's number.
    ApiResponse right = post("/api/pos/checkout", basic("bill"),
                             Json{{"invoice_id", "POS-77777"}, {"patient_name", "Someone Else"}, {"cashier_name", "Eve"},
                                  {"items", {line}}, {"payment_method", "UPI / QR Code Scan"}, {"discount", 0.45},
                                  {"subtotal", 29.0}, {"tax", 1.45}, {"total", 30.0}, {"tendered", 50},
                                  {"change_amount", 20.0}});
    ASSERT_EQ(right.status, 200) << right.body;
    const std::string sale_id = text("SELECT id FROM pos_sales");
    EXPECT_EQ(right.body, "{\"success\": true, \"sale_id\": \"" + sale_id +
                              "\", \"receipt_number\": \"POS-00001\", \"subtotal\": 29.0, \"tax\": 1.45, \"discount\": "
                              "0.45, \"total\": 30.0, \"tendered\": 50.0, \"change_amount\": 20.0}");
    // The receipt number is the first one, so the refused attempt before it used none up. Without
    // a patient id the sale goes to the walk-in customer, whatever name was sent.
    EXPECT_EQ(text("SELECT invoice_id || '|' || patient_name || '|' || cashier_name || '|' || total FROM pos_sales"),
              "POS-00001|Walk-in OTC Customer|bill|30.0");
    // 40 less the 2 sold: the refused attempt took nothing from the stock.
    EXPECT_EQ(count("SELECT stock FROM medications WHERE code = 'PCM'"), 38);
}

}  // namespace
}  // namespace medivane::testing
