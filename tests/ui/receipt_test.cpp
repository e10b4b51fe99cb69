/*
 * Checks receipts from JSON to finished page. Receipt data goes through the sale or invoice HTML
 * generator, and the result is read back either as a text document or through a ReceiptDialog that
 * prints or saves it as a PDF, whose words and page size are then measured. FakePrompts stands in
 * for message boxes and file dialogs: a test pushes the path to save to before it calls save_pdf,
 * then reads the recorded prompts to learn the outcome. Printing is steered by a ReceiptPrinting
 * object held in a PrintingGuard, which has to be in place before the print is started.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <map>

#include "support/fake_prompts.h"
#include "support/receipt_capture.h"
#include "ui/components/receipt_dialog.h"

using namespace medivane;
using namespace medivane::testing;

namespace {

// Reads the HTML the way Qt's rich text does: tags vanish and entities are decoded. A value such
// as <b>A&B</b> therefore comes out whole only if the generator escaped it.
QString plain(const std::string& html) {
    QTextDocument doc;
    doc.setHtml(QString::fromStdString(html));
    return doc.toPlainText();
}

// The amounts agree with each other: 2 x 1234.50 = 2469.00, 5% of that is 123.45, less 2.45 gives
// 2590.00, and 3000.00 tendered leaves 410.00. The second item has text where numbers belong, and
// the patient's name holds markup, so one receipt covers bad types and escaping as well. Tests
// that assert these totals depend on the exact values.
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

// Goes through the real button and a real PDF, so the text checked is what reached the page and
// not just what the HTML held.
TEST(Receipts, SaleReceiptPrintsToAPdfWithItsSectionsAndEscapedValues) {
    auto prompts = FakePrompts::install();
    QTemporaryDir dir;
    const QString file = dir.filePath("receipt.pdf");
    PrintingGuard printing(std::make_unique<PdfPrinting>(file));
    ReceiptDialog dialog("Official POS Receipt - pos-1", QString::fromStdString(generate_pos_receipt_html(sale_receipt())));
    // The button is looked up by its object name, so renaming it in the dialog breaks this lookup.
    QTest::mouseClick(dialog.findChild<QPushButton*>("btn_print_receipt"), Qt::LeftButton);

    // An ASSERT, because the next lines dereference the pointer and must not run when no prompt
    // was shown.
    ASSERT_NE(prompts.fake->last(), nullptr);
    EXPECT_EQ(prompts.fake->last()->title, "Printed");
    EXPECT_EQ(prompts.fake->last()->text, "Receipt sent to printer successfully.");
    // Runs of spaces and line breaks collapse to one space, so an expected string can span several
    // table cells or a wrapped line.
    const QString text = pdf_text(file).simplified();
    // Amounts in the item rows carry no thousands separator (1234.50) while the totals do
    // (2,469.00). The row whose price and quantity are text still prints, with zeros.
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

// Lots of 3 and 2 make up the 5 sold, and the row still shows one total, 5 x 2.50 = 12.50. Expiry
// dates are cut to year and month, and the < in B7< checks that lot numbers are escaped too.
TEST(Receipts, ASplitLinePrintsALineForEachLotItCameFrom) {
    auto prompts = FakePrompts::install();
    QTemporaryDir dir;
    Json receipt = sale_receipt();
    // The second item has one lot with an empty number and date, which print as "(no number)" and
    // "unknown". Its expected text runs straight on to "Subtotal", so a stray lot count in between
    // would fail the match.
    receipt["items"] = Json::array(
        {{{"name", "Amoxicillin 500mg"}, {"price", 2.5}, {"qty", 5},
          {"lots", Json::array({{{"lot_number", "A123"}, {"expiry_date", "2027-03-31"}, {"qty", 3}},
                                {{"lot_number", "B7<"}, {"expiry_date", "2027-05-31"}, {"qty", 2}}})}},
         {{"name", "Paracetamol"}, {"price", 1.0}, {"qty", 1},
          {"lots", Json::array({{{"lot_number", ""}, {"expiry_date", ""}, {"qty", 1}}})}}});
    ReceiptDialog dialog("Official POS Receipt - POS-00001", QString::fromStdString(generate_pos_receipt_html(receipt)));
    // The path must be queued before save_pdf, which asks for a file name as it runs.
    prompts.fake->files.push_back(dir.filePath("receipt.pdf"));
    dialog.save_pdf();
    const QString text = pdf_text(dir.filePath("receipt.pdf")).simplified();
    // A single lot needs no count of its own; a split line gives each lot's.
    for (const char* expected : {"Amoxicillin 500mg 5 \u20b9 2.50 \u20b9 12.50 Lot A123 exp 2027-03 3 Lot B7< exp 2027-05 2",
                                 "Paracetamol 1 \u20b9 1.00 \u20b9 1.00 Lot (no number) exp unknown Subtotal"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}

// Missing fields must still give a usable document: a default hospital, a dash for absent numbers,
// cash as the payment method and zero amounts.
TEST(Receipts, DocumentsWithoutDataUseTheirFallbacks) {
    const QString sale = plain(generate_pos_receipt_html(Json::object()));
    for (const char* expected : {"Sarovan Hospital", "Sarovan hospital, Old busstand, Kalvani,600001",
                                 "Phone: +91 9000000000", "Receipt No: -", "Pay Via: Cash",
                                 "Customer: Walk-in OTC Customer", "Tax:", "GRAND TOTAL:", "\u20b9 0.00"})
        EXPECT_TRUE(sale.contains(QString::fromUtf8(expected))) << expected << "\n" << sale.toStdString();

    // The empty object stands for a charge with no name and should appear as "Hospital Service".
    // The status is given as "Pending" and expected in capitals.
    const QString invoice = plain(generate_invoice_receipt_html(
        Json{{"status", "Pending"}, {"items", Json::array({Json::object(), {{"item", "ICU Stay"}, {"cost", 1250}}})}}));
    for (const char* expected : {"Invoice ID: -", "MRN: -", "Payment Via: Cash", "Status: PENDING",
                                 "Hospital Service", "ICU Stay", "\u20b9 1,250.00", "Total Billed:", "Amount Settled:",
                                 "Thank you for choosing Sarovan Hospital."})
        EXPECT_TRUE(invoice.contains(QString::fromUtf8(expected))) << expected << "\n" << invoice.toStdString();
    // With no status at all, an invoice counts as paid.
    EXPECT_TRUE(plain(generate_invoice_receipt_html(Json::object())).contains("Status: PAID"));
    // A list that is not a list, or items that are not maps, print nothing and fail nothing.
    EXPECT_TRUE(plain(generate_invoice_receipt_html(Json{{"items", "oops"}})).contains("Total Billed:"));
    EXPECT_TRUE(plain(generate_pos_receipt_html(Json{{"items", Json::array({1, "x"})}})).contains("GRAND TOTAL:"));
}

// Items of a sale carry name, price and qty where hospital charges carry item and cost. The
// invoice has to accept that shape too, showing name and quantity, with 3 x 14.50 = 43.50.
TEST(Receipts, InvoiceOfASaleListsTheSalesItems) {
    const Json cart = Json::array({{{"med_id", "med-1"}, {"code", "PCM"}, {"name", "Paracetamol"}, {"price", 14.5},
                                    {"stock", 40}, {"qty", 3}}});
    const QString text = plain(generate_invoice_receipt_html(Json{{"items", cart}, {"total_amount", 43.5}}));
    EXPECT_TRUE(text.contains(QString::fromUtf8("Paracetamol \u00d7 3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("\u20b9 43.50"))) << text.toStdString();
    // The fallback name would appear here if the generator looked only for the "item" key.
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
    // The rendered text and the raw HTML are both checked. The raw form must hold each character
    // escaped exactly once: unescaped, the tag would take effect, and escaped twice, the reader
    // would see &lt; on paper.
    for (const Case& c : cases) {
        EXPECT_TRUE(plain(c.html).contains(c.shown)) << c.what << "\n" << plain(c.html).toStdString();
        EXPECT_EQ(c.html.find("<i>"), std::string::npos) << c.what;
        EXPECT_NE(c.html.find("&lt;i&gt;Syrup&lt;/i&gt; &amp; Co"), std::string::npos) << c.what;
    }
}

// The rate prints without trailing zeros, whether it arrives as an integer or a fraction. 4.1 has
// no exact binary form, so it catches a label that shows the raw digits. Zero is a real rate and
// is named; a rate that is not a number leaves just "Tax:".
TEST(Receipts, TaxLabelNamesTheRateApplied) {
    struct Case { Json rate; const char* label; } cases[] = {
        {12.5, "Tax (12.5%):"}, {7.25, "Tax (7.25%):"}, {0.0, "Tax (0%):"}, {5, "Tax (5%):"}, {"n/a", "Tax:"},
        {4.1, "Tax (4.1%):"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(plain(generate_pos_receipt_html(Json{{"tax_rate", c.rate}})).contains(c.label)) << c.label;
}

// One dialog is printed from several times under different printing objects, each held by a guard
// in its own scope. The recorded prompts pile up across the scopes, so later checks see earlier
// results too.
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
        // The parent folder does not exist, so the PDF cannot be created and the print has to
        // report a failure.
        PrintingGuard printing(std::make_unique<PdfPrinting>(dir.filePath("missing/folder/x.pdf")));
        dialog.handle_print();
        // Exactly one, because the cancelled print before it left the list empty.
        ASSERT_EQ(prompts.fake->shown.size(), 1u);
        EXPECT_EQ(prompts.fake->last()->kind, "warning");
        EXPECT_EQ(prompts.fake->last()->title, "Print Failed");
        EXPECT_TRUE(prompts.fake->last()->text.contains("could not be written")) << prompts.fake->last()->text.toStdString();
    }
    // A printer that is not there is a failure too, not "Print Transmitted": no
    // printer at all (Qt's empty name), or a name the machine does not know. Where
    // a print server has a default queue, Qt hands the unknown name's job to it.
    struct NoPrinter : ReceiptPrinting {
        QString name;
        bool choose_printer(QPrinter& printer, QWidget*) override {
            printer.setPrinterName(name);
            return true;
        }
    };
    // The empty name is tried on every machine; the unknown name joins it only where no printer is
    // installed, since elsewhere its job could reach a real queue.
    QStringList missing{""};
    if (QPrinterInfo::availablePrinterNames().isEmpty()) missing << "no-such-printer-here";
    for (const QString& name : missing) {
        auto no_printer = std::make_unique<NoPrinter>();
        // Set before the guard takes ownership, as the pointer is empty after the move.
        no_printer->name = name;
        PrintingGuard printing(std::move(no_printer));
        dialog.handle_print();
        EXPECT_EQ(prompts.fake->last()->title, "Print Failed") << name.toStdString();
    }
    // Looks through every prompt of the test, not just the last, so a false success followed by a
    // warning is caught as well.
    for (const auto& s : prompts.fake->shown) EXPECT_NE(s.title, "Print Transmitted");
}

// Three saves through one dialog: a good path, a folder that does not exist, and a cancelled
// choice. The later checks rely on receipt.pdf from the first save still being the folder's only
// file.
TEST(Receipts, SaveAsPdfWritesTheWholeFileOrNothing) {
    auto prompts = FakePrompts::install();
    QTemporaryDir dir;
    ReceiptDialog dialog("Receipt - inv-1 (Sarovan Hospital)",
                         QString::fromStdString(generate_invoice_receipt_html(Json{{"id", "inv-1"}})));
    prompts.fake->files.push_back(dir.filePath("receipt"));  // the extension is added
    QTest::mouseClick(dialog.findChild<QPushButton*>("btn_save_pdf"), Qt::LeftButton);
    EXPECT_EQ(prompts.fake->last()->title, "Saved");
    EXPECT_TRUE(pdf_text(dir.filePath("receipt.pdf")).contains("Invoice ID: inv-1"));
    // A receipt names the patient: the owner's alone.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    // Masks off the owner's bits, so the test passes only if group and others have no access of
    // any kind.
    EXPECT_EQ(QFile::permissions(dir.filePath("receipt.pdf")) & others, QFile::Permissions());

    // An unwritable folder: a warning, and no file or leftover appears.
    prompts.fake->files.push_back(dir.filePath("missing/receipt.pdf"));
    dialog.save_pdf();
    EXPECT_EQ(prompts.fake->last()->kind, "warning");
    EXPECT_EQ(prompts.fake->last()->title, "Save Failed");
    // Hidden files are listed too, so a dot-named temporary file left by the failed save would
    // show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"receipt.pdf"});

    // Cancelling the file dialog does nothing.
    const auto before = prompts.fake->shown.size();
    // No path was pushed for this save, which is how a cancelled file dialog is played.
    dialog.save_pdf();
    EXPECT_EQ(prompts.fake->shown.size(), before + 1);  // only the file dialog itself
}

// The third argument is used when the HTML is empty, and is shown as literal text: its tags stay
// visible instead of turning bold.
TEST(Receipts, EmptyHtmlShowsThePlainText) {
    ReceiptDialog dialog("Receipt", QString(), "Plain <b>receipt</b>");
    EXPECT_EQ(dialog.browser()->toPlainText(), "Plain <b>receipt</b>");
}

namespace {

// A point is 1/72 inch and an inch is 25.4 mm, so 80 mm is about 226.8 points and A4 is about
// 595.3 by 841.9.
constexpr double kPointsPerMm = 72.0 / 25.4;

// Numbered from 1, so the last name equals the count: finding "Item-90" shows that a list of 90
// was not cut short.
Json many_items(int count) {
    Json items = Json::array();
    for (int i = 1; i <= count; ++i)
        items.push_back({{"name", "Item-" + std::to_string(i)}, {"price", 10.0}, {"qty", 1}});
    return items;
}

}  // namespace

// Receipts come out at reading size on their paper: a sale's on an 80 mm roll
// page as long as the receipt, or on A4 sheets (an invoice, or a sale where the
// counter chose A4). A long receipt keeps every line on the roll's one page and
// runs onto more sheets on A4.
TEST(Receipts, SavedPdfIsLegibleOnItsPaper) {
    auto prompts = FakePrompts::install();
    QTemporaryDir dir;
    Json long_sale = sale_receipt();
    // Only the items change. Ninety at 10.00 come to 900.00, yet the cases below still look for
    // 2,590.00, because the total printed is the one given in the data and not a sum of the rows.
    long_sale["items"] = many_items(90);
    struct Case {
        const char* what;
        std::string html;
        ReceiptPaper paper;
        const char* grand_total;  // the word of the amount that must stand out
        const char* last_item;
        // The least number of sheets expected on A4; the roll is held to exactly one page by its
        // own check.
        int pages;
    } cases[] = {
        {"sale on the roll", generate_pos_receipt_html(sale_receipt()), ReceiptPaper::Roll80mm, "2,590.00",
         "Paracetamol", 1},
        {"sale on A4", generate_pos_receipt_html(sale_receipt()), ReceiptPaper::A4, "2,590.00", "Paracetamol", 1},
        {"invoice on A4", generate_invoice_receipt_html(Json{{"items", Json::array({{{"item", "ICU"}, {"cost", 900}}})},
                                                             {"paid_amount", 900}}),
         ReceiptPaper::A4, "900.00", "ICU", 1},
        {"long sale on the roll", generate_pos_receipt_html(long_sale), ReceiptPaper::Roll80mm, "2,590.00",
         "Item-90", 1},
        {"long sale on A4", generate_pos_receipt_html(long_sale), ReceiptPaper::A4, "2,590.00", "Item-90", 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        ReceiptDialog dialog("Receipt", QString::fromStdString(c.html));
        dialog.set_paper(c.paper);
        // Each case writes a file of its own, so a failed save cannot pass by reading the PDF of
        // the case before.
        const QString file = dir.filePath(QString("receipt-%1.pdf").arg(++n));
        prompts.fake->files.push_back(file);
        dialog.save_pdf();
        ASSERT_EQ(prompts.fake->last()->title, "Saved") << c.what;

        const PdfWords pdf = pdf_words(file);
        ASSERT_FALSE(pdf.words.empty()) << c.what;
        // The median guards the size of the body text, and the loop after it makes sure no single
        // word is tiny. The grand total has to be larger still, at 11 or more.
        EXPECT_GE(pdf.median_height(), 8.0) << c.what;
        for (const PdfWords::Word& w : pdf.words)
            EXPECT_GE(w.height, 7.0) << c.what << ": " << w.text.toStdString();
        // Looks for one word, which is why the amount is given without the currency sign that a
        // space separates from it.
        const PdfWords::Word* total = pdf.find(c.grand_total);
        ASSERT_NE(total, nullptr) << c.what;
        EXPECT_GE(total->height, 11.0) << c.what;
        EXPECT_NE(pdf.find(c.last_item), nullptr) << c.what;
        EXPECT_NE(pdf.find("records."), nullptr) << c.what;  // the footer's last word
        if (c.paper == ReceiptPaper::Roll80mm) {
            EXPECT_EQ(pdf.pages, 1) << c.what;
            // One millimetre of slack is about 2.8 points; the A4 checks below allow a single
            // point.
            EXPECT_NEAR(pdf.page_width, 80 * kPointsPerMm, 1 * kPointsPerMm) << c.what;
            // As long as the receipt: the footer ends within a margin of the page's foot.
            EXPECT_LT(pdf.page_height - pdf.words.back().bottom, 12 * kPointsPerMm) << c.what;
        } else {
            // A lower bound, so a long sale may take more than two sheets but must not be squeezed
            // onto one.
            EXPECT_GE(pdf.pages, c.pages) << c.what;
            EXPECT_NEAR(pdf.page_width, 210 * kPointsPerMm, 1) << c.what;
            EXPECT_NEAR(pdf.page_height, 297 * kPointsPerMm, 1) << c.what;
        }
    }
}

// Through the real print path: a queue on a throwaway print server (started by
// scripts/test) that writes each job as a PDF file. That file may carry no
// text, so it is measured by its page and checked for ink.
TEST(Receipts, PrintedThroughAPrintQueueOnTheRoll) {
    // Both the queue's name and its output folder are needed; without either one the test is
    // skipped, not failed.
    const QString queue = qEnvironmentVariable("MEDIVANE_TEST_PRINTER");
    const QString out = qEnvironmentVariable("MEDIVANE_TEST_PRINTER_OUT");
    if (queue.isEmpty() || out.isEmpty())
        GTEST_SKIP() << "No print queue: scripts/test starts one when it runs as root with CUPS installed.";

    // Answers the printer choice with the named queue, so no dialog opens and the rest of the
    // print path runs as usual.
    struct ToQueue : ReceiptPrinting {
        QString queue;
        bool choose_printer(QPrinter& printer, QWidget*) override {
            printer.setPrinterName(queue);
            return true;
        }
    };
    auto printing = std::make_unique<ToQueue>();
    printing->queue = queue;
    PrintingGuard guard(std::move(printing));
    auto prompts = FakePrompts::install();

    // The job's file is whichever PDF in the queue's folder is new or rewritten after printing.
    const auto pdfs = [&out] {
        std::map<QString, QDateTime> found;
        for (const QFileInfo& f : QDir(out).entryInfoList({"*.pdf"}, QDir::Files))
            found[f.absoluteFilePath()] = f.lastModified();
        return found;
    };
    // Has to be taken before handle_print, or a quickly written job would already be in the
    // snapshot and never count as new.
    const std::map<QString, QDateTime> before = pdfs();
    ReceiptDialog dialog("Official POS Receipt - print check",
                         QString::fromStdString(generate_pos_receipt_html(sale_receipt())));
    dialog.set_paper(ReceiptPaper::Roll80mm);
    dialog.handle_print();
    ASSERT_NE(prompts.fake->last(), nullptr);
    ASSERT_EQ(prompts.fake->last()->title, "Printed") << prompts.fake->last()->text.toStdString();

    // The queue writes the file some time after the job is accepted.
    QString file;
    // Two minutes, in milliseconds. The loop ends as soon as a file is found, so only a failing
    // run waits this long.
    QDeadlineTimer patience(120000);
    while (file.isEmpty() && !patience.hasExpired()) {
        for (const auto& [path, modified] : pdfs()) {
            const auto old = before.find(path);
            // Comparing times as well as names catches a queue that reuses a file name. A file
            // that yields no pages yet may still be being written, so it is passed over and tried
            // again on a later round.
            if ((old == before.end() || old->second != modified) && pdf_words(path).pages > 0) file = path;
        }
        if (file.isEmpty()) QThread::msleep(200);
    }
    ASSERT_FALSE(file.isEmpty()) << "no PDF for the job in " << out.toStdString();
    const PdfWords pdf = pdf_words(file);
    EXPECT_EQ(pdf.pages, 1);
    EXPECT_NEAR(pdf.page_width, 80 * kPointsPerMm, 1 * kPointsPerMm);
    // At least 60 mm, about 170 points, so a page cut down to a stub fails even at the right
    // width.
    EXPECT_GT(pdf.page_height, 60 * kPointsPerMm);
    // More than 2% of the page must be inked, which rules out a blank page even when the PDF holds
    // no text to read.
    EXPECT_GT(inked_share(file), 0.02);
    // Letter height can be measured only if the queue kept the text as text.
    if (!pdf.words.empty()) {
        EXPECT_GE(pdf.median_height(), 8.0);
    }
    // Removes just this job's file, leaving whatever else was in the queue's folder.
    QFile::remove(file);
}
