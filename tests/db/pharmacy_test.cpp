/*
 * Drives the store's pharmacy side against a temporary database file: counter sales, catalogue,
 * invoice and inventory reads, dispensing, restocking and bulk import. Medications are put in over
 * a separate raw connection, then the test calls the store and reads the file back with plain SQL
 * or the store's own reads. A call that succeeds is checked by its exact stock, stored JSON and
 * outbox rows, a refused one by its message and by those counts staying as they were. Many tables
 * of cases run in order on one store, so a case can start from the stock the previous one left.
 */
#include <SQLiteCpp/SQLiteCpp.h>

#include <set>

#include "support/records.h"
#include "support/temp_store.h"

using namespace medivane;
using medivane::testing::kFixedMs;
using medivane::testing::TempStore;

// The helpers split in two: med writes behind the store's back to set the scene, while sale and
// record go through the store as a counter would. The two count helpers read the file itself, so a
// test sees what was stored and not what a call reported.
class PharmacyTest : public TempStore {
protected:
    // Going past the store means that adding a medication leaves no outbox row, so tests can count
    // those rows from zero. The given stock becomes sellable as lot B1, which is the lot that
    // later sales and dispensings name.
    void med(const std::string& id, const std::string& name, const std::string& code, int stock) {
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        // The fixed values are part of the tests' arithmetic: 2.5 is 250 cents a unit, and B1 with
        // 2027-01-31 appears word for word in the expected JSON. Changing one of them here means
        // changing those expectations too.
        SQLite::Statement q(db, "INSERT INTO medications (id, name, code, category, stock, unit, min_threshold, price, "
                                "batch_no, expiry_date) VALUES (?, ?, ?, 'Analgesic', ?, 'Tablets', 10, 2.5, 'B1', "
                                "'2027-01-31')");
        // SQLite numbers bound parameters from 1, not 0.
        q.bind(1, id);
        q.bind(2, name);
        q.bind(3, code);
        q.bind(4, stock);
        q.exec();
    }
    // The ID is pasted into the SQL unescaped, so it must not contain a single quote.
    std::int64_t stock(const std::string& id) { return count("SELECT stock FROM medications WHERE id = '" + id + "'"); }
    std::int64_t outbox_rows() { return count("SELECT COUNT(*) FROM sync_outbox"); }
    // No patient is set, which makes this a walk-in sale unless the test fills in patient_id
    // afterwards.
    static SaleRecord sale(std::vector<SaleRecord::Line> lines) {
        SaleRecord r;
        r.lines = std::move(lines);
        r.cashier_name = "Nina";
        r.payment_method = "Credit / Debit Card";
        // Money in a sale record is in cents: this is 50.00, which the file then holds as 50.0.
        r.tendered = 5000;
        return r;
    }
    // Records the sale with a check that lets every priced sale through.
    RecordedSale record(const SaleRecord& r) {
        // The check gets the sale after pricing, so it can judge totals that the caller never
        // supplied. Its result decides whether the sale goes through.
        return store().record_pos_sale(r, [](const PricedSale&) { return OpResult{true, ""}; });
    }
};

// ---- point of sale ----

