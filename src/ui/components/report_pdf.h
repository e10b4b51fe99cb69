#pragma once
// A report as a printed document (A4, vector chart, the table with its header
// on every page, "Page n of m") and as files: the PDF written owner-only
// through write_private_pdf, the CSV through write_file_whole.
#include <QColor>
#include <QRectF>
#include <QString>
#include <optional>

#include "services/reports/report.h"

class QPainter;
class QPrinter;

namespace medivane {

// Who the document names: the hospital's identity and who made the report.
struct ReportHeading {
    QString hospital, address, phone;
    QString made_by;  // "Asha Verma (asha)", or the command line's user
};

// The chart's colours: text and grid from the theme, the series' own.
struct ChartInk {
    QColor text = Qt::black;
    QColor grid = QColor(0xcb, 0xd5, 0xe1);
};
// A step of 1, 2, 2.5 or 5 times a power of ten that cuts the range into
// about `parts` pieces, so a chart's axis reads in round numbers.
double round_step(double range, int parts);

// Draws the chart in box: bars side by side per label, or lines; a value
// axis with round steps, the labels thinned to fit, the legend on top.
void paint_report_chart(QPainter& p, const QRectF& box, const ReportChart& chart, const ChartInk& ink);

// Draws the whole document into the printer (a PDF file or a print queue);
// gives "" or why it failed.
QString print_report(QPrinter& printer, const ReportResult& r, const ReportHeading& h);

// Writes the PDF or the CSV at path, owner-only, whole or not at all; "" or why not.
QString save_report_pdf(const QString& path, const ReportResult& r, const ReportHeading& h);
QString save_report_csv(const QString& path, const ReportResult& r);

}  // namespace medivane
