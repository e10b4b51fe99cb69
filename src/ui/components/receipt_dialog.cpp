/*
 * Turns a receipt's JSON data into HTML, shows it in a preview window and sends it to a printer or
 * a PDF. The two generators build the markup by appending to a Doc, and ReceiptDialog loads such
 * markup into its browser. Both the print button and the PDF button hand that browser's document
 * to print_document, which lays out a copy, so the preview keeps its own layout. Failures travel
 * back as a message text, where an empty one means success, and the dialog shows them through
 * Prompts. The printer chooser and the way the dialog is opened are process-wide and can be
 * replaced at run time.
 */
#include "ui/components/receipt_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QAbstractTextDocumentLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrintEngine>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/file_io.h"
#include "core/lots.h"
#include "core/money.h"
#include "core/text.h"
#include "db/database.h"
#include "ui/components/pdf_file.h"
#include "ui/components/prompts.h"

namespace medivane {

namespace {

// What a receipt prints when its data leaves a key out: the settings' own fallbacks.
using setting_default::kHospitalAddress;
using setting_default::kHospitalName;
using setting_default::kHospitalPhone;

// A key's text, escaped; numbers in their JSON form; the fallback when absent or null.
std::string text_of(const Json& data, const char* key, const char* fallback) {
    // The result is ready to be joined to markup, fallback included, so callers must not escape it
    // a second time.
    auto it = data.find(key);
    if (it == data.end() || it->is_null()) return html_escape(fallback);
    return html_escape(it->is_string() ? it->get<std::string>() : json_text(*it));
}

// An amount in cents. A missing key and a value json_real cannot read both give 0, so a caller
// that must tell "absent" from "zero" has to ask has_amount first.
Cents amount_of(const Json& data, const char* key) {
    auto it = data.find(key);
    if (it == data.end()) return 0;
    auto v = json_real(*it);
    return v ? to_cents(*v) : 0;
}

// The contains test has to come first: operator[] on a const Json is undefined for a key that is
// not there.
bool has_amount(const Json& data, const char* key) { return data.contains(key) && json_real(data[key]); }

// Whole units; a fraction is cut off towards zero, so 2.7 gives 2. The finite and 1e15 tests come
// before the cast because converting a double that does not fit the integer type is undefined;
// such values give 0, as a missing quantity does.
std::int64_t quantity_of(const Json& item) {
    auto it = item.find("qty");
    if (it == item.end()) return 0;
    auto v = json_real(*it);
    return v && std::isfinite(*v) && std::fabs(*v) < 1e15 ? static_cast<std::int64_t>(*v) : 0;
}

// A key's text as it stands (for texts escaped later); "" when absent or not a text.
std::string plain_text(const Json& data, const char* key) {
    // Numbers are not converted here, unlike in text_of: a lot number stored as a JSON number
    // comes back as "".
    auto it = data.find(key);
    return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a copy, and an empty list when "items" is missing or is not an array, so the generators
// can loop without checking and simply print no rows.
Json items_of(const Json& data) {
    auto it = data.find("items");
    return it != data.end() && it->is_array() ? *it : Json::array();
}

// Markup in the making. The calls must follow the page's order: header first, then each open_ call
// matched by close_table, then footer last. The strings passed in are joined to the markup as they
// are, so the caller escapes them beforehand.
struct Doc {
    std::string html;
    std::string symbol;

    // The symbol was escaped when start() read it, so the result goes straight into a cell.
    std::string money(Cents c, bool grouped = true) const { return symbol + " " + cents_text(c, grouped); }

    // The outer div opened here stays open over the whole receipt and is closed by footer().
    void header(const std::string& name, const std::string& address, const std::string& phone) {
        html += "<div style=\"font-family: Arial, Helvetica, sans-serif; color: #0f172a; line-height: 1.35;\">";
        html += "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\"><tr><td align=\"center\" "
                "style=\"border-bottom: 2px dashed #94a3b8;\">";
        html += "<div style=\"font-size: 18px; font-weight: 800; letter-spacing: 0.5px;\">" + name + "</div>";
        html += "<div style=\"font-size: 11px; color: #475569;\">" + address + "</div>";
        html += "<div style=\"font-size: 11px; font-weight: bold; color: #0284c7;\">Phone: " + phone + "</div>";
        html += "</td></tr></table>";
    }
    // One row of two label and value pairs, valid only between open_info and close_table. The
    // values may hold markup, which the invoice uses for its coloured status.
    void info_row(const std::string& left_label, const std::string& left, const std::string& right_label,
                  const std::string& right) {
        html += "<tr><td align=\"left\"><b>" + left_label + "</b> " + left + "</td><td align=\"right\"><b>" +
                right_label + "</b> " + right + "</td></tr>";
    }
    void open_info() {
        html += "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\" style=\"font-size: 11px; color: #334155; "
                "margin-top: 6px; margin-bottom: 6px;\">";
    }
    void close_table() { html += "</table>"; }
    void open_items(const std::string& header_cells) {
        html += "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\" style=\"border-collapse: collapse; "
                "font-size: 11px;\"><tr style=\"background-color: #f8fafc;\">" +
                header_cells + "</tr>";
    }
    // The first row carries no figures: it spans both columns to draw the dashed rule, and its
    // tiny font keeps it low. Rows added after it need two cells.
    void open_totals() {
        html += "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" style=\"font-size: 11px; margin-top: 4px;\">";
        html += "<tr><td colspan=\"2\" style=\"border-top: 1px dashed #94a3b8; font-size: 2px;\">&nbsp;</td></tr>";
    }
    // As large as the body: a print at 96 px to the inch puts smaller text under 8 pt.
    void footer(const std::string& thanks, const char* retain) {
        // The last closing tag here ends the div that header() opened, so nothing may be appended
        // to the receipt afterwards.
        html += "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\" style=\"margin-top: 6px;\"><tr><td "
                "align=\"center\" style=\"border-top: 2px dashed #94a3b8; font-size: 11px; color: #64748b;\">";
        html += "<div style=\"font-weight: bold; color: #0f172a;\">" + thanks + "</div>";
        html += "<div>" + std::string(retain) + "</div>";
        html += "</td></tr></table></div>";
    }
};

// Style fragments placed inside a style attribute. Callers append further properties right behind
// them, so each must keep its closing semicolon.
const char* const kHeadCell = "border-top: 1px solid #cbd5e1; border-bottom: 1px solid #cbd5e1;";
const char* const kRowCell = "border-bottom: 1px solid #f1f5f9;";

// A heading cell. With width 0 the attribute is left out and the column takes what the fixed ones
// leave, which is how the description gets its room. The text is not escaped, so pass literals.
std::string head(const char* text, const char* align, int width = 0) {
    std::string cell = "<th align=\"" + std::string(align) + "\"";
    if (width) cell += " width=\"" + std::to_string(width) + "\"";
    return cell + " style=\"" + kHeadCell + "\"><b>" + text + "</b></th>";
}

// Begins either kind of receipt. It returns with the header's div still open, so the caller has to
// finish with footer().
Doc start(const Json& data) {
    Doc d;
    d.symbol = text_of(data, "currency", setting_default::kCurrency);
    d.header(text_of(data, "hospital_name", kHospitalName), text_of(data, "hospital_address", kHospitalAddress),
             text_of(data, "hospital_phone", kHospitalPhone));
    return d;
}

}  // namespace

// The receipt of a counter sale. Missing texts print a dash or a default and missing amounts print
// as zero, so incomplete data still gives a complete page.
std::string generate_pos_receipt_html(const Json& data) {
    Doc d = start(data);
    d.open_info();
    d.info_row("Receipt No:", text_of(data, "invoice_id", "-"), "Date:", text_of(data, "timestamp", "-"));
    d.info_row("Cashier:", text_of(data, "cashier_name", "-"), "Pay Via:", text_of(data, "payment_method", "Cash"));
    d.html += "<tr><td colspan=\"2\" align=\"left\"><b>Customer:</b> " +
              text_of(data, "patient_name", "Walk-in OTC Customer") + "</td></tr>";
    d.close_table();

    d.open_items(head("Item Description", "left") + head("Qty", "center", 45) + head("Price", "right", 75) +
                 head("Total", "right", 80));
    for (const Json& item : items_of(data)) {
        // An entry that is not an object is replaced by an empty one and still gets a row: a dash
        // for the name, quantity 0 and zero amounts. The reference extends the life of the
        // temporary this expression makes.
        const Json& it = item.is_object() ? item : Json::object();
        const Cents price = amount_of(it, "price");
        const std::int64_t qty = quantity_of(it);
        // The lots the units came from, a line each under the item; the line
        // under the last closes the item.
        const Json lots = it.contains("lots") && it["lots"].is_array() ? it["lots"] : Json::array();
        const std::string cell = lots.empty() ? kRowCell : "";
        // The line total is worked out here in cents: a price of 12.50 and a quantity of 3 give
        // 1250 × 3 = 3750, shown as 37.50. The figures in the totals table are printed as the data
        // states them, not added up from these rows.
        d.html += std::string("<tr><td style=\"") + cell + " font-weight: 600;\">" + text_of(it, "name", "-") +
                  "</td><td align=\"center\" style=\"" + cell + "\">" + std::to_string(qty) +
                  "</td><td align=\"right\" style=\"" + cell + "\">" + d.money(price, false) +
                  "</td><td align=\"right\" style=\"" + cell + " font-weight: bold;\">" +
                  d.money(price * qty, false) + "</td></tr>";
        for (std::size_t i = 0; i < lots.size(); ++i) {
            const Json& lot = lots[i].is_object() ? lots[i] : Json::object();
            // With two lots, i = 0 gets no border and i = 1 gets it, since 1 + 1 equals the size.
            const std::string last = i + 1 == lots.size() ? kRowCell : "";
            // The parts are read unescaped because the joined line is escaped once, when it enters
            // the cell below.
            const std::string line = lot_line(plain_text(lot, "lot_number"), plain_text(lot, "expiry_date"));
            // A split line says how many units each lot gave.
            const std::string lot_qty = lots.size() > 1 ? std::to_string(quantity_of(lot)) : "";
            d.html += "<tr><td style=\"" + last + " color: #475569; padding-left: 12px;\">" + html_escape(line) +
                      "</td><td align=\"center\" style=\"" + last + " color: #475569;\">" + lot_qty +
                      "</td><td style=\"" + last + "\"></td><td style=\"" + last + "\"></td></tr>";
        }
    }
    d.close_table();

    // The label names the rate the sale used; a receipt that does not know it says only "Tax:".
    std::string tax_label = "Tax:";
    // A rate that is present but not readable as a number also leaves the plain label in place.
    if (auto it = data.find("tax_rate"); it != data.end())
        if (auto rate = json_real(*it)) tax_label = "Tax (" + rate_text(TaxRate::percent(*rate)) + "%):";
    d.open_totals();
    d.html += "<tr><td>Subtotal:</td><td align=\"right\" style=\"font-weight: 600;\">" +
              d.money(amount_of(data, "subtotal")) + "</td></tr>";
    d.html += "<tr style=\"color: #475569;\"><td>" + tax_label + "</td><td align=\"right\">+ " +
              d.money(amount_of(data, "tax")) + "</td></tr>";
    // The minus sign is fixed text, as the plus before the tax is, so the data gives a discount as
    // a positive amount.
    d.html += "<tr style=\"color: #dc2626;\"><td>Discount:</td><td align=\"right\">- " +
              d.money(amount_of(data, "discount")) + "</td></tr>";
    d.html += "<tr style=\"font-size: 14px;\"><td style=\"border-top: 1px solid #cbd5e1; font-weight: 800;\">GRAND "
              "TOTAL:</td><td align=\"right\" style=\"border-top: 1px solid #cbd5e1; font-size: 15px; font-weight: "
              "800; color: #047857;\">" +
              d.money(amount_of(data, "total")) + "</td></tr>";
    d.html += "<tr><td>Tendered:</td><td align=\"right\" style=\"font-weight: 600;\">" +
              d.money(amount_of(data, "tendered")) + "</td></tr>";
    d.html += "<tr style=\"font-size: 13px; font-weight: 800;\"><td style=\"border-top: 1px dotted #cbd5e1;\">Change "
              "Due:</td><td align=\"right\" style=\"border-top: 1px dotted #cbd5e1;\">" +
              d.money(amount_of(data, "change_amount")) + "</td></tr>";
    d.close_table();
    d.footer("Thank you for visiting " + text_of(data, "hospital_name", kHospitalName) + "!",
             "Please retain this official bill for records.");
    return d.html;
}

// The receipt of a hospital invoice. Its rows have one amount and no quantity column, so a
// quantity has to be written into the description.
std::string generate_invoice_receipt_html(const Json& data) {
    Doc d = start(data);
    d.open_info();
    d.info_row("Invoice ID:", text_of(data, "id", "-"), "Date:", text_of(data, "date", "-"));
    d.info_row("Patient:", text_of(data, "patient_name", "-"), "MRN:", text_of(data, "mrn", "-"));
    std::string status = text_of(data, "status", "Paid");
    // The cast is needed because std::toupper takes unsigned char values, while the bytes of a
    // UTF-8 text can be negative as plain char.
    for (char& c : status) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    d.info_row("Payment Via:", text_of(data, "payment_method", "Cash"), "Status:",
               "<span style=\"font-weight: bold; color: #047857;\">" + status + "</span>");
    d.close_table();

    d.open_items(head("Service / Item Description", "left") + head("Amount", "right", 100));
    for (const Json& item : items_of(data)) {
        const Json& it = item.is_object() ? item : Json::object();
        std::string description = text_of(it, "item", "Hospital Service");
        // The usual entry of an invoice: a description under "item" and its amount under "cost".
        // An entry that has "item" stays on this path even if it also has a "name".
        Cents amount = amount_of(it, "cost");
        // A sale's invoice keeps the sale's cart items: named by medication, priced by quantity.
        if (!it.contains("item") && it.contains("name")) {
            description = text_of(it, "name", "-") + " \u00d7 " + std::to_string(quantity_of(it));
            // A "cost" that is given wins, even when it is zero; without one, a price of 12.50 and
            // a quantity of 4 give 50.00.
            if (!has_amount(it, "cost")) amount = amount_of(it, "price") * quantity_of(it);
        }
        d.html += std::string("<tr><td style=\"") + kRowCell + " font-weight: 600;\">" + description +
                  "</td><td align=\"right\" style=\"" + kRowCell + " font-weight: bold;\">" + d.money(amount) +
                  "</td></tr>";
    }
    d.close_table();

    d.open_totals();
    d.html += "<tr style=\"font-size: 13px; font-weight: 700;\"><td>Total Billed:</td><td align=\"right\">" +
              d.money(amount_of(data, "total_amount")) + "</td></tr>";
    d.html += "<tr style=\"font-size: 14px; font-weight: 800; color: #047857;\"><td>Amount Settled:</td><td "
              "align=\"right\" style=\"font-size: 15px;\">" +
              d.money(amount_of(data, "paid_amount")) + "</td></tr>";
    d.close_table();
    d.footer("Thank you for choosing " + text_of(data, "hospital_name", kHospitalName) + ".",
             "Please retain this official hospital invoice for records.");
    return d.html;
}

// These are the keys start() reads. Renaming one here alone raises no error: the receipt would
// just fall back to the default for that field.
Json receipt_identity(const HospitalIdentity& hospital) {
    return Json{{"hospital_name", hospital.name},
                {"hospital_address", hospital.address},
                {"hospital_phone", hospital.phone},
                {"currency", hospital.currency}};
}

Json receipt_identity(const Database& db) { return receipt_identity(hospital_identity(db)); }

// The comparison is exact, so any stored value other than "A4" means the 80 mm roll.
ReceiptPaper receipt_paper_setting(const Database& db) {
    return db.get_setting("receipt_paper", "80mm") == "A4" ? ReceiptPaper::A4 : ReceiptPaper::Roll80mm;
}

// With exceptions switched off, malformed text parses to a discarded value, which is not an array.
// Broken JSON, an empty text and a lone object therefore all give an empty list instead of
// throwing.
Json parse_item_list(const std::string& items_json) {
    Json items = Json::parse(items_json, nullptr, false);
    return items.is_array() ? items : Json::array();
}

// ---- printing ----

namespace {
// Created on first use, with the default already in place; install() keeps it from becoming null,
// so get() can dereference it unchecked.
std::unique_ptr<ReceiptPrinting>& current_printing() {
    static std::unique_ptr<ReceiptPrinting> p = std::make_unique<ReceiptPrinting>();
    return p;
}
// Empty until set_open_hook is called, and open() tests for that.
ReceiptDialog::OpenHook& open_hook() {
    static ReceiptDialog::OpenHook hook;
    return hook;
}
}  // namespace

// The dialog writes the user's choice straight into the caller's printer. False means the user
// cancelled, which is not an error.
bool ReceiptPrinting::choose_printer(QPrinter& printer, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    // Printing to a file is "Save as PDF", through Prompts: the print dialog's
    // own file entry browses with a stock file dialog and opens the chosen
    // file to test it, which may be the database.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    return dialog.exec() == QDialog::Accepted;
}

ReceiptPrinting& ReceiptPrinting::get() { return *current_printing(); }

// The implementation in use until now is destroyed here, so a reference obtained earlier from
// get() must not be kept across this call. A null pointer brings the default back.
void ReceiptPrinting::install(std::unique_ptr<ReceiptPrinting> printing) {
    current_printing() = printing ? std::move(printing) : std::make_unique<ReceiptPrinting>();
}

namespace {

// Layout units: CSS pixels, 96 to the inch (a receipt's 11 px is 8.25 pt).
constexpr double kLayoutDpi = 96.0;
// About 3.78 layout pixels to the millimetre.
constexpr double kPixelsPerMm = kLayoutDpi / 25.4;
constexpr double kRollWidthMm = 80.0;
// Margins in mm: the roll's are what a till printer cannot reach anyway, and
// leave the item names room beside the three amount columns.
const QMarginsF kRollMargins(2, 4, 2, 4);
const QMarginsF kSheetMargins(15, 15, 15, 15);

// A copy of the document laid out at kLayoutDpi whatever the screen, so the
// printed size follows from the document alone.
struct LayoutCopy {
    // The document's layout keeps a pointer to this image, so it must outlive the document:
    // members are destroyed in reverse order, which is why it is declared first. For the same
    // reason a LayoutCopy has to stay where it was built.
    QImage device{1, 1, QImage::Format_RGB32};
    std::unique_ptr<QTextDocument> doc;