TEST_F(PharmacyTest, SaleIsPricedFromTheFileAndRecordedWithOneInvoiceAndOneOutboxRow) {
    // With time standing still, the timestamp and date expected below are the very ones the store
    // wrote, whatever second or day the test runs in.
    clock::FixedClock fixed(kFixedMs);
    med("med-1", "Paracetamol", "PCM", 5);  // 2.50 each
    med("med-2", "Ibuprofen", "IBU", 10);
    store().set_setting("tax_rate", 4.1);
    const RecordedSale r = record(sale({{"med-1", 5}, {"med-2", 1}}));
    ASSERT_TRUE(r.result.ok) << r.result.text;
    // The result's text has two meanings: the new sale's ID on success, the message for the user
    // on refusal.
    const std::string& id = r.result.text;
    // Searching backwards from position 0 can match at the start alone, so this is a test for the
    // prefix.
    EXPECT_EQ(id.rfind("pos-", 0), 0u);
    // 6 x 2.50 = 15.00; 4.1 % = 0.615 -> 0.62
    EXPECT_EQ(r.sale.totals.subtotal, 1500);
    EXPECT_EQ(r.sale.totals.tax, 62);
    EXPECT_EQ(r.sale.totals.total, 1562);
    EXPECT_EQ(r.sale.totals.change, 5000 - 1562);
    // The rate is kept as a whole number of hundredths of a percent, so 4.1 becomes 410 and the
    // tax is worked out from 1500 x 410 / 10000 = 61.5 cents.
    EXPECT_EQ(r.sale.rate, TaxRate{410});
    EXPECT_EQ(r.sale.patient_name, "Walk-in OTC Customer");
    EXPECT_EQ(r.receipt_number, "POS-00001");
    EXPECT_EQ(stock("med-1"), 0);  // exactly the stock
    EXPECT_EQ(stock("med-2"), 9);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pos_sales"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
    EXPECT_EQ(outbox_rows(), 1);
    // The sale has two identifiers: its own ID, and the receipt number stored in invoice_id, which
    // is also the ID of the invoice row.
    Row s = store().get_pos_sales().at(0);
    EXPECT_EQ(s.text("invoice_id"), "POS-00001");
    EXPECT_EQ(s.text("timestamp"), clock::moment_text());
    // The stock in these items is the count before the sale, 5 and 10, although the medication
    // rows now hold 0 and 9. The lots list says which lots filled the line and with how many
    // units.
    const std::string items =
        "[{\"med_id\": \"med-1\", \"code\": \"PCM\", \"name\": \"Paracetamol\", \"price\": 2.5, \"stock\": 5, \"qty\": 5, "
        "\"lots\": [{\"lot_number\": \"B1\", \"expiry_date\": \"2027-01-31\", \"qty\": 5}]}, "
        "{\"med_id\": \"med-2\", \"code\": \"IBU\", \"name\": \"Ibuprofen\", \"price\": 2.5, \"stock\": 10, \"qty\": 1, "
        "\"lots\": [{\"lot_number\": \"B1\", \"expiry_date\": \"2027-01-31\", \"qty\": 1}]}]";
    // The text is compared as a whole, so key order, spacing and number format are all fixed by
    // this test.
    EXPECT_EQ(s.text("items_json"), items);
    // The columns hold currency units where the record holds cents: 5000 - 1562 = 3438 cents of
    // change is stored as 34.38.
    EXPECT_EQ(text("SELECT json_array(subtotal, tax, discount, total, tendered, change_amount) FROM pos_sales"),
              "[15.0,0.62,0.0,15.62,50.0,34.38]");
    // The billing list shows the sale under its receipt number.
    Row inv = store().get_invoices().at(0);
    // The paid amount is the sale's total, not the 50.00 handed over, so change never shows up as
    // money received.
    struct Case { const char* column; Value value; } cases[] = {
        {"id", "POS-00001"}, {"patient_id", "WALKIN"}, {"patient_name", "Walk-in OTC Customer"},
        {"mrn", "POS-RECEIPT"}, {"date", clock::date_text()}, {"total_amount", 15.62}, {"paid_amount", 15.62},
        {"status", "Paid"}, {"payment_method", "Credit / Debit Card"}, {"items_json", items},
    };
    for (const auto& c : cases) EXPECT_EQ(inv.get(c.column), c.value) << c.column;
    // The outbox row keeps the keys peers read.
    EXPECT_EQ(text("SELECT payload_json FROM sync_outbox"),
              "{\"invoice_id\": \"POS-00001\", \"patient_name\": \"Walk-in OTC Customer\", \"cashier_name\": \"Nina\", "
              "\"subtotal\": 15.0, \"tax\": 0.62, \"discount\": 0.0, \"total\": 15.62, \"tendered\": 50.0, "
              "\"change_amount\": 34.38, \"payment_method\": \"Credit / Debit Card\", \"items\": " + items +
                  ", \"id\": \"" + id + "\"}");
    EXPECT_EQ(text("SELECT entity || '/' || action FROM sync_outbox"), "pos_sale/CREATE");
    // The sale stands in both pos_sales and invoices but must count once: 15.62, not 31.24.
    EXPECT_EQ(json_text(store().get_dashboard_metrics()["total_revenue"]), "15.62");
}

