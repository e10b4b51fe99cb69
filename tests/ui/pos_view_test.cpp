/*
 * Runs the point-of-sale counter against a temporary store: codes are typed into the search field,
 * and the cart, money labels, message boxes and stored sale are checked. A scan looks up the
 * catalogue, adds or raises a cart line and recomputes subtotal, tax, total and the prefilled
 * tendered amount; checkout then writes the sale, its invoice and the stock changes together, or
 * refuses and keeps the cart. The signed-in account is shared state, so it is set before the view
 * is built and cleared after each test. Fake prompts and receipt capture stand in for dialogs and
 * have to be in place before the action that opens them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTest>
#include <map>
#include <string>
#include <vector>

#include "support/fake_prompts.h"
#include "support/records.h"
#include "support/receipt_capture.h"
#include "services/desk_session.h"
#include "support/temp_store.h"
#include "ui/styles.h"
#include "ui/views/pos_view.h"
#include "ui/views/recent_sales_dialog.h"

using namespace medivane;
using namespace medivane::testing;

namespace {

// Stocks four items around a threshold of 5: 40 and 10 are adequate, 3 is low and 0 is out of
// stock. The tests rely on these counts and prices for their worked totals.
class PosViewTest : public TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        sign_in("BILLING_CLERK");
        // code, name, stock, price
        add_meds({{"PCM-500", "Paracetamol 500", "40", "14.50"},
                  {"AMX-250", "Amoxicillin 250", "3", "2.25"},
                  {"IBU-400", "Ibuprofen 400", "10", "1.10"},
                  {"ORS-1", "ORS Sachet", "0", "0.50"}});
    }
    void add_meds(std::vector<std::array<std::string, 4>> meds) {
        // Goes through the CSV import instead of raw SQL, so the items arrive as an imported file
        // would bring them. Tests may call it again to add more.
        std::vector<CsvRecord> rows;
        for (auto& m : meds)
            rows.push_back({{"code", m[0]}, {"name", m[1]}, {"stock", m[2]}, {"price", m[3]}, {"min_threshold", "5"},
                            {"category", "General"}});
        ASSERT_TRUE(import_rows(store(), rows).ok());
    }
    void TearDown() override {
        // The session is reached through static functions and outlives the fixture, so without
        // this the next test would start with somebody signed in.
        DeskSession::sign_out();
        TempStore::TearDown();
    }
    // The account signed in at the desk: the sale's cashier and whether the rate may change.
    static void sign_in(const char* role) {
        // The row holds the account's id, names and role. Calling it again replaces the account,
        // which is how a test changes from clerk to administrator.
        DeskSession::sign_in(Row::make({{"id", "usr-1"}, {"username", "nina"}, {"full_name", "Nina Das"},
                                        {"role", role}}));
    }
    std::unique_ptr<POSView> make_view() {
        auto view = std::make_unique<POSView>(store());
        view->set_cashier_name("Nina Das");
        return view;
    }
    template <class T>
    static T* child(QWidget& w, const char* name) {
        // A missing widget is reported by name but does not stop the test here, because ASSERT
        // cannot be used in a function that returns a value.
        T* c = w.findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static QString label(QWidget& w, const char* name) { return child<QLabel>(w, name)->text(); }
    // Acts like a barcode scanner: the code arrives as key presses and ends with Return. The field
    // is not cleared first, so a second scan depends on the view having emptied it.
    static void scan(QWidget& w, const QString& code) {
        auto* field = child<QLineEdit>(w, "pos_search");
        QTest::keyClicks(field, code);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

const QString kRupee = QString::fromUtf8("\u20b9");

}  // namespace

TEST_F(PosViewTest, ThreeScannedCodesMakeAThreeLineCartWithTheRightTotals) {
    auto prompts = FakePrompts::install();
    auto view = make_view();
    view->show();
    // A widget reports focus only inside the active window, so the focus checks below need this.
    QApplication::setActiveWindow(view.get());
    // Exact codes, any case, with blanks around them, each scanned in one burst.
    for (const char* code : {"PCM-500", " amx-250 ", "IBU-400"}) {
        scan(*view, code);
        auto* field = child<QLineEdit>(*view, "pos_search");
        EXPECT_TRUE(field->text().isEmpty()) << code;  // ready for the next scan
        EXPECT_TRUE(field->hasFocus()) << code;
    }
    scan(*view, "IBU-400");  // the same code again raises its quantity
    // Four scans give three lines, because the repeated code raised the third line to 2.
    ASSERT_EQ(view->cart().size(), 3u);
    EXPECT_EQ(view->cart()[2].qty, 2);
    EXPECT_TRUE(prompts.fake->shown.empty());
    // 14.50 + 2.25 + 2 x 1.10 = 18.95; 5 % = 0.9475 -> 0.95; total 19.90
    EXPECT_EQ(label(*view, "pos_subtotal"), kRupee + " 18.95");
    EXPECT_EQ(label(*view, "pos_tax"), "+ " + kRupee + " 0.95");
    EXPECT_EQ(label(*view, "pos_total"), kRupee + " 19.90");
    EXPECT_EQ(child<QDoubleSpinBox>(*view, "pos_tendered")->value(), 19.90);
    // The tendered amount was prefilled with the total, so there is no change to give.
    EXPECT_EQ(label(*view, "pos_change"), kRupee + " 0.00");
}

// A scan draws only its own line, and the cart reads as a full redraw would
// draw it: a raised line, a new line, and every line once the currency changed.
TEST_F(PosViewTest, EachScanDrawsItsLineAndANewCurrencyRedrawsEveryLine) {
    auto prompts = FakePrompts::install();
    auto view = make_view();
    auto* table = child<QTableWidget>(*view, "pos_cart");
    // Reads the first four columns of each row as one string: name, price, quantity and line
    // total. A stale cell anywhere in the cart then shows up in a single comparison.
    const auto rows = [&] {
        std::vector<std::string> out;
        for (int r = 0; r < table->rowCount(); ++r) {
            std::string line;
            for (int c = 0; c < 4; ++c) line += (c ? " | " : "") + table->item(r, c)->text().toStdString();
            out.push_back(line);
        }
        return out;
    };
    // The steps build on each other in one cart. The third raises a line that is not the last, and
    // the fourth changes the currency, so the two older lines have to be redrawn along with the
    // new one.
    struct Step {
        const char* code;
        const char* currency;  // set before the scan; nullptr leaves it
        std::vector<std::string> cart;
    } steps[] = {
        {"PCM-500", nullptr, {"Paracetamol 500 | ₹ 14.50 | 1 | ₹ 14.50"}},
        {"IBU-400", nullptr, {"Paracetamol 500 | ₹ 14.50 | 1 | ₹ 14.50", "Ibuprofen 400 | ₹ 1.10 | 1 | ₹ 1.10"}},
        {"PCM-500", nullptr, {"Paracetamol 500 | ₹ 14.50 | 2 | ₹ 29.00", "Ibuprofen 400 | ₹ 1.10 | 1 | ₹ 1.10"}},
        {"AMX-250", "$",
         {"Paracetamol 500 | $ 14.50 | 2 | $ 29.00", "Ibuprofen 400 | $ 1.10 | 1 | $ 1.10",
          "Amoxicillin 250 | $ 2.25 | 1 | $ 2.25"}},
    };
    for (const Step& step : steps) {
        // Only the store is changed and the view is not told; the next scan has to notice the new
        // currency.
        if (step.currency) store().set_setting("currency", step.currency);
        scan(*view, step.code);
        EXPECT_EQ(rows(), step.cart) << step.code;
    }
    // 29.00 + 1.10 + 2.25 = 32.35.
    EXPECT_EQ(label(*view, "pos_subtotal"), "$ 32.35");
    view->clear_cart();
    EXPECT_EQ(table->rowCount(), 0);
    // Scanned into the emptied cart, the item has to start at quantity 1 in row 0, with nothing
    // remembered from the cleared lines.
    scan(*view, "IBU-400");
    EXPECT_EQ(rows(), std::vector<std::string>{"Ibuprofen 400 | $ 1.10 | 1 | $ 1.10"});
    EXPECT_TRUE(prompts.fake->shown.empty());
}

// The price and total columns are as wide as Qt's own fitting would make
// them, as items come and go and across a theme switch.
TEST_F(PosViewTest, MoneyColumnsFitTheirContents) {
    auto prompts = FakePrompts::install();
    add_meds({{"MRI-1", "Contrast Agent", "500", "12345.50"}});
    auto view = make_view();
    view->show();
    auto* table = child<QTableWidget>(*view, "pos_cart");
    QHeaderView* header = table->horizontalHeader();
    // Computes the width Qt itself would fit: the wider of the heading and the widest cell. The
    // cast is needed because QTableView makes sizeHintForColumn protected while its base class has
    // it public; the call is virtual, so the table's own version still runs. An empty table counts
    // as 0 for the cells.
    const auto fitted = [&](int col) {
        const int cells = table->rowCount() ? static_cast<QAbstractItemView*>(table)->sizeHintForColumn(col) : 0;
        return std::max(header->sectionSizeHint(col), cells);
    };
    const auto check = [&](const char* when) {
        // One pixel of difference is allowed. Column 1 is the unit price and column 3 the line
        // total.
        for (int col : {1, 3}) EXPECT_NEAR(header->sectionSize(col), fitted(col), 1) << when << ", column " << col;
    };
    check("empty cart");
    scan(*view, "IBU-400");
    check("one small item");
    scan(*view, "MRI-1");
    // The second scan raises the line total to 24691.00, wider than the unit price, so the total
    // column has to grow when a line merely changes.
    scan(*view, "MRI-1");
    check("a large total");
    // Makes sure the check above was not met by the heading alone: the cells have to be what sets
    // this width.
    EXPECT_GT(header->sectionSize(3), header->sectionSizeHint(3));
    const int header_height = header->sizeHint().height();
    // A larger font and wider padding change the cell and heading widths without any change to the
    // cart, so the view has to refit on the style change itself.
    qApp->setStyleSheet("QTableWidget { font-size: 20px; } QHeaderView::section { padding: 12px; }");
    check("after a new style");
    EXPECT_GT(header->sizeHint().height(), header_height);  // the header's height follows the style
    // The style sheet belongs to the application, so it is taken back before other tests run; the
    // header has to return to its old height.
    qApp->setStyleSheet(QString());
    EXPECT_EQ(header->sizeHint().height(), header_height);
    view->clear_cart();
    check("cleared");
    EXPECT_TRUE(prompts.fake->shown.empty());
}

TEST_F(PosViewTest, TheWorkedExampleDiscountCapAndPayment) {
    auto prompts = FakePrompts::install();
    auto view = make_view();
    scan(*view, "PCM-500");
    EXPECT_EQ(label(*view, "pos_subtotal"), kRupee + " 14.50");
    // 5 % of 14.50 is 0.725, which rounds up to 0.73 and gives the total of 15.23.
    EXPECT_EQ(label(*view, "pos_tax"), "+ " + kRupee + " 0.73");
    EXPECT_EQ(label(*view, "pos_total"), kRupee + " 15.23");
    EXPECT_EQ(child<QDoubleSpinBox>(*view, "pos_tendered")->value(), 15.23);

    auto* discount = child<QDoubleSpinBox>(*view, "pos_discount");
    discount->setValue(100.0);  // above subtotal + tax: held at the cap
    EXPECT_EQ(discount->value(), 15.23);
    EXPECT_EQ(label(*view, "pos_total"), kRupee + " 0.00");
    // The cap did not stick: a smaller discount is taken as entered, and 15.23 - 5.00 = 10.23.
    discount->setValue(5.0);
    EXPECT_EQ(label(*view, "pos_total"), kRupee + " 10.23");
    child<QDoubleSpinBox>(*view, "pos_tendered")->setValue(20.0);
    EXPECT_EQ(label(*view, "pos_change"), kRupee + " 9.77");
    // 23 cents short of the total, so checkout has to refuse, keep the cart and store no sale.
    child<QDoubleSpinBox>(*view, "pos_tendered")->setValue(10.0);
    view->process_checkout();
    ASSERT_NE(prompts.fake->last(), nullptr);
    EXPECT_EQ(prompts.fake->last()->title, "Insufficient Payment");
    EXPECT_EQ(prompts.fake->last()->text,
              "Amount tendered (" + kRupee + " 10.00) is less than grand total (" + kRupee + " 10.23).");
    EXPECT_EQ(view->cart().size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pos_sales"), 0);
}

TEST_F(PosViewTest, CheckoutStoresTheSaleShowsTheReceiptAndResets) {
    auto prompts = FakePrompts::install();
    QTemporaryDir dir;
    // Sends printing to a PDF file that the test can read back. The directory is declared first,
    // so it is still there when the guard is destroyed.
    PrintingGuard printing(std::make_unique<PdfPrinting>(dir.filePath("sale.pdf")));
    // The callback runs for each receipt that opens and prints it, which stands in for the cashier
    // pressing print.
    ReceiptCapture receipts([](ReceiptDialog& d) { d.handle_print(); });
    // Set before the view is built, so the rate box has to start from it.
    store().set_setting("tax_rate", 12.0);
    auto view = make_view();
    EXPECT_EQ(child<QDoubleSpinBox>(*view, "pos_tax_rate")->value(), 12.0);
    scan(*view, "PCM-500");
    scan(*view, "PCM-500");
    scan(*view, "AMX-250");
    child<QDoubleSpinBox>(*view, "pos_tendered")->setValue(50.0);
    QTest::mouseClick(child<QPushButton>(*view, "btn_checkout"), Qt::LeftButton);

    // 2 x 14.50 + 2.25 = 31.25; 12 % = 3.75; total 35.00; change 15.00
    EXPECT_EQ(count("SELECT COUNT(*) FROM pos_sales"), 1);
    // Comparing the amounts as one JSON array checks all six columns at once, including the 0.0
    // discount.
    EXPECT_EQ(text("SELECT json_array(subtotal, tax, discount, total, tendered, change_amount) FROM pos_sales"),
              "[31.25,3.75,0.0,35.0,50.0,15.0]");
    // No customer was chosen and no payment method set, so these are the defaults for a walk-in
    // sale.
    EXPECT_EQ(text("SELECT cashier_name || '|' || patient_name || '|' || payment_method FROM pos_sales"),
              "Nina Das|Walk-in OTC Customer|Cash");
    EXPECT_EQ(text("SELECT invoice_id FROM pos_sales"), "POS-00001");
    const std::string sale_id = text("SELECT id FROM pos_sales");
    const Json items = Json::parse(text("SELECT items_json FROM pos_sales"));
    ASSERT_EQ(items.size(), 2u);
    // The expected keys are not in alphabetical order, so this also requires the stored JSON to
    // keep the order in which they were written.
    std::vector<std::string> keys;
    for (auto it = items[0].begin(); it != items[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"med_id", "code", "name", "price", "stock", "qty", "lots"}));
    EXPECT_EQ(items[0]["qty"], 2);
    EXPECT_EQ(items[0]["price"], 14.5);
    // One number for the sale everywhere: the billing list shows it under the receipt's number.
    EXPECT_EQ(text("SELECT id || '|' || status || '|' || total_amount || '|' || items_json FROM invoices"),
              "POS-00001|Paid|35.0|" + text("SELECT items_json FROM pos_sales"));
    // The queued record points to the sale by its internal id, not by the receipt number.
    EXPECT_EQ(text("SELECT entity || '/' || entity_id FROM sync_outbox WHERE entity = 'pos_sale'"),
              "pos_sale/" + sale_id);
    // 40 - 2 = 38 here and 3 - 1 = 2 below.
    EXPECT_EQ(count("SELECT stock FROM medications WHERE code = 'PCM-500'"), 38);
    EXPECT_EQ(count("SELECT stock FROM medications WHERE code = 'AMX-250'"), 2);

    ASSERT_EQ(receipts.shown.size(), 1u);
    EXPECT_EQ(receipts.shown[0].title, "Official POS Receipt - POS-00001");
    EXPECT_TRUE(receipts.shown[0].text.contains("Receipt No: POS-00001"));
    EXPECT_TRUE(receipts.shown[0].text.contains("Tax (12%):"));
    EXPECT_TRUE(receipts.shown[0].text.contains("Cashier: Nina Das"));
    EXPECT_TRUE(pdf_text(dir.filePath("sale.pdf")).contains(QString::fromUtf8("\u20b9 35.00")));
    // Printing ran inside the checkout through the capture callback, so its confirmation is the
    // newest box.
    EXPECT_EQ(prompts.fake->last()->title, "Printed");

    EXPECT_TRUE(view->cart().empty());
    // After the sale the counter is ready for the next customer: the tendered amount is back to 0
    // while the rate stays at the setting's 12.
    EXPECT_EQ(child<QDoubleSpinBox>(*view, "pos_tendered")->value(), 0.0);
    EXPECT_EQ(child<QDoubleSpinBox>(*view, "pos_tax_rate")->value(), 12.0);
    EXPECT_EQ(label(*view, "pos_total"), kRupee + " 0.00");

    // The sale can be reopened from the recent sales.
    RecentSalesDialog recent(store());
    ASSERT_EQ(recent.table()->rowCount(), 1);
    EXPECT_EQ(recent.table()->item(0, 0)->text(), "POS-00001");
    // The cart is empty by now, so the receipt has to be rebuilt from the stored sale. The 29.00
    // checked below is its line of 2 x 14.50.
    recent.open_receipt(0);
    ASSERT_EQ(receipts.shown.size(), 2u);
    EXPECT_EQ(receipts.shown[1].title, "Official POS Receipt - POS-00001");
    EXPECT_TRUE(receipts.shown[1].text.contains("Paracetamol 500"));
    EXPECT_TRUE(receipts.shown[1].text.contains(QString::fromUtf8("\u20b9 29.00")));
}

TEST_F(PosViewTest, StockSoldElsewhereRefusesTheWholeSaleAndKeepsTheCart) {
    auto prompts = FakePrompts::install();
    ReceiptCapture receipts;
    auto view = make_view();
    scan(*view, "PCM-500");
    // Takes all three units in stock, which is allowed at this point.
    for (int i = 0; i < 3; ++i) scan(*view, "AMX-250");
    // Between adding and checkout the pharmacy dispenses two of the three.
    const std::string amx = text("SELECT id FROM medications WHERE code = 'AMX-250'");
    // Sells through the store directly, so the view still believes that three are available. One
    // is left for a cart that holds three.
    ASSERT_TRUE(store().dispense_medication(amx, 2).ok);
    view->process_checkout();
    ASSERT_NE(prompts.fake->last(), nullptr);
    EXPECT_EQ(prompts.fake->last()->kind, "warning");
    EXPECT_EQ(prompts.fake->last()->text, "Insufficient stock for Amoxicillin 250: 1 sellable.");
    EXPECT_TRUE(receipts.shown.empty());
    // Counts cannot be negative, so a sum of 0 means neither table received a row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pos_sales") + count("SELECT COUNT(*) FROM invoices"), 0);
    // Paracetamol had enough stock and comes first in the cart, so an unchanged 40 shows that no
    // line was sold on its own.
    EXPECT_EQ(count("SELECT stock FROM medications WHERE code = 'PCM-500'"), 40);
    EXPECT_EQ(view->cart().size(), 2u);
}

TEST_F(PosViewTest, StockLimitAndOutOfStockBoxes) {
    auto prompts = FakePrompts::install();
    auto view = make_view();
    // The order matters because the cart carries over: three scans fill it with the whole stock of
    // Amoxicillin and the fourth hits the limit. A null title means that no box may appear.
    struct Case { const char* code; const char* title; const char* text; } cases[] = {
        {"ORS-1", "Out of Stock", "'ORS Sachet' (ORS-1) is currently OUT OF STOCK and cannot be added to the cart."},
        {"AMX-250", nullptr, nullptr},
        {"AMX-250", nullptr, nullptr},
        {"AMX-250", nullptr, nullptr},
        {"AMX-250", "Stock Limit Reached",
         "Cannot add more 'Amoxicillin 250'. Maximum available stock (3 units) is already in the cart."},
    };
    for (const Case& c : cases) {
        // Emptied for each scan, so the count below covers that scan alone.
        prompts.fake->shown.clear();
        scan(*view, c.code);
        if (!c.title) {
            EXPECT_TRUE(prompts.fake->shown.empty()) << c.code;
            continue;
        }
        ASSERT_EQ(prompts.fake->shown.size(), 1u) << c.code;
        EXPECT_EQ(prompts.fake->last()->title, c.title);
        EXPECT_EQ(prompts.fake->last()->text, c.text);
    }
    ASSERT_EQ(view->cart().size(), 1u);
    // The quantity box holds the item within its stock, and typed digits change the line.
    auto* cart = child<QTableWidget>(*view, "pos_cart");
    cart->setCurrentCell(0, 2);
    // The quantity box exists only while the cell is being edited, so it has to be opened before
    // it can be looked up.
    cart->edit(cart->currentIndex());
    auto* spin = child<QSpinBox>(*view, "qty_spin_0");
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->maximum(), 3);
    EXPECT_EQ(spin->value(), 3);
    spin->setValue(2);
    // The cart follows the box at once, without the edit being finished, and the line total
    // becomes 2 x 2.25 = 4.50.
    EXPECT_EQ(view->cart()[0].qty, 2);
    EXPECT_EQ(cart->item(0, 3)->text(), QString::fromUtf8("\u20b9 4.50"));
    spin->setValue(3);
    // The plus and minus actions work on the selected row, so a row has to be selected before each
    // call.
    child<QTableWidget>(*view, "pos_cart")->selectRow(0);
    view->adjust_cart_qty(+1);
    EXPECT_EQ(prompts.fake->last()->text, "Cannot exceed available stock of 3 units for 'Amoxicillin 250'.");
    // Goes from 3 to 2 to 1, and the last step removes the line instead of leaving it at 0.
    for (int i = 0; i < 3; ++i) {
        child<QTableWidget>(*view, "pos_cart")->selectRow(0);
        view->adjust_cart_qty(-1);
    }
    EXPECT_TRUE(view->cart().empty());
    EXPECT_EQ(child<QTableWidget>(*view, "pos_cart")->rowCount(), 0);
}

TEST_F(PosViewTest, TypedNamesNarrowTheCatalogueAndEnterAddsTheFirstRow) {
    auto prompts = FakePrompts::install();
    auto view = make_view();
    auto* catalog = child<QTableWidget>(*view, "pos_catalog");
    EXPECT_EQ(catalog->rowCount(), 4);
    // Not a complete code, so it is treated as a search: Enter applies the filter right away and
    // adds the top row that remains.
    scan(*view, "ibu");
    ASSERT_EQ(view->cart().size(), 1u);
    EXPECT_EQ(view->cart()[0].name, "Ibuprofen 400");
    EXPECT_EQ(child<QLineEdit>(*view, "pos_search")->text(), "ibu");  // a name search stays
    EXPECT_EQ(catalog->rowCount(), 1);
}

// The rate on the box is the setting's for every new cart; only an
// administrator may change it at the counter, and the sale charges that rate.
TEST_F(PosViewTest, TheTaxRateFollowsTheSettingAndOnlyAnAdministratorChangesIt) {
    auto prompts = FakePrompts::install();
    ReceiptCapture receipts;
    auto view = make_view();
    auto* rate = child<QDoubleSpinBox>(*view, "pos_tax_rate");
    EXPECT_TRUE(rate->isReadOnly());
    // No rate has been stored yet, so this is the default.
    EXPECT_EQ(rate->value(), 5.0);
    store().set_setting("tax_rate", 4.1);
    scan(*view, "PCM-500");  // a new cart reads the setting
    EXPECT_EQ(rate->value(), 4.1);
    EXPECT_EQ(label(*view, "pos_tax"), "+ " + kRupee + " 0.59");  // 14.50 x 4.1 % = 0.5945
    // Nothing was typed as tendered, so the prefilled total covers the sale and checkout goes
    // through.
    view->process_checkout();
    EXPECT_EQ(text("SELECT tax FROM pos_sales"), "0.59");

    sign_in("ADMIN");
    // The view is given its cashier again after the new sign-in, before the box is expected to
    // open for editing.
    view->set_cashier_name("Nina Das");
    EXPECT_FALSE(rate->isReadOnly());
    scan(*view, "PCM-500");
    // Has to come after the scan, because the first item of a new cart resets the rate to the
    // setting. 14.50 + 1.45 = 15.95.
    rate->setValue(10.0);  // this sale only
    EXPECT_EQ(label(*view, "pos_total"), kRupee + " 15.95");
    view->process_checkout();
    // Two sales exist by now; the highest rowid is the one just made.
    EXPECT_EQ(text("SELECT total FROM pos_sales ORDER BY rowid DESC LIMIT 1"), "15.95");
    scan(*view, "PCM-500");
    EXPECT_EQ(rate->value(), 4.1);  // the next cart starts from the setting again
    EXPECT_EQ(count("SELECT COUNT(*) FROM pos_sales"), 2);
    // A failed checkout would show a critical box, so this rules out that a changed rate was
    // refused on the way.
    for (const auto& shown : prompts.fake->shown) EXPECT_NE(shown.kind, "critical") << shown.text.toStdString();
}

// Tendered is filled in with the total until the cashier types what was
// handed over; what they typed is never raised or lowered behind their back.
TEST_F(PosViewTest, TenderedIsTheCashiersOnceTyped) {
    auto prompts = FakePrompts::install();
    auto view = make_view();
    auto* tendered = child<QDoubleSpinBox>(*view, "pos_tendered");
    // Any total the checkout accepts can be tendered.
    EXPECT_GE(to_cents(tendered->maximum()), kMaxSaleAmount);
    scan(*view, "PCM-500");
    EXPECT_EQ(tendered->value(), 15.23);
    scan(*view, "AMX-250");  // not typed yet: it follows the total
    // 16.75 plus 0.84 tax is 17.59; the view's own filling in does not count as typing.
    EXPECT_EQ(tendered->value(), 17.59);
    tendered->setValue(20.0);  // the customer hands over 20
    scan(*view, "PCM-500");    // 32.81: the 20 stays, and is short
    EXPECT_EQ(tendered->value(), 20.0);
    // When the payment is short, the change reads 0.00 and not a negative amount.
    EXPECT_EQ(label(*view, "pos_change"), kRupee + " 0.00");
    view->process_checkout();
    EXPECT_EQ(prompts.fake->last()->title, "Insufficient Payment");
    child<QTableWidget>(*view, "pos_cart")->selectRow(0);
    // Removes the whole Paracetamol line with both units, leaving 2.25 + 0.11 = 2.36, so the
    // change is 17.64.
    view->remove_cart_item();  // 2.36: the 20 stays, and the change is what it is
    EXPECT_EQ(tendered->value(), 20.0);
    EXPECT_EQ(label(*view, "pos_change"), kRupee + " 17.64");
    // Clearing the cart also forgets that an amount was typed, or the next customer would start
    // with the 20.
    view->clear_cart();
    scan(*view, "AMX-250");  // a new cart is filled in again
    EXPECT_EQ(tendered->value(), 2.36);
}

// The checkout prices the sale again from the file: a price changed since the
// item joined the cart is not charged silently, and nothing is sold.
TEST_F(PosViewTest, APriceChangedSinceAddingIsRefusedNotCharged) {
    auto prompts = FakePrompts::install();
    ReceiptCapture receipts;
    auto view = make_view();
    scan(*view, "PCM-500");
    // Changes the price behind the view, whose cart still holds the line at 14.50.
    exec("UPDATE medications SET price = 16.0 WHERE code = 'PCM-500'");
    view->process_checkout();
    ASSERT_NE(prompts.fake->last(), nullptr);
    EXPECT_EQ(prompts.fake->last()->kind, "critical");
    EXPECT_EQ(prompts.fake->last()->title, "Checkout Failed");
    // The amounts are those of the new price: 16.00 plus 5 % is 16.80.
    EXPECT_EQ(prompts.fake->last()->text, "Subtotal does not match: the sale comes to 16.80, subtotal 16.00.");
    EXPECT_TRUE(receipts.shown.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM pos_sales"), 0);
    EXPECT_EQ(view->cart().size(), 1u);
}

TEST_F(PosViewTest, AThemeChangeRecoloursTheStockCells) {
    // The shell never reloads the counter, so the catalogue follows the theme itself.
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(DARK_THEME);  // the application always runs with one of the sheets
    auto view = make_view();
    view->show();
    auto* catalog = child<QTableWidget>(*view, "pos_catalog");
    const std::map<QString, const char*> states = {
        {"PCM-500", "Adequate"}, {"AMX-250", "Low Stock"}, {"IBU-400", "Adequate"}, {"ORS-1", "Out of Stock"}};
    // The first pass turns the dark sheet light and the others switch again, so each pass is a
    // real change in one direction or the other.
    for (const bool dark : {false, true, false}) {
        // Set before the sheet, so the view already reads the new value when the style change
        // reaches it.
        view->setProperty("is_dark", dark);
        qApp->setStyleSheet(dark ? DARK_THEME : LIGHT_THEME);
        ASSERT_EQ(catalog->rowCount(), 4);
        for (int row = 0; row < catalog->rowCount(); ++row) {
            // The code is read from the row, so the check does not depend on the order of the
            // catalogue.
            const QString code = catalog->item(row, 0)->text();
            EXPECT_EQ(catalog->item(row, 3)->foreground().color(), QColor(get_status_colors(states.at(code), dark)))
                << dark << " " << code.toStdString();
        }
    }
    // The style sheet is shared by the whole application, so the earlier one is put back for the
    // tests that follow.
    qApp->setStyleSheet(before);
}

// Where the catalogue and the cart cannot both show whole side by side, the
// catalogue goes above the cart, and back beside it once there is room.
TEST_F(PosViewTest, TheCatalogueGoesAboveTheCartWhereBothCannotShowWholeBeside) {
    auto view = make_view();
    view->show();
    auto* split = child<QSplitter>(*view, "pos_split");
    auto* catalog = child<QTableWidget>(*view, "pos_catalog");
    auto* customer = child<QWidget>(*view, "pos_customer");
    // Wide, narrow and wide again: the last case shows that the stacked layout is undone once
    // there is room.
    struct Case { int width; bool beside; } cases[] = {{1500, true}, {640, false}, {1500, true}};
    for (const auto& c : cases) {
        view->resize(c.width, 900);
        // Lets the pending resize and layout events run; before that, the positions could still be
        // the old ones.
        QApplication::processEvents();
        // The two widgets sit in different parents, so both corners are mapped to the view before
        // they are compared. The customer field marks where the cart side begins.
        const QPoint shelf = catalog->mapTo(view.get(), QPoint());
        const QPoint cart = customer->mapTo(view.get(), QPoint());
        EXPECT_EQ(split->orientation(), c.beside ? Qt::Horizontal : Qt::Vertical) << c.width;
        if (c.beside)
            EXPECT_LT(shelf.x() + catalog->width(), cart.x()) << c.width;
        else
            EXPECT_LT(shelf.y() + catalog->height(), cart.y()) << c.width;
    }
}