    explicit LayoutCopy(const QTextDocument& source) : doc(source.clone()) {
        // 96 / 0.0254 is 3779.5, rounded to 3780 dots per metre, the unit QImage takes.
        const int dots_per_metre = qRound(kLayoutDpi / 0.0254);
        device.setDotsPerMeterX(dots_per_metre);
        device.setDotsPerMeterY(dots_per_metre);
        doc->documentLayout()->setPaintDevice(&device);
    }
};

// Sets the printer's page for the paper. The roll's page is as long as the
// document laid out across what the printer can reach of its width. A printer
// that cannot take our margins keeps its own, and the layout follows them.
void set_page(QPrinter& printer, QTextDocument& doc, ReceiptPaper paper) {
    // Keeps the painter's origin at the corner of the printable area, so the margins lie outside
    // what print_document draws.
    printer.setFullPage(false);
    if (paper == ReceiptPaper::A4) {
        // A sheet needs no measuring here; print_document gives the document its page size once
        // the painter has begun.
        printer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, kSheetMargins, QPageLayout::Millimeter));
        return;
    }
    doc.setDocumentMargin(0);  // the paper's margins stand in for it
    const auto roll = [](double length_mm) {
        return QPageSize(QSizeF(kRollWidthMm, length_mm), QPageSize::Millimeter, "Receipt roll 80 mm",
                         QPageSize::ExactMatch);
    };
    // The length depends on the text's height, which depends on the width the printer allows. So a
    // provisional page of 297 mm goes in first, only to read back the width and margins the
    // printer accepted.
    printer.setPageLayout(QPageLayout(roll(297), QPageLayout::Portrait, kRollMargins, QPageLayout::Millimeter));
    const QPageLayout first = printer.pageLayout();
    // With our own margins kept, 80 - 2 - 2 = 76 mm gives a text width of about 287 pixels.
    doc.setTextWidth(first.paintRect(QPageLayout::Millimeter).width() * kPixelsPerMm);
    const QMarginsF margins = first.margins(QPageLayout::Millimeter);
    // Measured only now that margin and width are set. A text 500 pixels high takes 132.3 mm, plus
    // 4 mm above and below makes 140.3, rounded up to 141 so that the last line is not cut.
    printer.setPageSize(roll(std::ceil(doc.size().height() / kPixelsPerMm + margins.top() + margins.bottom())));
}

}  // namespace