// Three cases are refused by the store itself and the last by the caller's check. They share one
// store, so the counts after the loop show that none of them left anything behind.
TEST_F(PharmacyTest, SaleRefusedByTheStoreOrItsCheckWritesNothing) {
    med("med-1", "Paracetamol", "PCM", 5);
    med("med-2", "Ibuprofen", "IBU", 2);
    // Putting the total into the message proves that the check saw a priced sale: 2 x 250 = 500
    // cents plus 25 of tax is 525. No tax_rate is set in this test, so the tax comes from the rate
    // a new file starts with.
    const auto refuse_all = [](const PricedSale& p) {
        return OpResult{false, "refused at " + std::to_string(p.totals.total), Refusal::Invalid};
    };
    struct Case {
        SaleRecord sale;
        bool checked;  // refused by the check, not the store
        const char* message;
        Refusal kind;
    } cases[] = {
        // The first item would come off before the second falls short: nothing stays written.
        {sale({{"med-1", 3}, {"med-2", 3}}), false, "Insufficient stock for Ibuprofen: 2 sellable.", Refusal::Conflict},
        {sale({{"med-1", 1}, {"med-none", 1}}), false, "Medication not found: med-none.", Refusal::NotFound},
        {[&] { auto s = sale({{"med-1", 1}}); s.patient_id = "pat-none"; return s; }(), false, "Patient not found.",
         Refusal::NotFound},
        {sale({{"med-1", 2}}), true, "refused at 525", Refusal::Invalid},
    };
    for (const Case& c : cases) {
        const RecordedSale r = c.checked ? store().record_pos_sale(c.sale, refuse_all) : record(c.sale);
        EXPECT_FALSE(r.result.ok) << c.message;
        EXPECT_EQ(r.result.text, c.message);
        EXPECT_EQ(r.result.refusal, c.kind) << c.message;
    }
    // The first case asked for 3 of med-1 before failing on med-2, so a half-kept sale would show
    // here as 2.
    EXPECT_EQ(stock("med-1"), 5);
    EXPECT_EQ(stock("med-2"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pos_sales") + count("SELECT COUNT(*) FROM invoices"), 0);
    EXPECT_EQ(outbox_rows(), 0);
}

// One number per sale, one past the highest any sale holds: it widens past
// POS-99999 instead of running out, and skips numbers already in use.
TEST_F(PharmacyTest, ReceiptNumbersCountOnAndWidenPastFiveDigits) {
    // Stock is not reset between the cases, so there must be enough for one unit sold in each.
    med("med-1", "Paracetamol", "PCM", 1000);
    // A plain entry in held becomes a sale with that receipt number. The prefix inv: makes it an
    // invoice row alone, with no sale behind it.
    struct Case { const char* what; std::vector<std::string> held; const char* next; } cases[] = {
        {"a new file", {}, "POS-00001"},
        {"after a time-based number", {"POS-04217"}, "POS-04218"},
        {"after the last five-digit number", {"POS-99999", "POS-00007"}, "POS-100000"},
        {"wider numbers sort by length", {"POS-99999", "POS-100000", "POS-99998"}, "POS-100001"},
        {"other forms are not numbers", {"RCPT-1", "POS-12AB", ""}, "POS-00001"},
        {"an invoice row already holds the next", {"POS-00041", "inv:POS-00042"}, "POS-00043"},
    };
    for (const Case& c : cases) {
        // The next number has to come from the rows in the file: with both tables emptied, a later
        // case gets POS-00001 again although an earlier one had reached POS-100001.
        exec("DELETE FROM pos_sales; DELETE FROM invoices;");
        for (const std::string& held : c.held) {
            // In the last case the highest sale is 41, so 42 would follow. An invoice already has
            // that ID, and the sale must move on to 43.
            if (held.rfind("inv:", 0) == 0)
                exec("INSERT INTO invoices (id, patient_id, patient_name, date, total_amount, items_json) VALUES ('" +
                     held.substr(4) + "', 'p', 'P', '2026-01-01', 1, '[]')");
            else
                exec("INSERT INTO pos_sales (id, invoice_id, cashier_name, subtotal, total, tendered, timestamp, "
                     "items_json) VALUES ('pos-" + held + "', '" + held + "', 'C', 1, 1, 1, '2026-01-01 00:00:00', '[]')");
        }
        const RecordedSale r = record(sale({{"med-1", 1}}));
        ASSERT_TRUE(r.result.ok) << c.what << ": " << r.result.text;
        EXPECT_EQ(r.receipt_number, c.next) << c.what;
        // The held rows sit in the same table, so the new sale is looked up by the ID it returned.
        EXPECT_EQ(text("SELECT invoice_id FROM pos_sales WHERE id = '" + r.result.text + "'"), c.next) << c.what;
        // The mrn tells the invoice written by this sale from one the test inserted, which has no
        // mrn.
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoices WHERE id = '" + std::string(c.next) + "' AND mrn = 'POS-RECEIPT'"),
                  1) << c.what;
    }
}

TEST_F(PharmacyTest, CatalogueAndInvoicesReadAPageAtATime) {
    med("med-1", "Paracetamol", "PCM-500", 5);
    med("med-2", "Ibuprofen", "IBU", 2);
    // SQLite's own LIKE ignores case for ASCII letters alone, so this name shows whether the
    // search folds letters beyond them.
    med("med-3", "\u00c9pinastine", "EPI", 2);
    EXPECT_EQ(store().count_medications(""), 3);
    // Blanks around the text are dropped, and a part of the code is enough for a search.
    EXPECT_EQ(store().count_medications("  pcm "), 1);
    EXPECT_EQ(store().count_medications("\u00e9pi"), 1);  // Unicode case folding
    EXPECT_EQ(store().count_medications("analgesic"), 3);   // category
    // The arguments after the search are offset and limit, so this is the second medication in
    // name order.
    const Rows page = store().get_medications_page("", 1, 1);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].text("name"), "Paracetamol");  // by name: Ibuprofen, Paracetamol, \u00c9pinastine
    ASSERT_TRUE(store().find_medication_by_code(" pcm-500 "));
    EXPECT_EQ(store().find_medication_by_code("pcm-500")->text("id"), "med-1");
    // A lookup by code needs the whole code, unlike the search above, which finds PCM-500 from a
    // part of it.
    EXPECT_FALSE(store().find_medication_by_code("PCM"));
    med("med-4", "Ibuprofen Syrup", "ibu", 1);  // differs from IBU only in case: the code as written wins
    EXPECT_EQ(store().find_medication_by_code("ibu")->text("id"), "med-4");
    EXPECT_EQ(store().find_medication_by_code("IBU")->text("id"), "med-2");

    clock::FixedClock fixed(kFixedMs);
    exec("INSERT INTO patients (id, mrn, name) VALUES ('p', 'MRN-1', 'Asha')");
    for (double paid : {10.10, 20.20, 0.0}) {
        ASSERT_TRUE(store().add_invoice(medivane::testing::invoice_record("p", 30.30, paid)).ok);
        // The clock moves after each invoice, so no two share a date and the newest-first order
        // has no ties.
        fixed.advance(86400000);  // one a day
    }
    EXPECT_EQ(store().count_invoices(), 3);
    // Receipts count what was paid: 1010 + 2020 + 0 = 3030 cents. Adding up the invoiced totals
    // would give 9090.
    EXPECT_EQ(store().get_total_receipts_cents(), 3030);
    std::vector<std::string> ids;
    for (const Row& r : store().get_invoices()) ids.push_back(r.text("id"));
    std::vector<std::string> paged;
    // Offsets 0 and 2 give pages of two rows and one. Joined, they must equal the full list, with
    // no row skipped or repeated.
    for (int offset = 0; offset < 3; offset += 2)
        for (const Row& r : store().get_invoices_page(offset, 2)) paged.push_back(r.text("id"));
    EXPECT_EQ(paged, ids);
    EXPECT_EQ(store().get_invoices_page(0, 1).at(0).get("paid_amount"), Value(0.0));  // newest first
}

