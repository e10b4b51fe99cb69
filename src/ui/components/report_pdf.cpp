/*
 * Draws a report as a chart and a paged A4 table, and saves it as PDF or CSV. print_report sets up
 * the printer, measures the columns and counts the pages before it draws, because each footer
 * names the total; the chart goes on page one and the table runs on from there. save_report_pdf
 * hands print_report to write_private_pdf as the drawing step, while paint_report_chart works on
 * whatever painter and box it is given. Printing and saving return an empty string on success,
 * otherwise the reason.
 */
#include "ui/components/report_pdf.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>

#include "core/file_io.h"
#include "core/money.h"
#include "ui/components/pdf_file.h"
#include "ui/components/qt_text.h"

namespace medivane {

namespace {

// Series colours that read on white paper and on both themes' cards.
const QColor kSeriesColours[] = {QColor(37, 99, 235), QColor(234, 88, 12), QColor(22, 163, 74),
                                 QColor(147, 51, 234), QColor(220, 38, 38), QColor(8, 145, 178)};

// Money values are in cents and are rounded to a whole cent. Other values print without decimals
// when they are within 1e-9 of a whole number, which absorbs the drift of adding steps as doubles:
// 5 prints as "5", 2.5 as "2.5".
QString axis_number(double v, bool money) {
    if (money) return qs(cents_text(static_cast<Cents>(std::llround(v)), true));
    return std::abs(v - std::round(v)) < 1e-9 ? QString::number(static_cast<long long>(std::llround(v)))
                                               : QString::number(v, 'f', 1);
}

}  // namespace

// Gives the smallest of 1, 2, 2.5, 5 or 10 times a power of ten that is not below range / parts.
// For a range of 130 in 4 parts, raw is 32.5 and magnitude 10; 10, 20 and 25 are too small, so the
// step is 50. The range must be above 0, since the logarithm of 0 is not finite.
double round_step(double range, int parts) {
    const double raw = range / parts;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0})
        if (m * magnitude >= raw) return m * magnitude;
    return 10 * magnitude;
}