// Prints to the file named in the printer, or to the device when no file is named. Returns an
// empty text on success, otherwise a sentence for the user. The caller's document is not changed.
QString print_document(const QTextDocument& document, QPrinter& printer, ReceiptPaper paper) {
    const QString file = printer.outputFileName();
    // A printer name the print server does not know would print on its default queue.
    if (file.isEmpty() && (!printer.isValid() || printer.printerName().isEmpty() ||
                           QPrinterInfo::printerInfo(printer.printerName()).isNull()))
        return "No printer is available.";
    // This refusal has to stand before the removal that follows, which would otherwise delete the
    // database file.
    if (!file.isEmpty() && is_database_file(file)) return "The file could not be written: " + QString(kDatabaseFileRefusal);
    if (!file.isEmpty()) QFile::remove(file);  // so a stale file cannot pass for this print

    LayoutCopy copy(document);
    // The page is settled before the painter begins, because begin() starts the job with the page
    // the printer has then.
    set_page(printer, *copy.doc, paper);
    if (file.isEmpty() && paper == ReceiptPaper::Roll80mm) {
        // The print server would put a page size its queue does not list on its
        // default paper; the roll's size goes with the job as a custom size.
        const QSizeF mm = printer.pageLayout().pageSize().size(QPageSize::Millimeter);
        const auto kPrintServerOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
        printer.printEngine()->setProperty(
            kPrintServerOptions, QStringList{"PageSize", QString("Custom.%1x%2mm").arg(mm.width()).arg(mm.height())});
    }
    QPainter painter;
    if (!painter.begin(&printer))
        return file.isEmpty() ? "The printer reported an error." : "The file could not be written: " + file;

    // The printable area in layout pixels; the document is cut into pages of that height.
    const QRectF area = printer.pageRect(QPrinter::DevicePixel);
    // Printer dots per layout pixel: 6.25 at 600 dpi. The 180 mm between an A4 sheet's margins are
    // then about 4252 dots, or 680 layout pixels.
    const double scale_x = printer.logicalDpiX() / kLayoutDpi;
    const double scale_y = printer.logicalDpiY() / kLayoutDpi;
    const QSizeF page(area.width() / scale_x, area.height() / scale_y);
    // Setting the page size reflows the copy with page breaks, so it must come before the page
    // count is read. The roll keeps the width from set_page and is one page as long as its text.
    if (paper == ReceiptPaper::A4) copy.doc->setPageSize(page);
    const int pages = paper == ReceiptPaper::A4 ? copy.doc->pageCount() : 1;
    for (int i = 0; i < pages; ++i) {
        // begin() has already opened the first page; calling newPage for it too would put out a
        // blank one.
        if (i > 0) printer.newPage();
        // Save and restore keep one page's scale and shift from adding to the next page's.
        painter.save();
        painter.scale(scale_x, scale_y);
        // Comes after the scaling, so the shift is in layout pixels. With pages 1009 pixels high,
        // the second page moves the document up by 1009, and the rectangle passed to drawContents
        // limits drawing to that strip.
        painter.translate(0, -i * page.height());
        copy.doc->drawContents(&painter, QRectF(QPointF(0, i * page.height()), page));
        painter.restore();
    }
    // The job is completed here, so the printer's state and the file's size are meaningful only
    // after this call.
    painter.end();

    if (printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted)
        return file.isEmpty() ? "The printer reported an error." : "The file could not be written: " + file;
    // QFileInfo gives size 0 for a missing file too, so this catches both an empty file and one
    // that was never created.
    if (!file.isEmpty() && QFileInfo(file).size() == 0) return "The file could not be written: " + file;
    return {};
}