TEST_F(PharmacyTest, InventoryPageComesWithItsCountAndCurrencyAndStaysInRange) {
    for (int i = 1; i <= 5; ++i) med("med-" + std::to_string(i), "Drug " + std::to_string(i), "D" + std::to_string(i), i);
    store().set_setting("currency", "€");
    // offset is what the caller asks for, starts is where the returned page really begins. With
    // pages of 2 and 5 matches, the last page starts at 4, so asking for 6 or 10 gives that page.
    // One match or none brings the start back to 0.
    struct Case { const char* search; std::int64_t offset; std::int64_t total, starts; std::vector<std::string> ids; } cases[] = {
        {"", 2, 5, 2, {"med-3", "med-4"}},
        {"", 4, 5, 4, {"med-5"}},
        {"", 6, 5, 4, {"med-5"}},    // the list got shorter: its last page
        {"", 10, 5, 4, {"med-5"}},
        {" d2 ", 2, 1, 0, {"med-2"}},
        {"none", 4, 0, 0, {}},
    };
    for (const Case& c : cases) {
        const auto page = store().inventory_page(c.search, c.offset, 2);
        EXPECT_EQ(page.total, c.total) << c.search << c.offset;
        // A caller must go on from the returned offset, since it can be lower than the one it
        // asked for.
        EXPECT_EQ(page.offset, c.starts) << c.search << c.offset;
        EXPECT_EQ(page.currency, "€");
        std::vector<std::string> ids;
        for (const Row& r : page.rows) ids.push_back(r.text("id"));
        EXPECT_EQ(ids, c.ids) << c.search << c.offset;
    }
}