void paint_report_chart(QPainter& p, const QRectF& box, const ReportChart& chart, const ChartInk& ink) {
    // The caller's font, pen and render hints come back at restore, so each way out of this
    // function has to call it.
    p.save();
    QFont font = p.font();
    font.setPixelSize(12);
    font.setBold(false);
    p.setFont(font);
    const QFontMetricsF fm(font);
    p.setPen(ink.text);
    if (chart.labels.empty() || chart.series.empty()) {
        p.drawText(box, Qt::AlignCenter, "Nothing to chart in this period.");
        p.restore();
        return;
    }
    // Starting from 0 keeps the axis based at zero, and charts whose values are all zero get a
    // step of 1.
    double top = 0;
    for (const ReportSeries& s : chart.series)
        for (double v : s.values) top = std::max(top, v);
    const double step = top > 0 ? round_step(top, 4) : 1;
    // The axis ends on a whole step: a top of 130 with step 50 gives 150. The outer max leaves one
    // step when top is 0, so the divisions by max below never divide by zero.
    const double max = std::max(step, std::ceil(top / step) * step);

    // Legend along the top.
    double x = box.left();
    const double legend_y = box.top();
    // Colours are picked by series index, and the lines and bars below use the same rule, so the
    // legend matches them. A seventh series takes the first colour again.
    for (std::size_t i = 0; i < chart.series.size(); ++i) {
        const QColor c = kSeriesColours[i % std::size(kSeriesColours)];
        p.fillRect(QRectF(x, legend_y + 3, 12, 10), c);
        const QString name = qs(chart.series[i].name);
        p.drawText(QRectF(x + 16, legend_y, fm.horizontalAdvance(name) + 4, 16), Qt::AlignLeft | Qt::AlignVCenter, name);
        x += 16 + fm.horizontalAdvance(name) + 18;
    }
    p.drawText(QRectF(box.left(), legend_y, box.width(), 16), Qt::AlignRight | Qt::AlignVCenter,
               qs(chart.value_title) + (chart.money ? " (amount)" : ""));

    double axis_width = 0;
    // The numbers are measured before the plot is placed, since their width sets its left edge.
    // Half a step of slack keeps the top line when the added steps land slightly above max; the
    // drawing loop below must use the same bound.
    for (double v = 0; v <= max + step / 2; v += step)
        axis_width = std::max(axis_width, fm.horizontalAdvance(axis_number(v, chart.money)));
    // 24 px above the plot hold the legend and 20 px below it the labels.
    const QRectF plot(box.left() + axis_width + 8, box.top() + 24, box.width() - axis_width - 10,
                      box.height() - 24 - 20);
    // The grid and the value axis.
    for (double v = 0; v <= max + step / 2; v += step) {
        // Painter y grows downwards, so 0 sits on the bottom edge and max on the top one.
        const double y = plot.bottom() - v / max * plot.height();
        p.setPen(QPen(ink.grid, 0.6));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(ink.text);
        p.drawText(QRectF(box.left(), y - 8, axis_width, 16), Qt::AlignRight | Qt::AlignVCenter,
                   axis_number(v, chart.money));
    }
    const std::size_t n = chart.labels.size();
    const double slot = plot.width() / static_cast<double>(n);
    // Labels thinned so that none overlaps the next.
    double widest = 0;
    for (const std::string& l : chart.labels) widest = std::max(widest, fm.horizontalAdvance(qs(l)));
    // With a widest label of 40 px and slots of 20 px, 48 / 20 rounds up to 3 and every third
    // label is drawn.
    const std::size_t every = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil((widest + 8) / slot)));
    for (std::size_t i = 0; i < n; i += every) {
        const double cx = plot.left() + slot * (static_cast<double>(i) + 0.5);
        const QString label = qs(chart.labels[i]);
        p.drawText(QRectF(cx - widest / 2 - 4, plot.bottom() + 2, widest + 8, 16), Qt::AlignHCenter | Qt::AlignTop,
                   fm.elidedText(label, Qt::ElideRight, std::max(slot * static_cast<double>(every) - 4, 20.0)));
    }
    // Both drawings below read values[i] for every label, so each series must hold at least as
    // many values as there are labels.
    const std::size_t m = chart.series.size();
    if (chart.lines) {
        p.setRenderHint(QPainter::Antialiasing, true);
        for (std::size_t s = 0; s < m; ++s) {
            QPolygonF line;
            for (std::size_t i = 0; i < n; ++i)
                line << QPointF(plot.left() + slot * (static_cast<double>(i) + 0.5),
                                plot.bottom() - chart.series[s].values[i] / max * plot.height());
            p.setPen(QPen(kSeriesColours[s % std::size(kSeriesColours)], 1.8));
            p.drawPolyline(line);
            if (n <= 62)
                for (const QPointF& pt : line) p.drawEllipse(pt, 1.8, 1.8);
        }
    } else {
        // The series share 80% of a slot, with a tenth left free on each side: a 50 px slot with
        // two series has 20 px bars starting 5 px in. Crowded charts still get bars half a pixel
        // wide.
        const double bar = std::max(0.5, slot * 0.8 / static_cast<double>(m));
        for (std::size_t s = 0; s < m; ++s)
            for (std::size_t i = 0; i < n; ++i) {
                const double v = chart.series[s].values[i];
                if (v <= 0) continue;
                const double h = v / max * plot.height();
                p.fillRect(QRectF(plot.left() + slot * static_cast<double>(i) + slot * 0.1 + bar * static_cast<double>(s),
                                  plot.bottom() - h, bar, h),
                           kSeriesColours[s % std::size(kSeriesColours)]);
            }
    }
    // Drawn last, so the base line lies over the feet of the bars.
    p.setPen(QPen(ink.text, 0.8));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.restore();
}