// ---- the preview window ----

ReceiptDialog::ReceiptDialog(const QString& title, const QString& html, const QString& text, QWidget* parent)
    : QDialog(parent) {
    setObjectName("ReceiptDialog");
    setWindowTitle(title);
    setFixedWidth(520);
    setMinimumHeight(640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);

    auto* paper = new QFrame(this);
    paper->setObjectName("ReceiptPaper");
    paper->setStyleSheet("QFrame#ReceiptPaper { background-color: #ffffff; border: 1px solid #cbd5e1; "
                         "border-radius: 8px; }");
    auto* paper_layout = new QVBoxLayout(paper);
    paper_layout->setContentsMargins(12, 12, 12, 12);
    // Its document is what both buttons print, so whatever is loaded here is what ends up on
    // paper.
    browser_ = new QTextBrowser(paper);
    browser_->setObjectName("receipt_browser");
    browser_->setAccessibleName("Receipt");
    browser_->setReadOnly(true);
    browser_->setOpenExternalLinks(false);
    // Clicking a link must not load another page into the browser, as the buttons would then print
    // that page.
    browser_->setOpenLinks(false);
    browser_->setStyleSheet("QTextBrowser { background-color: #ffffff; color: #0f172a; border: none; }");
    // The plain text is used only when there is no HTML, and is not read as markup.
    if (!html.isEmpty())
        browser_->setHtml(html);
    else
        browser_->setPlainText(text);
    paper_layout->addWidget(browser_);
    layout->addWidget(paper, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    const auto button = [&](const QString& label, const char* name, const char* colour) {
        auto* b = new QPushButton(label, this);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        // Push buttons in a dialog are auto-default, so Enter would press whichever has the focus.
        // With that off and Done as the default, Enter closes the window instead of printing.
        b->setAutoDefault(false);
        b->setStyleSheet(QString("QPushButton { background-color: %1; color: #ffffff; font-weight: bold; "
                                 "font-size: 13px; border-radius: 6px; border: none; padding: 10px; }")
                             .arg(colour));
        buttons->addWidget(b);
        return b;
    };
    auto* print = button("\U0001F5A8\uFE0F Print Receipt", "btn_print_receipt", "#047857");
    auto* pdf = button("\U0001F4BE Save as PDF", "btn_save_pdf", "#0369a1");
    auto* done = button("Done", "btn_done", "#334155");
    done->setDefault(true);
    layout->addLayout(buttons);
    connect(print, &QPushButton::clicked, this, &ReceiptDialog::handle_print);
    connect(pdf, &QPushButton::clicked, this, &ReceiptDialog::save_pdf);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

// Cancelling the printer chooser ends this without a message; after that the user is told of
// either success or failure.
void ReceiptDialog::handle_print() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle());
    if (!ReceiptPrinting::get().choose_printer(printer, this)) return;
    // Any non-empty text from print_document is a failure, and is appended to the warning as its
    // reason.
    const QString error = print_document(*browser_->document(), printer, paper_);
    if (!error.isEmpty()) {
        Prompts::get().warning(this, "Print Failed", "The receipt was not printed. " + error);
        return;
    }
    Prompts::get().information(this, "Printed", "Receipt sent to printer successfully.");
}