// ---- dispensing and restocking ----

TEST_F(PharmacyTest, DispenseChecksQuantityAndStock) {
    med("med-1", "Paracetamol", "PCM", 10);
    // The order of the cases matters because the stock carries over: refusals leave 10, then 4
    // units leave 6, 6 units leave 0, and one more is refused.
    struct Case { const char* id; std::int64_t qty; bool ok; const char* message; std::int64_t left; } cases[] = {
        {"med-1", 11, false, "Insufficient stock for Paracetamol: 10 sellable.", 10},
        {"med-none", 1, false, "Medication not found.", 10},
        {"med-1", 0, false, "Quantity must be at least 1.", 10},
        {"med-1", -5, false, "Quantity must be at least 1.", 10},
        {"med-1", 4, true, "Dispensed 4 units of Paracetamol", 6},
        {"med-1", 6, true, "Dispensed 6 units of Paracetamol", 0},  // exactly the stock
        {"med-1", 1, false, "Insufficient stock for Paracetamol: 0 sellable.", 0},
    };
    std::int64_t journaled = 0;
    for (const auto& c : cases) {
        auto r = store().dispense_medication(c.id, c.qty, "Asha");
        EXPECT_EQ(r.ok, c.ok) << c.qty;
        EXPECT_EQ(r.text, c.message) << c.qty;
        EXPECT_EQ(stock("med-1"), c.left) << c.qty;
        // A true result adds 1, so the outbox must grow with each success and stay put on a
        // refusal.
        journaled += c.ok;
        EXPECT_EQ(outbox_rows(), journaled) << c.qty;
    }
    const std::string payload = text("SELECT payload_json FROM sync_outbox ORDER BY id DESC LIMIT 1");
    // The dispense_id differs from run to run, so the payload is compared up to that key, and its
    // ending is checked separately below.
    EXPECT_EQ(payload.substr(0, payload.find(", \"dispense_id\"")),
              "{\"med_id\": \"med-1\", \"med_name\": \"Paracetamol\", \"qty\": 6, \"patient_name\": \"Asha\", "
              "\"allergy_override\": false");
    EXPECT_TRUE(payload.ends_with(", \"lots\": [{\"lot_number\": \"B1\", \"expiry_date\": \"2027-01-31\", \"qty\": 6}]}"))
        << payload;
}