QString print_report(QPrinter& printer, const ReportResult& r, const ReportHeading& h) {
    const ReportDef& def = *r.def;
    // An output file name means a PDF, which needs no printer; an empty one means a real printer,
    // and the checks and error texts below differ by this.
    const QString file = printer.outputFileName();
    // A printer name the print server does not know would print on its default queue.
    if (file.isEmpty() && (!printer.isValid() || printer.printerName().isEmpty() ||
                           QPrinterInfo::printerInfo(printer.printerName()).isNull()))
        return "No printer is available.";
    printer.setPageSize(QPageSize(QPageSize::A4));
    // Wide tables print across the page.
    printer.setPageOrientation(def.columns.size() > 8 ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    printer.setDocName(qs(def.title));
    QPainter p;
    if (!p.begin(&printer)) return file.isEmpty() ? "The printer reported an error." : "The PDF could not be started.";
    // Laid out in 96-dpi pixels: 12 px is 9 pt on paper.
    const double scale = printer.resolution() / 96.0;
    // At 1200 dpi the scale is 12.5, so 12 px cover 150 dots, an eighth of an inch. The page
    // rectangle is divided by the same scale, so all the layout below is in these pixels.
    p.scale(scale, scale);
    const QRectF page(QPointF(0, 0), QSizeF(printer.pageRect(QPrinter::DevicePixel).size()) / scale);
    const QColor ink(Qt::black);
    QFont body = p.font();
    body.setPixelSize(12);
    body.setBold(false);
    QFont bold = body;
    bold.setBold(true);

    // Column widths from what they hold (the first rows tell enough), scaled to the page.
    const std::size_t cols = def.columns.size();
    std::vector<double> widths(cols, 0);
    const QFontMetricsF fm(body), fmb(bold);
    for (std::size_t c = 0; c < cols; ++c) {
        // A heading wraps onto two lines: its longest word must fit.
        for (const QString& word : QString(def.columns[c].title).split(' '))
            widths[c] = std::max(widths[c], fmb.horizontalAdvance(word) + 10);
        // A wider cell after row 400 does not widen its column; table_row shortens it with an
        // ellipsis. The 10 px added cover the 3 px kept free on each side of a cell.
        for (std::size_t i = 0; i < std::min<std::size_t>(r.rows.size(), 400); ++i)
            widths[c] = std::max(widths[c], fm.horizontalAdvance(qs(cell_text(r.rows[i], def.columns[c]))) + 10);
        if (r.totals) widths[c] = std::max(widths[c], fmb.horizontalAdvance(qs(cell_text(*r.totals, def.columns[c]))) + 10);
    }
    double total_width = 0;
    for (double w : widths) total_width += w;
    // One factor stretches or shrinks all columns to fill the page exactly: widths of 200 and 300
    // on a 700 px page become 280 and 420.
    for (double& w : widths) w *= page.width() / total_width;

    const double row_height = 17, heading_height = 32;
    // The frame drawing below places its text and rules inside these heights, so a line added to a
    // header needs its height raised here too.
    const double first_header = 104, later_header = 40, footer = 22;
    const double chart_height = std::min(260.0, page.height() * 0.4);
    const double first_table_top = first_header + chart_height + 12;
    // On a page 1032 px high, a table starting at 376 has room for 602 / 17, so 35 rows, and one
    // starting at 40 has room for 55. The minimum of 1 keeps the page count from dividing by zero.
    const auto rows_fitting = [&](double top) {
        return std::max(1, static_cast<int>((page.height() - footer - top - heading_height) / row_height));
    };
    // The totals row takes a line like any other and can cause a page of its own.
    const std::size_t lines = r.rows.size() + (r.totals ? 1 : 0);
    const int first_rows = rows_fitting(first_table_top), later_rows = rows_fitting(later_header);
    int pages = 1;
    // Rounds up: with 35 rows on the first page and 55 on later ones, 100 lines leave 65, and (65
    // + 54) / 55 adds 2 pages, making 3.
    if (lines > static_cast<std::size_t>(first_rows))
        pages += static_cast<int>((lines - static_cast<std::size_t>(first_rows) + later_rows - 1) / later_rows);

    QString filters;
    for (const auto& [label, value] : r.filters)
        filters += (filters.isEmpty() ? "" : "   \u00b7   ") + qs(label) + ": " + qs(value);
    const QString made = "Made " + qs(r.made_at) + " by " + h.made_by;
    // Draws the header and footer of one page and leaves the body font set. Page one has the full
    // heading; later pages repeat only hospital, title and filters on one line.
    const auto frame = [&](int number) {
        p.setPen(ink);
        if (number == 1) {
            QFont f = bold;
            f.setPixelSize(17);
            p.setFont(f);
            p.drawText(QRectF(0, 0, page.width(), 22), Qt::AlignLeft | Qt::AlignVCenter, h.hospital);
            p.setFont(body);
            p.drawText(QRectF(0, 22, page.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                       h.address + (h.phone.isEmpty() ? "" : "   \u00b7   Phone " + h.phone));
            f.setPixelSize(15);
            p.setFont(f);
            p.drawText(QRectF(0, 42, page.width(), 20), Qt::AlignLeft | Qt::AlignVCenter, qs(def.title));
            p.setFont(body);
            p.drawText(QRectF(0, 62, page.width(), 16), Qt::AlignLeft | Qt::AlignVCenter, filters);
            p.drawText(QRectF(0, 78, page.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                       fm.elidedText(qs(def.note), Qt::ElideRight, page.width()));
            p.drawLine(QPointF(0, first_header - 6), QPointF(page.width(), first_header - 6));
        } else {
            p.setFont(bold);
            p.drawText(QRectF(0, 0, page.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                       h.hospital + "   \u00b7   " + qs(def.title));
            p.setFont(body);
            p.drawText(QRectF(0, 0, page.width(), 18), Qt::AlignRight | Qt::AlignVCenter, filters);
            p.drawLine(QPointF(0, later_header - 8), QPointF(page.width(), later_header - 8));
        }
        p.setFont(body);
        p.drawLine(QPointF(0, page.height() - footer + 2), QPointF(page.width(), page.height() - footer + 2));
        p.drawText(QRectF(0, page.height() - footer + 4, page.width(), footer - 4), Qt::AlignLeft | Qt::AlignVCenter, made);
        p.drawText(QRectF(0, page.height() - footer + 4, page.width(), footer - 4), Qt::AlignRight | Qt::AlignVCenter,
                   QString("Page %1 of %2").arg(number).arg(pages));
    };
    // The text comes from a callback by column index, so rows and totals share this code. Text is
    // shortened with the metrics of the font it is drawn in, since bold runs wider; columns of any
    // kind but Text align right.
    const auto table_row = [&](double y, const auto& text_of, bool strong) {
        p.setFont(strong ? bold : body);
        const QFontMetricsF metrics(strong ? bold : body);
        double x = 0;
        for (std::size_t c = 0; c < cols; ++c) {
            const bool number = def.columns[c].kind != CellKind::Text;
            p.drawText(QRectF(x + 3, y, widths[c] - 6, row_height),
                       (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                       metrics.elidedText(text_of(c), Qt::ElideRight, widths[c] - 6));
            x += widths[c];
        }
    };
    // Titles wrap within the 32 px height, which is why the column widths above only had to fit
    // the longest word.
    const auto heading_row = [&](double y) {
        p.fillRect(QRectF(0, y, page.width(), heading_height), QColor(0xe2, 0xe8, 0xf0));
        p.setPen(ink);
        p.setFont(bold);
        double x = 0;
        for (std::size_t c = 0; c < cols; ++c) {
            const bool number = def.columns[c].kind != CellKind::Text;
            p.drawText(QRectF(x + 3, y, widths[c] - 6, heading_height),
                       (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextWordWrap,
                       def.columns[c].title);
            x += widths[c];
        }
    };

    frame(1);
    paint_report_chart(p, QRectF(0, first_header, page.width(), chart_height), r.chart, ChartInk{});
    double y = first_table_top;
    heading_row(y);
    y += heading_height;
    int on_page = 0, page_number = 1;
    for (std::size_t i = 0; i < lines; ++i) {
        // The check comes before a line is drawn, so a page that is exactly full at the end is not
        // followed by an empty one. It uses the same row limits as the page count, which keeps
        // "Page 1 of 3" true.
        if (on_page == (page_number == 1 ? first_rows : later_rows)) {
            if (!printer.newPage()) return "The PDF could not be written.";
            frame(++page_number);
            y = later_header;
            heading_row(y);
            y += heading_height;
            on_page = 0;
        }
        // This index is reached only when there are totals, because only then is lines one more
        // than the row count, so totals is set when it is read.
        const bool total = i == r.rows.size();
        const Row& row = total ? *r.totals : r.rows[i];
        if (total) p.drawLine(QPointF(0, y), QPointF(page.width(), y));
        table_row(y, [&](std::size_t c) { return qs(cell_text(row, def.columns[c])); }, total);
        y += row_height;
        ++on_page;
    }
    // y stands below the column headings here, or below the totals row if there is one.
    if (r.rows.empty()) {
        p.setFont(body);
        p.drawText(QRectF(0, y, page.width(), row_height), Qt::AlignLeft | Qt::AlignVCenter, "No rows in this period.");
    }
    // The painter is ended first, so that the state read next covers the finished job.
    if (!p.end()) return "The PDF could not be written.";
    if (printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted)
        return file.isEmpty() ? "The printer reported an error." : "The PDF could not be written.";
    return "";
}

QString save_report_pdf(const QString& path, const ReportResult& r, const ReportHeading& h) {
    // Refused before anything is written, so a report cannot replace a database file.
    if (is_database_file(path)) return kDatabaseFileRefusal;
    return write_private_pdf(path, qs(r.def->title), [&](QPrinter& printer) { return print_report(printer, r, h); });
}

QString save_report_csv(const QString& path, const ReportResult& r) {
    if (is_database_file(path)) return kDatabaseFileRefusal;
    // An empty optional means the file was written, and becomes the empty string that callers take
    // as success.
    const auto error = write_file_whole(path, report_csv(r));
    return error ? *error : QString();
}

}  // namespace medivane