void ReceiptDialog::save_pdf() {
    const QString path = ask_pdf_path(this, "Save Receipt as PDF", windowTitle(), "receipt");
    // An empty path ends the action silently, with nothing written.
    if (path.isEmpty()) return;

    const QFileInfo target(path);
    // The drawing step is passed as a callback and uses the same print_document and paper_ as a
    // paper print, so both are laid out by the same rules. Its error text goes back through
    // write_private_pdf.
    const QString error = write_private_pdf(path, windowTitle(), [this](QPrinter& printer) {
        return print_document(*browser_->document(), printer, paper_);
    });
    if (!error.isEmpty()) {
        Prompts::get().warning(this, "Save Failed", "The receipt was not saved. " + error);
        return;
    }
    Prompts::get().information(this, "Saved", "Receipt saved to " + target.absoluteFilePath() + ".");
}

// Without a hook this blocks until the window is closed. With one, the dialog is only handed over,
// and exec() is not called here.
void ReceiptDialog::open(ReceiptDialog& dialog) {
    if (open_hook())
        open_hook()(dialog);
    else
        dialog.exec();
}

// Passing an empty hook restores the modal exec().
void ReceiptDialog::set_open_hook(OpenHook hook) { open_hook() = std::move(hook); }

}  // namespace medivane