TEST_F(PharmacyTest, RestockAddsToTheStockOfAKnownMedicationOnly) {
    med("med-1", "Paracetamol", "PCM", 10);
    const OpResult r = store().restock_medication("med-1", 5);
    EXPECT_TRUE(r.ok);
    // A successful restock returns the medication's name as its text.
    EXPECT_EQ(r.text, "Paracetamol");
    EXPECT_EQ(stock("med-1"), 15);
    // The outbox row carries the quantity added, 5, and not the resulting stock of 15.
    EXPECT_EQ(text("SELECT payload_json FROM sync_outbox"), "{\"med_id\": \"med-1\", \"qty\": 5}");
    struct Case { const char* id; std::int64_t qty; Refusal kind; } cases[] = {
        {"med-none", 5, Refusal::NotFound}, {"med-1", 0, Refusal::Invalid}, {"med-1", -3, Refusal::Invalid},
    };
    for (const Case& c : cases) {
        const OpResult refused = store().restock_medication(c.id, c.qty);
        EXPECT_FALSE(refused.ok) << c.id << " " << c.qty;
        EXPECT_EQ(refused.refusal, c.kind) << c.id << " " << c.qty;
    }
    EXPECT_EQ(stock("med-1"), 15);
    EXPECT_EQ(outbox_rows(), 1);
}

TEST_F(PharmacyTest, MedicationSearchMatchesNameCodeOrCategoryInNameOrder) {
    // Added in an order that is not alphabetical, so a result in insertion order would fail.
    med("m1", "Zinc", "ZN-1", 1);
    med("m2", "Amoxicillin", "AMX", 1);
    med("m3", "Cetirizine", "CTZ", 1);
    // All three share the category Analgesic, which is why analg finds them all. For x_ the match
    // is the "xi" in Amoxicillin; the code AMX does not match, as nothing follows its X.
    struct Case { const char* search; std::vector<std::string> ids; } cases[] = {
        {"", {"m2", "m3", "m1"}}, {"zn", {"m1"}}, {"ICILL", {"m2"}}, {"analg", {"m2", "m3", "m1"}},
        {"x_", {"m2"}},  // _ matches any one character: "Amoxicillin"
    };
    for (const auto& c : cases) {
        std::vector<std::string> ids;
        for (const auto& r : store().get_medications(c.search)) ids.push_back(r.text("id"));
        EXPECT_EQ(ids, c.ids) << c.search;
    }
}

// ---- bulk import ----

namespace {
// A field left out stands for a column the file does not have, which is not the same as an empty
// cell. Designated initializers must follow the order in which the struct declares its fields.
MedicationImport known_code(const char* code) { return {.row = 1, .code = code}; }
}  // namespace

TEST_F(PharmacyTest, ImportChangesOnlyTheColumnsTheFileHas) {
    med("med-1", "Paracetamol", "PCM", 100);
    // As one JSON text the whole row can be compared at once, so a change in an unexpected column
    // shows too.
    const std::string before = json_text(store().get_medications().at(0));
    ImportCounts counts;
    // Only the code: nothing changes, whichever the mode.
    for (ImportMode mode : {ImportMode::Add, ImportMode::Set}) {
        ASSERT_TRUE(store().import_medications({known_code("PCM")}, mode, counts).ok);
        EXPECT_EQ(json_text(store().get_medications().at(0)), before);
        // The same counts object is passed twice and still reads 1, so a call starts its counts
        // afresh. A row that changes nothing counts as updated all the same.
        EXPECT_EQ(counts.updated, 1);
    }
    MedicationImport all = {.row = 1, .code = "PCM", .name = "Paracetamol 650", .category = "Fever",
                            .unit = "Strips", .batch_no = "B9", .expiry_date = "2029-06-30", .stock = 50,
                            .min_threshold = 20, .price = 3.75};
    ASSERT_TRUE(store().import_medications({all}, ImportMode::Add, counts).ok);
    Row pcm = store().get_medications().at(0);
    // The stock went to lot B9 beside lot B1; B1 expires first, so the row still names it.
    struct Case { const char* column; Value value; } cases[] = {
        {"id", "med-1"}, {"name", "Paracetamol 650"}, {"category", "Fever"}, {"stock", 150}, {"unit", "Strips"},
        {"min_threshold", 20}, {"price", 3.75}, {"batch_no", "B1"}, {"expiry_date", "2027-01-31"},
    };
    for (const auto& c : cases) EXPECT_EQ(pcm.get(c.column), c.value) << c.column;
    // Add mode put the 50 units into a new lot, and the row's stock is the sum over both: B1 with
    // 100 and B9 with 50.
    EXPECT_EQ(count("SELECT quantity FROM medication_lots WHERE lot_number = 'B9'"), 50);
    // A stock-take sets the count of the lot it names, and of that lot alone.
    all.stock = 30;
    ASSERT_TRUE(store().import_medications({all}, ImportMode::Set, counts).ok);
    // Set replaces B9's 50 by 30 and leaves B1 at 100, which makes 130.
    EXPECT_EQ(stock("med-1"), 130);
    ASSERT_TRUE(store().import_medications({{.row = 1, .code = "PCM", .batch_no = "B1", .stock = 0}}, ImportMode::Set,
                                           counts).ok);
    EXPECT_EQ(stock("med-1"), 30);
    EXPECT_EQ(store().get_medications().at(0).text("batch_no"), "B9");  // the lot that sells next
    // Unlike sales, dispensing and restocking, an import writes no outbox rows.
    EXPECT_EQ(outbox_rows(), 0);
}

