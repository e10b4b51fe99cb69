#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "support/fake_prompts.h"
#include "support/receipt_capture.h"
#include "ui/components/receipt_dialog.h"

using namespace medivane;
using namespace medivane::testing;

namespace {

QString plain(const std::string& html) {
    QTextDocument doc;
    doc.setHtml(QString::fromStdString(html));
    return doc.toPlainText();
}

Json sale_receipt() {
    return Json{{"hospital_name", "Lakeside & Co"},
                {"currency", "\u20b9"},
                {"invoice_id", "pos-1790847000000"},
                {"timestamp", "2026-10-01 09:30:00"},
                {"cashier_name", "Nina"},
                {"patient_name", "<b>A&B</b>"},
                {"payment_method", "Cash"},
                {"items", Json::array({{{"name", "Paracetamol"}, {"price", 1234.5}, {"qty", 2}},
                                       {{"name", "Odd row"}, {"price", "abc"}, {"qty", "x"}}})},
                {"subtotal", 2469.0},
                {"tax", 123.45},
                {"discount", 2.45},
                {"total", 2590.0},
                {"tendered", 3000.0},
                {"change_amount", 410.0},
                {"tax_rate", 5.0}};
}

}  // namespace

TEST(Receipts, SaleReceiptPrintsToAPdfWithItsSectionsAndEscapedValues) {
    auto prompts = FakePrompts::install();
    QTemporaryDir dir;
    const QString file = dir.filePath("receipt.pdf");
    PrintingGuard printing(std::make_unique<PdfPrinting>(file));
    ReceiptDialog dialog("Official POS Receipt - pos-1", QString::fromStdString(generate_pos_receipt_html(sale_receipt())));
    QTest::mouseClick(dialog.findChild<QPushButton*>("btn_print_receipt"), Qt::LeftButton);

    ASSERT_NE(prompts.fake->last(), nullptr);
    EXPECT_EQ(prompts.fake->last()->title, "Printed");
    EXPECT_EQ(prompts.fake->last()->text, "Receipt sent to printer successfully.");
    const QString text = pdf_text(file).simplified();
    for (const char* expected : {"Lakeside & Co", "Phone: +91 9000000000", "Receipt No: pos-1790847000000",
                                 "Date: 2026-10-01 09:30:00", "Cashier: Nina", "Pay Via: Cash", "Customer: <b>A&B</b>",
                                 "Item Description Qty Price Total", "Paracetamol 2 \u20b9 1234.50 \u20b9 2469.00",
                                 "Odd row 0 \u20b9 0.00 \u20b9 0.00", "Subtotal: \u20b9 2,469.00",
                                 "Tax (5%): + \u20b9 123.45", "Discount: - \u20b9 2.45", "GRAND TOTAL: \u20b9 2,590.00",
                                 "Tendered: \u20b9 3,000.00", "Change Due: \u20b9 410.00",
                                 "Thank you for visiting Lakeside & Co!",
                                 "Please retain this official bill for records."})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}

TEST(Receipts, DocumentsWithoutDataUseTheirFallbacks) {
    const QString sale = plain(generate_pos_receipt_html(Json::object()));
    for (const char* expected : {"Sarovan Hospital", "Sarovan hospital, Old busstand, Kalvani,600001",
                                 "Phone: +91 9000000000", "Receipt No: -", "Pay Via: Cash",
                                 "Customer: Walk-in OTC Customer", "Tax:", "GRAND TOTAL:", "\u20b9 0.00"})
        EXPECT_TRUE(sale.contains(QString::fromUtf8(expected))) << expected << "\n" << sale.toStdString();

    const QString invoice = plain(generate_invoice_receipt_html(
        Json{{"status", "Pending"}, {"items", Json::array({Json::object(), {{"item", "ICU Stay"}, {"cost", 1250}}})}}));
    for (const char* expected : {"Invoice ID: -", "MRN: -", "Payment Via: Cash", "Status: PENDING",
                                 "Hospital Service", "ICU Stay", "\u20b9 1,250.00", "Total Billed:", "Amount Settled:",
                                 "Thank you for choosing Sarovan Hospital."})
        EXPECT_TRUE(invoice.contains(QString::fromUtf8(expected))) << expected << "\n" << invoice.toStdString();
    EXPECT_TRUE(plain(generate_invoice_receipt_html(Json::object())).contains("Status: PAID"));
    // A list that is not a list, or items that are not maps, print nothing and fail nothing.
    EXPECT_TRUE(plain(generate_invoice_receipt_html(Json{{"items", "oops"}})).contains("Total Billed:"));
    EXPECT_TRUE(plain(generate_pos_receipt_html(Json{{"items", Json::array({1, "x"})}})).contains("GRAND TOTAL:"));
}

