#pragma once
// Receipts: narrow till-receipt HTML documents for a sale and for an invoice,
// and the preview window that prints them or saves them as PDF.
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "core/json_text.h"

class QPrinter;
class QTextBrowser;
class QTextDocument;

namespace medivane {

// Plain functions of their data: they read no settings. Every value is
// escaped; an absent key takes its printed fallback, and an amount or quantity
// that is not a number prints as 0.
std::string generate_pos_receipt_html(const Json& data);
std::string generate_invoice_receipt_html(const Json& data);

class Database;
struct HospitalIdentity;

// The hospital identity and currency a receipt prints, from the settings:
// hospital_name, hospital_address, hospital_phone, currency.
Json receipt_identity(const HospitalIdentity& hospital);
Json receipt_identity(const Database& db);
// A stored item list; text that is not a JSON list gives the empty list.
Json parse_item_list(const std::string& items_json);

// The paper a sale's receipt is laid out for: the till's 80 mm roll, or an A4
// sheet where the counter has only an office printer. Invoices always go on A4.
enum class ReceiptPaper { Roll80mm, A4 };
// The receipt_paper setting: "A4", or the roll for "80mm", no row or anything else.
ReceiptPaper receipt_paper_setting(const Database& db);

// How a receipt reaches a printer. The default shows the platform's print
// dialog; tests install one that sets up a PDF file, or fails.
class ReceiptPrinting {
public:
    virtual ~ReceiptPrinting() = default;
    // Lets the user choose and set up the printer; false when they cancel.
    virtual bool choose_printer(QPrinter& printer, QWidget* parent);

    static ReceiptPrinting& get();
    // nullptr restores the default.
    static void install(std::unique_ptr<ReceiptPrinting> printing);
};

// Prints the document on the paper given; the reason when it did not reach the
// printer or file. The document is laid out at 96 pixels to the inch and drawn
// at the printer's own resolution, so 11 px text prints at 8.25 pt on any
// printer. On the roll the page is 80 mm wide and as long as the receipt; on A4
// a long receipt runs onto further pages.
QString print_document(const QTextDocument& document, QPrinter& printer, ReceiptPaper paper);

class ReceiptDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReceiptDialog(const QString& title = "Official Hospital Receipt - Sarovan Hospital",
                           const QString& html = QString(), const QString& text = QString(),
                           QWidget* parent = nullptr);

    // "🖨️ Print Receipt": a failure says so in a "Print Failed" warning; a
    // cancelled print dialog shows nothing.
    void handle_print();
    // "💾 Save as PDF": the file is written whole or not at all.
    void save_pdf();

    QTextBrowser* browser() const { return browser_; }
    // The paper the receipt prints and saves on; A4 until set.
    void set_paper(ReceiptPaper paper) { paper_ = paper; }
    ReceiptPaper paper() const { return paper_; }

    // Runs the dialog modally. Tests install a hook that gets the dialog
    // instead of a modal loop; an empty hook restores the modal loop.
    static void open(ReceiptDialog& dialog);
    using OpenHook = std::function<void(ReceiptDialog&)>;
    static void set_open_hook(OpenHook hook);

private:
    QTextBrowser* browser_;
    ReceiptPaper paper_ = ReceiptPaper::A4;
};

}  // namespace medivane
