#pragma once
// Receipts opened by a view are recorded instead of shown modally, and the
// print seam writes PDF files (or fails) instead of asking for a printer.
#include <QPrinter>
#include <QProcess>
#include <QString>
#include <QTextBrowser>
#include <functional>
#include <vector>

#include "ui/components/receipt_dialog.h"

namespace medivane::testing {

struct ShownReceipt {
    QString title;
    QString text;  // the document's plain text, white space simplified
};

class ReceiptCapture {
public:
    // `also` runs on each dialog while it is open (to print it, for example).
    explicit ReceiptCapture(std::function<void(ReceiptDialog&)> also = {}) {
        ReceiptDialog::set_open_hook([this, also](ReceiptDialog& d) {
            shown.push_back({d.windowTitle(), d.browser()->toPlainText().simplified()});
            if (also) also(d);
        });
    }
    ~ReceiptCapture() { ReceiptDialog::set_open_hook({}); }
    std::vector<ShownReceipt> shown;
};

// Prints to the given PDF file; a cancelled dialog when cancel is set.
class PdfPrinting : public ReceiptPrinting {
public:
    PdfPrinting(QString file, bool cancel = false) : file_(std::move(file)), cancel_(cancel) {}
    bool choose_printer(QPrinter& printer, QWidget*) override {
        if (cancel_) return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file_);
        return true;
    }

private:
    QString file_;
    bool cancel_;
};

struct PrintingGuard {
    explicit PrintingGuard(std::unique_ptr<ReceiptPrinting> p) { ReceiptPrinting::install(std::move(p)); }
    ~PrintingGuard() { ReceiptPrinting::install(nullptr); }
};

// The text of a PDF file as pdftotext reads it.
inline QString pdf_text(const QString& file) {
    QProcess p;
    p.start("pdftotext", {"-layout", file, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace medivane::testing