TEST(Receipts, InvoiceOfASaleListsTheSalesItems) {
    const Json cart = Json::array({{{"med_id", "med-1"}, {"code", "PCM"}, {"name", "Paracetamol"}, {"price", 14.5},
                                    {"stock", 40}, {"qty", 3}}});
    const QString text = plain(generate_invoice_receipt_html(Json{{"items", cart}, {"total_amount", 43.5}}));
    EXPECT_TRUE(text.contains(QString::fromUtf8("Paracetamol \u00d7 3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("\u20b9 43.50"))) << text.toStdString();
    EXPECT_FALSE(text.contains("Hospital Service"));
}

// Item names come from the catalogue and LAN clients: markup in them prints as
// it is written, in either document.
TEST(Receipts, ItemNamesWithMarkupPrintLiterally) {
    const std::string name = "<i>Syrup</i> & Co";
    const Json cart_item = {{"name", name}, {"price", 2.5}, {"qty", 2}};
    struct Case { const char* what; std::string html; QString shown; } cases[] = {
        {"sale", generate_pos_receipt_html(Json{{"items", {cart_item}}}), "<i>Syrup</i> & Co"},
        {"invoice of a sale", generate_invoice_receipt_html(Json{{"items", {cart_item}}}),
         QString::fromUtf8("<i>Syrup</i> & Co \u00d7 2")},
        {"invoice charge", generate_invoice_receipt_html(Json{{"items", {{{"item", name}, {"cost", 5}}}}}),
         "<i>Syrup</i> & Co"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(plain(c.html).contains(c.shown)) << c.what << "\n" << plain(c.html).toStdString();
        EXPECT_EQ(c.html.find("<i>"), std::string::npos) << c.what;
        EXPECT_NE(c.html.find("&lt;i&gt;Syrup&lt;/i&gt; &amp; Co"), std::string::npos) << c.what;
    }
}

TEST(Receipts, TaxLabelNamesTheRateApplied) {
    struct Case { Json rate; const char* label; } cases[] = {
        {12.5, "Tax (12.5%):"}, {7.25, "Tax (7.25%):"}, {0.0, "Tax (0%):"}, {5, "Tax (5%):"}, {"n/a", "Tax:"},
        {4.1, "Tax (4.1%):"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(plain(generate_pos_receipt_html(Json{{"tax_rate", c.rate}})).contains(c.label)) << c.label;
}

TEST(Receipts, PrintingTellsTheTruth) {
    auto prompts = FakePrompts::install();
    QTemporaryDir dir;
    ReceiptDialog dialog("Receipt", QString::fromStdString(generate_pos_receipt_html(Json::object())));
    {
        // A cancelled print dialog shows nothing.
        PrintingGuard printing(std::make_unique<PdfPrinting>(dir.filePath("x.pdf"), true));
        dialog.handle_print();
        EXPECT_TRUE(prompts.fake->shown.empty());
    }
    {
        PrintingGuard printing(std::make_unique<PdfPrinting>(dir.filePath("missing/folder/x.pdf")));
        dialog.handle_print();
        ASSERT_EQ(prompts.fake->shown.size(), 1u);
        EXPECT_EQ(prompts.fake->last()->kind, "warning");
        EXPECT_EQ(prompts.fake->last()->title, "Print Failed");
        EXPECT_TRUE(prompts.fake->last()->text.contains("could not be written")) << prompts.fake->last()->text.toStdString();
    }
    // A printer that is not there is a failure too, not "Print Transmitted".
    struct NoPrinter : ReceiptPrinting {
        bool choose_printer(QPrinter& printer, QWidget*) override {
            printer.setPrinterName("no-such-printer-here");
            return true;
        }
    };
    {
        PrintingGuard printing(std::make_unique<NoPrinter>());
        dialog.handle_print();
        EXPECT_EQ(prompts.fake->last()->title, "Print Failed");
    }
    for (const auto& s : prompts.fake->shown) EXPECT_NE(s.title, "Print Transmitted");
}

TEST(Receipts, SaveAsPdfWritesTheWholeFileOrNothing) {
    auto prompts = FakePrompts::install();
    QTemporaryDir dir;
    ReceiptDialog dialog("Receipt - inv-1 (Sarovan Hospital)",
                         QString::fromStdString(generate_invoice_receipt_html(Json{{"id", "inv-1"}})));
    prompts.fake->files.push_back(dir.filePath("receipt"));  // the extension is added
    QTest::mouseClick(dialog.findChild<QPushButton*>("btn_save_pdf"), Qt::LeftButton);
    EXPECT_EQ(prompts.fake->last()->title, "Saved");
    EXPECT_TRUE(pdf_text(dir.filePath("receipt.pdf")).contains("Invoice ID: inv-1"));

    // An unwritable folder: a warning, and no file or leftover appears.
    prompts.fake->files.push_back(dir.filePath("missing/receipt.pdf"));
    dialog.save_pdf();
    EXPECT_EQ(prompts.fake->last()->kind, "warning");
    EXPECT_EQ(prompts.fake->last()->title, "Save Failed");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"receipt.pdf"});

    // Cancelling the file dialog does nothing.
    const auto before = prompts.fake->shown.size();
    dialog.save_pdf();
    EXPECT_EQ(prompts.fake->shown.size(), before + 1);  // only the file dialog itself
}

TEST(Receipts, EmptyHtmlShowsThePlainText) {
    ReceiptDialog dialog("Receipt", QString(), "Plain <b>receipt</b>");
    EXPECT_EQ(dialog.browser()->toPlainText(), "Plain <b>receipt</b>");
}
