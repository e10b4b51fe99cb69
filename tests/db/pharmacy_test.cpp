#include <SQLiteCpp/SQLiteCpp.h>

#include <set>

#include "support/records.h"
#include "support/temp_store.h"

using namespace medivane;
using medivane::testing::kFixedMs;
using medivane::testing::TempStore;

class PharmacyTest : public TempStore {
protected:
    void med(const std::string& id, const std::string& name, const std::string& code, int stock) {
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        SQLite::Statement q(db, "INSERT INTO medications (id, name, code, category, stock, unit, min_threshold, price, "
                                "batch_no, expiry_date) VALUES (?, ?, ?, 'Analgesic', ?, 'Tablets', 10, 2.5, 'B1', "
                                "'2027-01-31')");
        q.bind(1, id);
        q.bind(2, name);
        q.bind(3, code);
        q.bind(4, stock);
        q.exec();
    }
    std::int64_t stock(const std::string& id) { return count("SELECT stock FROM medications WHERE id = '" + id + "'"); }
    std::int64_t outbox_rows() { return count("SELECT COUNT(*) FROM sync_outbox"); }
    Json sale(Json items, double total = 40.0) {
        return {{"invoice_id", "RCPT-1"}, {"patient_name", "Asha"}, {"cashier_name", "Nina"}, {"subtotal", 38.0},
                {"tax", 2.0}, {"discount", 0.0}, {"total", total}, {"tendered", 50.0}, {"change_amount", 10.0},
                {"payment_method", "Card"}, {"items", std::move(items)}};
    }
};

// ---- point of sale ----

