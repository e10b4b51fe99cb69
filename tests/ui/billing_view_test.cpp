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
#include "ui/views/billing_view.h"

using namespace medivane;
using namespace medivane::testing;

namespace {

class BillingViewTest : public TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        auto r = store().add_patient(::medivane::testing::patient_record({{"name", "Asha Rao"}, {"mrn", "MRN-2026-0001"}}));
        ASSERT_TRUE(r.ok);
        patient_id = r.text;
    }
    template <class T>
    static T* child(QWidget& w, const char* name) {
        T* c = w.findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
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
    struct Case { const char* what; double paid; const char* status; double stored_paid; } cases[] = {
        {"left as filled in", -1, "Paid", 3.30},
        {"lowered", 1.0, "Pending", 1.0},
        {"zero", 0.0, "Unpaid", 0.0},
        {"above the total", 99.0, "Paid", 3.30},
    };
    for (const Case& c : cases) {
        CreateInvoiceDialog dialog(store());
        EXPECT_EQ(child<QDoubleSpinBox>(dialog, "invoice_paid")->prefix(), kRupee + " ");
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
        const Row inv = store().get_invoices().at(0);
        EXPECT_EQ(inv.text("status"), c.status) << c.what;
        EXPECT_EQ(inv.real("paid_amount"), c.stored_paid) << c.what;
        EXPECT_EQ(inv.real("total_amount"), 3.30) << c.what;
        EXPECT_EQ(inv.text("patient_id"), patient_id);
        EXPECT_EQ(inv.text("items_json"), "[{\"item\": \"Lab Panel\", \"cost\": 1.1}, {\"item\": \"ICU Stay\", \"cost\": 2.2}]");
        prompts.fake->shown.clear();
    }
}

TEST_F(BillingViewTest, MarkPaidSettlesAndTheReceiptShowsTheInvoice) {
    auto prompts = FakePrompts::install();
    ReceiptCapture receipts;
    store().add_invoice({{"patient_id", patient_id}, {"patient_name", "<b>A&B</b>"}, {"mrn", "MRN-2026-0001"},
                         {"total_amount", 1250.0}, {"paid_amount", 250.0}, {"status", "Pending"},
                         {"payment_method", "Cash"}, {"items", Json::array({{{"item", "ICU Stay"}, {"cost", 1250.0}}})}});
    BillingView view(store());
    auto* table = child<QTableWidget>(view, "billing_table");
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 4)->text(), kRupee + " 1,250.00");
    EXPECT_EQ(table->item(0, 6)->text(), "Pending");
    EXPECT_EQ(child<QLabel>(view, "billing_summary")->text(),
              QString::fromUtf8("\U0001F4B0 Total Hospital Receipts: \u20b9 250.00"));
    QTest::mouseClick(table->cellWidget(0, 7)->findChild<QPushButton*>("btn_mark_paid"), Qt::LeftButton);
    EXPECT_EQ(prompts.fake->last()->title, "Payment Settled");
    const QString id = QString::fromStdString(store().get_invoices().at(0).text("id"));
    EXPECT_EQ(prompts.fake->last()->text, "Invoice " + id + " marked as fully paid.");
    EXPECT_EQ(table->item(0, 6)->text(), "Paid");
    EXPECT_EQ(child<QLabel>(view, "billing_summary")->text(),
              QString::fromUtf8("\U0001F4B0 Total Hospital Receipts: \u20b9 1,250.00"));
    auto* receipt = table->cellWidget(0, 7)->findChild<QPushButton*>("btn_receipt");
    ASSERT_NE(receipt, nullptr);
    EXPECT_EQ(receipt->text(), QString::fromUtf8("Receipt \u2713"));
    QTest::mouseClick(receipt, Qt::LeftButton);
    ASSERT_EQ(receipts.shown.size(), 1u);
    EXPECT_EQ(receipts.shown[0].title, "Receipt - " + id + " (Sarovan Hospital)");
    EXPECT_TRUE(receipts.shown[0].text.contains("Patient: <b>A&B</b>"));
    EXPECT_TRUE(receipts.shown[0].text.contains("Status: PAID"));
    EXPECT_TRUE(receipts.shown[0].text.contains(QString::fromUtf8("Amount Settled: \u20b9 1,250.00")));
}

TEST_F(BillingViewTest, PagesComeFromTheStoreAndTheSummaryCountsEveryPage) {
    {
        clock::FixedClock fixed(kFixedMs);
        for (int i = 0; i < 11; ++i) {
            store().add_invoice({{"patient_id", patient_id}, {"patient_name", "P" + std::to_string(i)},
                                 {"total_amount", 100.0}, {"paid_amount", i % 2 ? 100.0 : 10.10}, {"status", "Paid"},
                                 {"items", Json::array()}});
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
    for (QPushButton* b : view.findChild<PaginationWidget*>()->findChildren<QPushButton*>())
        if (b->toolTip() == "Next Page") QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 2)->text(), "P0");
}

TEST_F(BillingViewTest, TheViewIssuesThroughItsDialogAndRefreshes) {
    auto prompts = FakePrompts::install();
    BillingView view(store());
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<CreateInvoiceDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        charge(*d, "Consultation", 500.0);
        charge(*d, "X-Ray", 750.0);
        d->save_invoice();
    });
    view.open_create_invoice();
    auto* table = child<QTableWidget>(view, "billing_table");
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 4)->text(), kRupee + " 1,250.00");
    EXPECT_EQ(table->item(0, 6)->text(), "Paid");
}