TEST_F(PharmacyTest, ImportedStockGoesToItsLotOrTheLegacyLot) {
    med("med-1", "Paracetamol", "PCM", 10);  // legacy lot B1, expiry 2027-01-31
    ImportCounts counts;
    // Stock builds up over the cases: 10, 15, 16, unchanged through two refusals, then 20. The
    // last two cases name the same new lot, and the expiry date alone decides whether it is
    // accepted.
    struct Case { MedicationImport m; bool ok; const char* message; std::int64_t stock; } cases[] = {
        {{.row = 1, .code = "PCM", .stock = 5}, true, "", 15},  // no lot named: the legacy lot
        {{.row = 2, .code = "PCM", .batch_no = "B1", .stock = 1}, true, "", 16},  // a known number alone finds its lot
        {{.row = 3, .code = "PCM", .batch_no = "B1", .expiry_date = "2030-01-01", .stock = 1}, false,
         "row 3: lot B1 of PCM is recorded with expiry 2027-01-31, not 2030-01-01.", 16},
        {{.row = 4, .code = "PCM", .batch_no = "N1", .stock = 1}, false,
         "row 4: lot N1 of PCM is new and needs an expiry_date.", 16},
        {{.row = 5, .code = "PCM", .batch_no = "N1", .expiry_date = "2028-02-29", .stock = 4}, true, "", 20},
    };
    for (const Case& c : cases) {
        const OpResult r = store().import_medications({c.m}, ImportMode::Add, counts);
        EXPECT_EQ(r.ok, c.ok) << c.m.row;
        if (!c.ok) EXPECT_EQ(r.text, c.message);
        EXPECT_EQ(stock("med-1"), c.stock) << c.m.row;
    }
    // B1 and N1: the refused attempt at N1 left no lot, and the units without a lot number went
    // into B1.
    EXPECT_EQ(count("SELECT COUNT(*) FROM medication_lots WHERE med_id = 'med-1'"), 2);
}

TEST_F(PharmacyTest, AnEmptyUnitIsNotRecordedAndEmptyLotCellsMeanTheLegacyLot) {
    med("med-1", "Paracetamol", "PCM", 1);  // batch B1, expiry 2027-01-31, unit Tablets
    med("med-2", "Ibuprofen", "IBU", 1);
    exec("UPDATE medications SET unit = '' WHERE id = 'med-2'");
    ImportCounts counts;
    // Empty strings here are cells that exist but hold nothing. The empty unit clears a recorded
    // one, while empty lot cells do not clear the lot that the row names.
    MedicationImport empty = {.row = 1, .code = "PCM", .unit = "", .batch_no = "", .expiry_date = "", .stock = 3};
    // In Set mode the legacy lot's single unit is replaced, giving 3 and not 4.
    ASSERT_TRUE(store().import_medications({empty}, ImportMode::Set, counts).ok);
    Row pcm = *store().get_medication_by_id("med-1");
    EXPECT_TRUE(pcm.is_null("unit"));
    // The stock went to the legacy lot, which the row goes on naming.
    EXPECT_EQ(pcm.integer("stock"), 3);
    EXPECT_EQ(pcm.text("batch_no"), "B1");
    EXPECT_EQ(pcm.text("expiry_date"), "2027-01-31");
    empty.code = "IBU";
    ASSERT_TRUE(store().import_medications({empty}, ImportMode::Set, counts).ok);
    EXPECT_EQ(store().get_medication_by_id("med-2")->get("unit"), Value(""));  // "" and NULL both mean not recorded: each stays
}