TEST_F(PharmacyTest, SaleIsRecordedInFullWithOneInvoiceAndOneOutboxRow) {
    clock::FixedClock fixed(kFixedMs);
    med("med-1", "Paracetamol", "PCM", 5);
    med("med-2", "Ibuprofen", "IBU", 10);
    Json items = Json::array({{{"med_id", "med-1"}, {"name", "Paracetamol"}, {"qty", 5}},
                              {{"med_id", "med-2"}, {"name", "Ibuprofen"}},
                              {{"name", "Consultation"}, {"qty", 1}},
                              {{"med_id", "med-none"}, {"qty", 3}}});
    const OpResult r = store().record_pos_sale(sale(items));
    ASSERT_TRUE(r.ok) << r.text;
    const std::string& id = r.text;
    EXPECT_EQ(id.rfind("pos-", 0), 0u);
    EXPECT_EQ(stock("med-1"), 0);  // exactly the stock
    EXPECT_EQ(stock("med-2"), 9);  // qty 1 when absent
    EXPECT_EQ(count("SELECT COUNT(*) FROM pos_sales"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
    EXPECT_EQ(outbox_rows(), 1);
    Row s = store().get_pos_sales().at(0);
    EXPECT_EQ(s.text("invoice_id"), "RCPT-1");
    EXPECT_EQ(s.text("timestamp"), clock::moment_text());
    EXPECT_EQ(s.text("items_json"), json_text(items));
    Row inv = store().get_invoices().at(0);
    struct Case { const char* column; Value value; } cases[] = {
        {"patient_id", "WALKIN"}, {"patient_name", "Asha"}, {"mrn", "POS-RECEIPT"}, {"date", clock::date_text()},
        {"total_amount", 40.0}, {"paid_amount", 40.0}, {"status", "Paid"}, {"payment_method", "Card"},
        {"items_json", json_text(items)},
    };
    for (const auto& c : cases) EXPECT_EQ(inv.get(c.column), c.value) << c.column;
    Json payload = sale(items);
    payload["id"] = id;
    EXPECT_EQ(text("SELECT payload_json FROM sync_outbox"), json_text(payload));
    EXPECT_EQ(text("SELECT entity || '/' || action FROM sync_outbox"), "pos_sale/CREATE");
    EXPECT_EQ(json_text(store().get_dashboard_metrics()["total_revenue"]), "40.0");
}

TEST_F(PharmacyTest, SaleTakesDefaultsAndFailsWholeOnANonNumber) {
    med("med-1", "Paracetamol", "PCM", 10);
    ASSERT_TRUE(store().record_pos_sale(Json::object()).ok);
    Row s = store().get_pos_sales().at(0);
    EXPECT_EQ(s.text("patient_name"), "Walk-in Guest");
    EXPECT_EQ(s.text("cashier_name"), "Cashier");
    EXPECT_EQ(s.text("invoice_id"), "");
    EXPECT_EQ(s.get("total"), Value(0.0));
    EXPECT_EQ(s.text("items_json"), "[]");
    const auto before = outbox_rows();
    Json bad = sale(Json::array({{{"med_id", "med-1"}, {"qty", 4}}}));
    bad["tendered"] = "fifty";
    EXPECT_THROW(store().record_pos_sale(bad), StoreError);
    EXPECT_EQ(stock("med-1"), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pos_sales") + count("SELECT COUNT(*) FROM invoices"), 2);
    EXPECT_EQ(outbox_rows(), before);
}

TEST_F(PharmacyTest, SaleShortOfStockOrWithABadQuantityIsRefusedWhole) {
    med("med-1", "Paracetamol", "PCM", 5);
    med("med-2", "Ibuprofen", "IBU", 2);
    const auto item = [](const char* id, Json qty) { return Json{{"med_id", id}, {"name", id}, {"qty", qty}}; };
    struct Case { Json items; const char* message; } cases[] = {
        // The first item would come off before the second falls short: nothing stays written.
        {Json::array({item("med-1", 3), item("med-2", 3)}), "Insufficient stock for Ibuprofen: 2 on hand."},
        // The same medication twice adds up against its stock.
        {Json::array({item("med-1", 3), item("med-1", 3)}), "Insufficient stock for Paracetamol: 5 on hand."},
        {Json::array({item("med-1", 0)}), "Quantity of med-1 must be a whole number of at least 1."},
        {Json::array({item("med-1", -2)}), "Quantity of med-1 must be a whole number of at least 1."},
        {Json::array({item("med-1", 1.5)}), "Quantity of med-1 must be a whole number of at least 1."},
        {Json::array({item("med-1", "2")}), "Quantity of med-1 must be a whole number of at least 1."},
    };
    for (const Case& c : cases) {
        const OpResult r = store().record_pos_sale(sale(c.items));
        EXPECT_FALSE(r.ok) << c.items;
        EXPECT_EQ(r.text, c.message) << c.items;
    }
    EXPECT_EQ(stock("med-1"), 5);
    EXPECT_EQ(stock("med-2"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pos_sales") + count("SELECT COUNT(*) FROM invoices"), 0);
    EXPECT_EQ(outbox_rows(), 0);
    // 2.0 is a whole number.
    EXPECT_TRUE(store().record_pos_sale(sale(Json::array({item("med-2", 2.0)}))).ok);
    EXPECT_EQ(stock("med-2"), 0);
}

TEST_F(PharmacyTest, ReceiptNumbersMoveOnToTheNextFreeOne) {
    const auto with_number = [&](const char* number) {
        Json s = sale(Json::array());
        s["invoice_id"] = number;
        return s;
    };
    struct Case { const char* passed; const char* stored; } cases[] = {
        {"POS-04217", "POS-04217"}, {"POS-04217", "POS-04218"}, {"POS-04217", "POS-04219"},
        {"POS-99999", "POS-99999"}, {"POS-99999", "POS-00000"},  // wraps
        {"RCPT-1", "RCPT-1"}, {"RCPT-1", "RCPT-1"},              // other forms are kept as passed
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(store().record_pos_sale(with_number(c.passed)).ok);
        EXPECT_EQ(text("SELECT invoice_id FROM pos_sales ORDER BY rowid DESC LIMIT 1"), c.stored) << c.passed;
        EXPECT_NE(text("SELECT payload_json FROM sync_outbox ORDER BY id DESC LIMIT 1")
                      .find(std::string("\"invoice_id\": \"") + c.stored + "\""),
                  std::string::npos)
            << c.passed;
    }
}

TEST_F(PharmacyTest, CatalogueAndInvoicesReadAPageAtATime) {
    med("med-1", "Paracetamol", "PCM-500", 5);
    med("med-2", "Ibuprofen", "IBU", 2);
    med("med-3", "\u00c9pinastine", "EPI", 2);
    EXPECT_EQ(store().count_medications(""), 3);
    EXPECT_EQ(store().count_medications("  pcm "), 1);
    EXPECT_EQ(store().count_medications("\u00e9pi"), 1);  // Unicode case folding
    EXPECT_EQ(store().count_medications("analgesic"), 3);   // category
    const Rows page = store().get_medications_page("", 1, 1);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].text("name"), "Paracetamol");  // by name: Ibuprofen, Paracetamol, \u00c9pinastine
    ASSERT_TRUE(store().find_medication_by_code(" pcm-500 "));
    EXPECT_EQ(store().find_medication_by_code("pcm-500")->text("id"), "med-1");
    EXPECT_FALSE(store().find_medication_by_code("PCM"));
    med("med-4", "Ibuprofen Syrup", "ibu", 1);  // differs from IBU only in case: the code as written wins
    EXPECT_EQ(store().find_medication_by_code("ibu")->text("id"), "med-4");
    EXPECT_EQ(store().find_medication_by_code("IBU")->text("id"), "med-2");

    clock::FixedClock fixed(kFixedMs);
    exec("INSERT INTO patients (id, mrn, name) VALUES ('p', 'MRN-1', 'Asha')");
    for (double paid : {10.10, 20.20, 0.0}) {
        ASSERT_TRUE(store().add_invoice(medivane::testing::invoice_record("p", 30.30, paid)).ok);
        fixed.advance(86400000);  // one a day
    }
    EXPECT_EQ(store().count_invoices(), 3);
    EXPECT_EQ(store().get_total_receipts_cents(), 3030);
    std::vector<std::string> ids;
    for (const Row& r : store().get_invoices()) ids.push_back(r.text("id"));
    std::vector<std::string> paged;
    for (int offset = 0; offset < 3; offset += 2)
        for (const Row& r : store().get_invoices_page(offset, 2)) paged.push_back(r.text("id"));
    EXPECT_EQ(paged, ids);
    EXPECT_EQ(store().get_invoices_page(0, 1).at(0).get("paid_amount"), Value(0.0));  // newest first
}

TEST_F(PharmacyTest, InventoryPageComesWithItsCountAndCurrencyAndStaysInRange) {
    for (int i = 1; i <= 5; ++i) med("med-" + std::to_string(i), "Drug " + std::to_string(i), "D" + std::to_string(i), i);
    store().set_setting("currency", "€");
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
    struct Case { const char* id; std::int64_t qty; bool ok; const char* message; std::int64_t left; } cases[] = {
        {"med-1", 11, false, "Insufficient stock on hand", 10},
        {"med-none", 1, false, "Medication not found.", 10},
        {"med-1", 0, false, "Quantity must be at least 1.", 10},
        {"med-1", -5, false, "Quantity must be at least 1.", 10},
        {"med-1", 4, true, "Dispensed 4 units of Paracetamol", 6},
        {"med-1", 6, true, "Dispensed 6 units of Paracetamol", 0},  // exactly the stock
        {"med-1", 1, false, "Insufficient stock on hand", 0},
    };
    std::int64_t journaled = 0;
    for (const auto& c : cases) {
        auto r = store().dispense_medication(c.id, c.qty, "Asha");
        EXPECT_EQ(r.ok, c.ok) << c.qty;
        EXPECT_EQ(r.text, c.message) << c.qty;
        EXPECT_EQ(stock("med-1"), c.left) << c.qty;
        journaled += c.ok;
        EXPECT_EQ(outbox_rows(), journaled) << c.qty;
    }
    EXPECT_EQ(text("SELECT payload_json FROM sync_outbox ORDER BY id DESC LIMIT 1"),
              "{\"med_id\": \"med-1\", \"med_name\": \"Paracetamol\", \"qty\": 6, \"patient_name\": \"Asha\"}");
}

TEST_F(PharmacyTest, RestockAddsToTheStockOfAKnownMedicationOnly) {
    med("med-1", "Paracetamol", "PCM", 10);
    const OpResult r = store().restock_medication("med-1", 5);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "Paracetamol");
    EXPECT_EQ(stock("med-1"), 15);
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
    med("m1", "Zinc", "ZN-1", 1);
    med("m2", "Amoxicillin", "AMX", 1);
    med("m3", "Cetirizine", "CTZ", 1);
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
MedicationImport known_code(const char* code) { return {.row = 1, .code = code}; }
}  // namespace

TEST_F(PharmacyTest, ImportChangesOnlyTheColumnsTheFileHas) {
    med("med-1", "Paracetamol", "PCM", 100);
    const std::string before = json_text(store().get_medications().at(0));
    ImportCounts counts;
    // Only the code: nothing changes, whichever the mode.
    for (ImportMode mode : {ImportMode::Add, ImportMode::Set}) {
        ASSERT_TRUE(store().import_medications({known_code("PCM")}, mode, counts).ok);
        EXPECT_EQ(json_text(store().get_medications().at(0)), before);
        EXPECT_EQ(counts.updated, 1);
    }
    MedicationImport all = {.row = 1, .code = "PCM", .name = "Paracetamol 650", .category = "Fever",
                            .unit = "Strips", .batch_no = "B9", .expiry_date = "2029-06-30", .stock = 50,
                            .min_threshold = 20, .price = 3.75};
    ASSERT_TRUE(store().import_medications({all}, ImportMode::Add, counts).ok);
    Row pcm = store().get_medications().at(0);
    struct Case { const char* column; Value value; } cases[] = {
        {"id", "med-1"}, {"name", "Paracetamol 650"}, {"category", "Fever"}, {"stock", 150}, {"unit", "Strips"},
        {"min_threshold", 20}, {"price", 3.75}, {"batch_no", "B9"}, {"expiry_date", "2029-06-30"},
    };
    for (const auto& c : cases) EXPECT_EQ(pcm.get(c.column), c.value) << c.column;
    ASSERT_TRUE(store().import_medications({all}, ImportMode::Set, counts).ok);
    EXPECT_EQ(stock("med-1"), 50);  // a stock-take sets the count
    EXPECT_EQ(outbox_rows(), 0);
}

TEST_F(PharmacyTest, AnEmptyUnitBatchOrExpiryIsNotRecordedAndLeavesOneThatIsNotAsItIs) {
    med("med-1", "Paracetamol", "PCM", 1);  // batch B1, expiry 2027-01-31, unit Tablets
    med("med-2", "Ibuprofen", "IBU", 1);
    exec("UPDATE medications SET batch_no = '', expiry_date = NULL WHERE id = 'med-2'");
    ImportCounts counts;
    MedicationImport empty = {.row = 1, .code = "PCM", .unit = "", .batch_no = "", .expiry_date = ""};
    ASSERT_TRUE(store().import_medications({empty}, ImportMode::Set, counts).ok);
    Row pcm = *store().get_medication_by_id("med-1");
    EXPECT_TRUE(pcm.is_null("unit") && pcm.is_null("batch_no") && pcm.is_null("expiry_date"));
    empty.code = "IBU";
    ASSERT_TRUE(store().import_medications({empty}, ImportMode::Set, counts).ok);
    Row ibu = *store().get_medication_by_id("med-2");
    EXPECT_EQ(ibu.get("batch_no"), Value(""));  // "" and NULL both mean not recorded: each stays
    EXPECT_TRUE(ibu.is_null("expiry_date"));
}

TEST_F(PharmacyTest, ANewMedicationNeedsANameAndAPriceAndRecordsNothingElseItWasNotGiven) {
    med("med-1", "Paracetamol", "PCM", 100);
    struct Case { MedicationImport m; const char* message; } cases[] = {
        {{.row = 2, .code = "NEW", .price = 1.0}, "row 2: new medication NEW has no name."},
        {{.row = 3, .code = "NEW", .name = "New"}, "row 3: new medication NEW has no price."},
    };
    ImportCounts counts;
    for (const Case& c : cases) {
        // The known row before it is not written either.
        const OpResult r = store().import_medications({{.row = 1, .code = "PCM", .stock = 5}, c.m}, ImportMode::Add,
                                                      counts);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.refusal, Refusal::Invalid);
        EXPECT_EQ(r.text, c.message);
        EXPECT_EQ(stock("med-1"), 100);
        EXPECT_EQ(count("SELECT COUNT(*) FROM medications"), 1);
    }
    ASSERT_TRUE(store().import_medications({{.row = 1, .code = "NEW", .name = "New", .price = 2.5}}, ImportMode::Set,
                                           counts).ok);
    EXPECT_EQ(counts.added, 1);
    Row added = store().get_medications("NEW").at(0);
    EXPECT_EQ(added.text("category"), "");
    EXPECT_EQ(added.integer("stock"), 0);
    EXPECT_EQ(added.integer("min_threshold"), 0);
    for (const char* column : {"unit", "batch_no", "expiry_date"}) EXPECT_TRUE(added.is_null(column)) << column;
}

TEST_F(PharmacyTest, RepeatedCodeIsAddedThenUpdated) {
    ImportCounts counts;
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
    auto id_of = [](std::int64_t n) { return "med-" + std::to_string(n % 1000000); };
    med(id_of(next), "Stored A", "SA", 1);
    med(id_of(next + 1), "Stored B", "SB", 1);
    ImportCounts counts;
    auto r = store().import_medications({{.row = 1, .code = "N1", .name = "One", .price = 1.0},
                                         {.row = 2, .code = "N2", .name = "Two", .price = 1.0}},
                                        ImportMode::Add, counts);
    ASSERT_TRUE(r.ok) << r.text;
    std::set<std::string> ids;
    for (const auto& m : store().get_medications()) ids.insert(m.text("id"));
    EXPECT_EQ(ids, (std::set<std::string>{id_of(next), id_of(next + 1), id_of(next + 2), id_of(next + 3)}));
}

