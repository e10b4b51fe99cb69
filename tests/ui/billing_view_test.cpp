/*
 * Exercises the invoice dialog and the billing list on a temporary store: issuing, marking as
 * paid, receipts, the receipts total and paging. Charges typed into the dialog add up to a total,
 * and the paid amount entered against it decides the stored status. The view is then checked
 * against what the store holds, including after a change made behind its back. Prompts and
 * receipts are captured by fakes, so a test can read their text and choose the answers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "support/fake_prompts.h"
#include "support/records.h"
#include "support/receipt_capture.h"
#include "support/temp_store.h"
#include "ui/components/pagination.h"
#include "ui/components/picker.h"
#include "ui/views/billing_view.h"

using namespace medivane;
using namespace medivane::testing;

namespace {

class BillingViewTest : public TempStore {
protected:
    // The base class goes first because the lines after it use store(). The one patient added here
    // is the one the invoice dialogs pick at index 0.
    void SetUp() override {
        TempStore::SetUp();
        auto r = store().add_patient(::medivane::testing::patient_record({{"name", "Asha Rao"}, {"mrn", "MRN-2026-0001"}}));
        ASSERT_TRUE(r.ok);
        patient_id = r.text;
    }
    // Reports the missing name before returning, since callers use the pointer straight away and a
    // null one would otherwise crash without a hint.
    template <class T>
    static T* child(QWidget& w, const char* name) {
        T* c = w.findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // The cost is set first because pressing Return in the description field adds the charge with
    // whatever both fields hold at that moment.
    static void charge(CreateInvoiceDialog& d, const QString& text, double cost) {
        auto* field = child<QLineEdit>(d, "charge_description");
        child<QDoubleSpinBox>(d, "charge_cost")->setValue(cost);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);  // adds the charge, does not issue
    }
    std::string patient_id;
};

const QString kRupee = QString::fromUtf8("\u20b9");

}  // namespace

TEST_F(BillingViewTest, IssuedInvoicesTakeTheirStatusFromThePaidAmount) {
    auto prompts = FakePrompts::install();
    // A paid value of -1 means the box is left as the dialog filled it. The total is 1.10 + 2.20 =
    // 3.30, so 1.00 gives Pending, 0 gives Unpaid, and 99.00 is stored as 3.30 and counts as Paid.
    struct Case { const char* what; double paid; const char* status; double stored_paid; } cases[] = {
        {"left as filled in", -1, "Paid", 3.30},
        {"lowered", 1.0, "Pending", 1.0},
        {"zero", 0.0, "Unpaid", 0.0},
        {"above the total", 99.0, "Paid", 3.30},
    };
    for (const Case& c : cases) {
        CreateInvoiceDialog dialog(store());
        child<Picker>(dialog, "invoice_patient")->setCurrentIndex(0);
        EXPECT_EQ(child<QDoubleSpinBox>(dialog, "invoice_paid")->prefix(), kRupee + " ");
        // Saving without charges must only warn: the same dialog is used for the rest of the case.
        dialog.save_invoice();
        EXPECT_EQ(prompts.fake->last()->title, "No Items");
        EXPECT_EQ(prompts.fake->last()->text, "Please add at least one line item charge.");
        charge(dialog, "   ", 5.0);  // blanks only: not added
        charge(dialog, "Lab Panel", 1.10);
        charge(dialog, " ICU Stay ", 2.20);
        ASSERT_EQ(dialog.items().size(), 2u) << c.what;
        EXPECT_EQ(child<QLabel>(dialog, "invoice_total")->text(), "Total: " + kRupee + " 3.30");
        EXPECT_EQ(child<QDoubleSpinBox>(dialog, "invoice_paid")->value(), 3.30);
        if (c.paid >= 0) child<QDoubleSpinBox>(dialog, "invoice_paid")->setValue(c.paid);
        QTest::mouseClick(child<QPushButton>(dialog, "btn_issue_invoice"), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.what;
        // The cases share one store and each adds an invoice, so index 0 has to be the newest.
        const Row inv = store().get_invoices().at(0);
        EXPECT_EQ(inv.text("status"), c.status) << c.what;
        EXPECT_EQ(inv.real("paid_amount"), c.stored_paid) << c.what;
        // EXPECT_EQ compares doubles exactly. Adding 1.10 and 2.20 as doubles gives
        // 3.3000000000000003, so a total that was not brought back to two decimals would fail
        // here.
        EXPECT_EQ(inv.real("total_amount"), 3.30) << c.what;
        EXPECT_EQ(inv.text("patient_id"), patient_id);
        // The description is stored without the blanks around it, and the charge made of blanks
        // has left no entry.
        EXPECT_EQ(inv.text("items_json"), "[{\"item\": \"Lab Panel\", \"cost\": 1.1}, {\"item\": \"ICU Stay\", \"cost\": 2.2}]");
        // Emptied so that last() in the next case cannot return a prompt from this one.
        prompts.fake->shown.clear();
    }
}

// A charge added after the user typed what is paid now keeps that amount; an
// untouched box follows the total.
TEST_F(BillingViewTest, APaidAmountTypedBeforeTheLastChargeIsKept) {
    auto prompts = FakePrompts::install();
    CreateInvoiceDialog dialog(store());
    child<Picker>(dialog, "invoice_patient")->setCurrentIndex(0);
    auto* paid = child<QDoubleSpinBox>(dialog, "invoice_paid");
    charge(dialog, "Lab Panel", 1.10);
    EXPECT_EQ(paid->value(), 1.10);
    // Selecting first makes the typed 0.5 replace the 1.10 filled in by the dialog. Real key
    // presses are used because the box has to see a user's edit.
    paid->selectAll();
    QTest::keyClicks(paid, "0.5");
    EXPECT_EQ(paid->value(), 0.50);
    charge(dialog, "ICU Stay", 2.20);
    EXPECT_EQ(child<QLabel>(dialog, "invoice_total")->text(), "Total: " + kRupee + " 3.30");
    EXPECT_EQ(paid->value(), 0.50);
    QTest::mouseClick(child<QPushButton>(dialog, "btn_issue_invoice"), Qt::LeftButton);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const Row inv = store().get_invoices().at(0);
    EXPECT_EQ(inv.real("paid_amount"), 0.50);
    // 0.50 lies between nothing and the total of 3.30, so the invoice is partly paid.
    EXPECT_EQ(inv.text("status"), "Pending");
}

TEST_F(BillingViewTest, AnInvoiceSettledElsewhereMeanwhileIsNotSettledTwice) {
    auto prompts = FakePrompts::install();
    ASSERT_TRUE(store().add_invoice(invoice_record(patient_id, 40.0, 0.0)).ok);
    // Built while the invoice is still unpaid, so its row keeps a Mark Paid button after the store
    // has changed.
    BillingView view(store());
    auto* table = child<QTableWidget>(view, "billing_table");
    ASSERT_TRUE(store().mark_invoice_paid(store().get_invoices().at(0).text("id")).ok);  // another desk
    // Taken after the other desk's payment, so the equal count at the end shows that the failed
    // attempt queued nothing more.
    const std::int64_t outbox = outbox_rows();
    QTest::mouseClick(table->cellWidget(0, 7)->findChild<QPushButton*>("btn_mark_paid"), Qt::LeftButton);
    EXPECT_EQ(prompts.fake->last()->kind, "critical");
    EXPECT_EQ(prompts.fake->last()->title, "Payment Failed");
    EXPECT_EQ(table->item(0, 6)->text(), "Paid");  // the list shows what is stored
    EXPECT_EQ(outbox_rows(), outbox);
}

TEST_F(BillingViewTest, MarkPaidSettlesAndTheReceiptShowsTheInvoice) {
    auto prompts = FakePrompts::install();
    ReceiptCapture receipts;
    const std::string markup = store().add_patient(patient_record({{"name", "<b>A&B</b>"}, {"mrn", "MRN-2026-0002"}})).text;
    InvoiceRecord pending = invoice_record(markup, 1250.0, 250.0);
    // Item costs are in hundredths here, while invoice_record() takes whole units: 125000 is the
    // same amount as the 1250.0 above.
    pending.items = {{"ICU Stay", 125000}};
    ASSERT_TRUE(store().add_invoice(pending).ok);
    BillingView view(store());
    auto* table = child<QTableWidget>(view, "billing_table");
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 4)->text(), kRupee + " 1,250.00");
    EXPECT_EQ(table->item(0, 6)->text(), "Pending");
    // The summary adds up what was paid, so it shows 250.00 and not the invoice total of 1,250.00.
    EXPECT_EQ(child<QLabel>(view, "billing_summary")->text(),
              QString::fromUtf8("\U0001F4B0 Total Hospital Receipts: \u20b9 250.00"));
    const QString id = QString::fromStdString(store().get_invoices().at(0).text("id"));
    // Settling asks first; "No" leaves the invoice as it was.
    prompts.fake->questions = {false};
    QTest::mouseClick(table->cellWidget(0, 7)->findChild<QPushButton*>("btn_mark_paid"), Qt::LeftButton);
    ASSERT_EQ(prompts.fake->shown.size(), 1u);
    EXPECT_EQ(prompts.fake->last()->kind, "question");
    EXPECT_EQ(prompts.fake->last()->title, "Confirm Payment");
    EXPECT_EQ(prompts.fake->last()->text, "Mark invoice " + id + " as fully paid (" + kRupee + " 1,250.00)?");
    EXPECT_EQ(table->item(0, 6)->text(), "Pending");
    EXPECT_EQ(store().get_invoices().at(0).text("status"), "Pending");
    // The single No has been used up, and this press is answered Yes. It adds the question and the
    // closing message, which takes the prompts shown from one to three.
    QTest::mouseClick(table->cellWidget(0, 7)->findChild<QPushButton*>("btn_mark_paid"), Qt::LeftButton);
    ASSERT_EQ(prompts.fake->shown.size(), 3u);
    EXPECT_EQ(prompts.fake->shown[1].kind, "question");
    EXPECT_EQ(prompts.fake->last()->title, "Payment Settled");
    EXPECT_EQ(prompts.fake->last()->text, "Invoice " + id + " marked as fully paid.");
    EXPECT_EQ(table->item(0, 6)->text(), "Paid");
    // Settling raises the paid amount to the full total, so the summary grows from 250.00 to
    // 1,250.00.
    EXPECT_EQ(child<QLabel>(view, "billing_summary")->text(),
              QString::fromUtf8("\U0001F4B0 Total Hospital Receipts: \u20b9 1,250.00"));
    // Looked up after settling, because the buttons in column 7 depend on the invoice's status.
    auto* receipt = table->cellWidget(0, 7)->findChild<QPushButton*>("btn_receipt");
    ASSERT_NE(receipt, nullptr);
    EXPECT_EQ(receipt->text(), QString::fromUtf8("Receipt \u2713"));
    QTest::mouseClick(receipt, Qt::LeftButton);
    ASSERT_EQ(receipts.shown.size(), 1u);
    EXPECT_EQ(receipts.shown[0].title, "Receipt - " + id + " (Sarovan Hospital)");
    // The receipt text must carry the name as typed, with its tags and ampersand neither
    // interpreted nor escaped.
    EXPECT_TRUE(receipts.shown[0].text.contains("Patient: <b>A&B</b>"));
    EXPECT_TRUE(receipts.shown[0].text.contains("Status: PAID"));
    EXPECT_TRUE(receipts.shown[0].text.contains(QString::fromUtf8("Amount Settled: \u20b9 1,250.00")));
}

TEST_F(BillingViewTest, PagesComeFromTheStoreAndTheSummaryCountsEveryPage) {
    {
        // The fixed clock moves on by 86400000 ms, one day, after each invoice, so the
        // newest-first order is certain: P10 is first and P0 last.
        clock::FixedClock fixed(kFixedMs);
        for (int i = 0; i < 11; ++i) {
            const std::string p = store().add_patient(patient_record({{"name", "P" + std::to_string(i)}})).text;
            // Even values of i, from 0 to 10, give six invoices with 10.10 paid, and odd ones give
            // five with 100.00.
            ASSERT_TRUE(store().add_invoice(invoice_record(p, 100.0, i % 2 ? 100.0 : 10.10, "Paid")).ok);
            fixed.advance(86400000);
        }
    }
    BillingView view(store());
    auto* table = child<QTableWidget>(view, "billing_table");
    EXPECT_EQ(table->rowCount(), 10);
    EXPECT_EQ(table->item(0, 2)->text(), "P10");  // newest first
    // 5 x 100.00 + 6 x 10.10
    EXPECT_EQ(child<QLabel>(view, "billing_summary")->text(),
              QString::fromUtf8("\U0001F4B0 Total Hospital Receipts: \u20b9 560.60"));
    // Eleven invoices at ten to a page leave only the oldest on the second page. The summary
    // checked above already included it.
    for (QPushButton* b : view.findChild<PaginationWidget*>()->findChildren<QPushButton*>())
        if (b->toolTip() == "Next Page") QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 2)->text(), "P0");
}

TEST_F(BillingViewTest, TheViewIssuesThroughItsDialogAndRefreshes) {
    auto prompts = FakePrompts::install();
    BillingView view(store());
    // open_create_invoice() blocks while its modal dialog is open. The timer is therefore set
    // beforehand, and it fires inside the dialog's own event loop, where the dialog is the active
    // modal widget.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<CreateInvoiceDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        child<Picker>(*d, "invoice_patient")->setCurrentIndex(0);
        charge(*d, "Consultation", 500.0);
        charge(*d, "X-Ray", 750.0);
        // A successful save accepts the dialog, which ends the modal loop and lets
        // open_create_invoice() return.
        d->save_invoice();
    });
    view.open_create_invoice();
    auto* table = child<QTableWidget>(view, "billing_table");
    ASSERT_EQ(table->rowCount(), 1);
    // 500.00 + 750.00 = 1,250.00. The paid box was not touched, so it followed the total and the
    // invoice is Paid. No refresh is called here, so the view must have reloaded itself.
    EXPECT_EQ(table->item(0, 4)->text(), kRupee + " 1,250.00");
    EXPECT_EQ(table->item(0, 6)->text(), "Paid");
}