TEST_F(PharmacyTest, ANewMedicationNeedsANameAndAPriceAndRecordsNothingElseItWasNotGiven) {
    med("med-1", "Paracetamol", "PCM", 100);
    struct Case { MedicationImport m; const char* message; } cases[] = {
        {{.row = 2, .code = "NEW", .price = 1.0}, "row 2: new medication NEW has no name."},
        {{.row = 3, .code = "NEW", .name = "New"}, "row 3: new medication NEW has no price."},
    };
    ImportCounts counts;
    // The bad row comes second each time, after a good one, to show that an import is written as a
    // whole or not at all.
    for (const Case& c : cases) {
        // The known row before it is not written either.
        const OpResult r = store().import_medications({{.row = 1, .code = "PCM", .stock = 5}, c.m}, ImportMode::Add,
                                                      counts);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.refusal, Refusal::Invalid);
        EXPECT_EQ(r.text, c.message);
        // Had the first row been kept, this would be 105.
        EXPECT_EQ(stock("med-1"), 100);
        EXPECT_EQ(count("SELECT COUNT(*) FROM medications"), 1);
    }
    ASSERT_TRUE(store().import_medications({{.row = 1, .code = "NEW", .name = "New", .price = 2.5}}, ImportMode::Set,
                                           counts).ok);
    EXPECT_EQ(counts.added, 1);
    Row added = store().get_medications("NEW").at(0);
    // A missing category is stored as empty text and missing numbers as 0, while unit, batch and
    // expiry stay NULL.
    EXPECT_EQ(added.text("category"), "");
    EXPECT_EQ(added.integer("stock"), 0);
    EXPECT_EQ(added.integer("min_threshold"), 0);
    for (const char* column : {"unit", "batch_no", "expiry_date"}) EXPECT_TRUE(added.is_null(column)) << column;
}

TEST_F(PharmacyTest, RepeatedCodeIsAddedThenUpdated) {
    ImportCounts counts;
    // The second row must already see the medication added by the first: it gives no price, which
    // would be refused for a new code. Its 5 units join the 10.
    auto r = store().import_medications({{.row = 1, .code = "IBU", .name = "Ibuprofen", .stock = 10, .price = 1.0},
                                         {.row = 2, .code = "IBU", .name = "Ibuprofen 400", .stock = 5}},
                                        ImportMode::Add, counts);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(counts.added, 1);
    EXPECT_EQ(counts.updated, 1);
    Row ibu = store().get_medications().at(0);
    EXPECT_EQ(ibu.text("name"), "Ibuprofen 400");
    EXPECT_EQ(ibu.integer("stock"), 15);
}

TEST_F(PharmacyTest, NewMedicationIdsDifferFromStoredOnesAndEachOther) {
    clock::FixedClock fixed(kFixedMs);
    // The clock stands still: the import's IDs follow the process's ID counter.
    const std::int64_t next = next_id_number() + 1;
    // An ID keeps the counter's last six digits without padding, so numbers a million apart give
    // the same ID and a new one can meet an ID already stored.
    auto id_of = [](std::int64_t n) { return "med-" + std::to_string(n % 1000000); };
    // These two take the IDs the import would use first, so it has to step over them. Nothing else
    // may draw from the counter before the import, or the expected IDs shift.
    med(id_of(next), "Stored A", "SA", 1);
    med(id_of(next + 1), "Stored B", "SB", 1);
    ImportCounts counts;
    auto r = store().import_medications({{.row = 1, .code = "N1", .name = "One", .price = 1.0},
                                         {.row = 2, .code = "N2", .name = "Two", .price = 1.0}},
                                        ImportMode::Add, counts);
    ASSERT_TRUE(r.ok) << r.text;
    std::set<std::string> ids;
    for (const auto& m : store().get_medications()) ids.insert(m.text("id"));
    // A set drops duplicates, so a repeated ID would leave fewer than four. The imported
    // medications get the third and fourth numbers.
    EXPECT_EQ(ids, (std::set<std::string>{id_of(next), id_of(next + 1), id_of(next + 2), id_of(next + 3)}));
}

