#pragma once
// Receipts opened by a view are recorded instead of shown modally, and the
// print seam writes PDF files (or fails) instead of asking for a printer.
#include <QPrinter>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <algorithm>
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

// What `pdftotext -bbox` reads from a PDF: the first page's size and every
// word with the height of its box, in points.
struct PdfWords {
    struct Word {
        QString text;
        double height;
        double bottom;  // from the top of its page
        int page;
    };
    double page_width = 0, page_height = 0;
    int pages = 0;
    std::vector<Word> words;

    double median_height() const {
        if (words.empty()) return 0;
        std::vector<double> h;
        for (const Word& w : words) h.push_back(w.height);
        std::nth_element(h.begin(), h.begin() + static_cast<long>(h.size() / 2), h.end());
        return h[h.size() / 2];
    }
    // The last word that reads `text` (a total comes after the items), or nullptr.
    const Word* find(const QString& text) const {
        for (auto w = words.rbegin(); w != words.rend(); ++w)
            if (w->text == text) return &*w;
        return nullptr;
    }
};

inline PdfWords pdf_words(const QString& file) {
    QProcess p;
    p.start("pdftotext", {"-bbox", file, "-"});
    p.waitForFinished(30000);
    const QString xml = QString::fromUtf8(p.readAllStandardOutput());
    PdfWords out;
    static const QRegularExpression tag(
        R"re(<page width="([\d.]+)" height="([\d.]+)">|<word xMin="[\d.-]+" yMin="([\d.-]+)" xMax="[\d.-]+" yMax="([\d.-]+)">([^<]*)</word>)re");
    for (auto it = tag.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) {
            if (out.pages++ == 0) {
                out.page_width = m.captured(1).toDouble();
                out.page_height = m.captured(2).toDouble();
            }
            continue;
        }
        const double top = m.captured(3).toDouble(), bottom = m.captured(4).toDouble();
        QString text = m.captured(5);
        text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
        out.words.push_back({text, bottom - top, bottom, out.pages});
    }
    return out;
}

// The share of a PDF's first page, rendered in grey, that is darker than paper.
inline double inked_share(const QString& file) {
    QTemporaryDir dir;
    QProcess p;
    p.start("pdftoppm", {"-gray", "-r", "72", "-singlefile", "-png", file, dir.filePath("page")});
    p.waitForFinished(60000);
    const QImage image(dir.filePath("page.png"));
    if (image.isNull()) return 0;
    long inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) inked += qGray(image.pixel(x, y)) < 160;
    return double(inked) / (double(image.width()) * image.height());
}

}  // namespace medivane::testing
