/*
 * Charts a patient's vital signs over a chosen period, with a table view and a PDF of both. load()
 * fetches recordings_ for the period, turns them into chart data through vitals_chart_data() and
 * gives that to the chart widget; the table is filled when it is shown. paint_vitals_chart() draws
 * for the screen and the page alike, with one draw_panel() call per panel above a shared time
 * axis. The code relies on recordings_ being in time order, oldest first: the axis start, the
 * table order and the thinning of dense lines depend on it.
 */
#include "ui/dialogs/vitals_chart_dialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/news2.h"
#include "db/database.h"
#include "ui/components/guarded.h"
#include "ui/components/pdf_file.h"
#include "ui/components/prompts.h"
#include "ui/components/qt_text.h"
#include "ui/components/report_pdf.h"
#include "ui/components/table_helpers.h"
#include "core/file_io.h"

namespace medivane {

namespace {

// Indexed by the period box together with kPeriodHours, so both arrays must keep the same order;
// an hour count of 0 stands for all recordings.
const char* const kPeriodNames[] = {"Last 24 hours", "Last 72 hours", "Last 7 days", "All recordings"};
const char* const kMomentFormat = "yyyy-MM-dd HH:mm:ss";

double moment_ms(const std::string& text) {
    return static_cast<double>(QDateTime::fromString(qs(text), kMomentFormat).toMSecsSinceEpoch());
}

// Null and empty both give no value, so a measurement that was not taken leaves no point instead
// of a false 0.
std::optional<double> number(const Row& r, const char* key) {
    if (r.is_null(key) || r.text(key).empty()) return std::nullopt;
    return r.real(key);
}

// A number as a chart prints it: whole numbers without decimals.
QString short_number(double v) {
    // The tolerance absorbs small errors from adding up axis steps: 3.0000000000000004 prints as
    // "3", while 36.84 prints as "36.8".
    return std::abs(v - std::round(v)) < 1e-9 ? QString::number(static_cast<long long>(std::llround(v)))
                                               : QString::number(v, 'f', 1);
}

// The NEWS2 bands behind the score's line: low, medium (5-6), high (7 and more).
struct BandShade {
    double from, to;
    QColor colour;
};
// The limits lie at halves so that whole scores fall inside a band: 4 is below 4.5 and 5 above it.
// The last limit, 100, is cut to the top of the panel when drawn.
const BandShade kScoreShades[] = {
    {0, 4.5, QColor(22, 163, 74, 40)}, {4.5, 6.5, QColor(234, 88, 12, 50)}, {6.5, 100, QColor(220, 38, 38, 50)}};

// Draws the title and legend, the shades of a stepped panel, the grid with its labels, then the
// series. Both spans are divisors, so to must exceed from and panel.high must exceed panel.low;
// vitals_chart_data() provides for both. The 44 units on the left and 8 on the right are repeated
// in paint_vitals_chart(), so change them together.
void draw_panel(QPainter& p, const QRectF& box, const ChartPanel& panel, double from, double to, const QColor& text) {
    const double label_width = 44;
    const double title_height = 16;
    const QRectF plot(box.left() + label_width, box.top() + title_height, box.width() - label_width - 8,
                      box.height() - title_height - 4);
    const auto x_of = [&](double t) { return plot.left() + (t - from) / (to - from) * plot.width(); };
    // Painter y grows downwards, so values are measured up from the bottom: on a panel from 40 to
    // 200, a value of 120 lands at half height.
    const auto y_of = [&](double v) { return plot.bottom() - (v - panel.low) / (panel.high - panel.low) * plot.height(); };

    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(text);
    double x = box.left();
    p.drawText(QRectF(x, box.top(), box.width(), title_height), Qt::AlignLeft | Qt::AlignVCenter, panel.title);
    x += p.fontMetrics().horizontalAdvance(panel.title) + 14;
    font.setBold(false);
    p.setFont(font);
    // The legend: a colour key for each series beside the title.
    if (panel.series.size() > 1) {
        for (const ChartSeries& s : panel.series) {
            p.fillRect(QRectF(x, box.top() + 4, 10, 8), s.colour);
            p.setPen(text);
            p.drawText(QRectF(x + 14, box.top(), 200, title_height), Qt::AlignLeft | Qt::AlignVCenter, s.name);
            x += 14 + p.fontMetrics().horizontalAdvance(s.name) + 12;
        }
    }

    if (panel.stepped)
        for (const BandShade& b : kScoreShades) {
            // Each band is cut to the panel's range: with 0 to 10, the top band runs from 6.5 to
            // 10. A band outside the range ends up with top at or below bottom and is skipped.
            const double top = std::min(b.to, panel.high), bottom = std::max(b.from, panel.low);
            if (top > bottom) p.fillRect(QRectF(QPointF(plot.left(), y_of(top)), QPointF(plot.right(), y_of(bottom))), b.colour);
        }
    QColor grid = text;
    grid.setAlpha(50);
    p.setPen(QPen(grid, 1));
    p.drawRect(plot);
    // As many round values as fit one above another.
    const int parts = std::clamp(static_cast<int>(plot.height() / 24), 1, 5);
    const double step = round_step(panel.high - panel.low, parts);
    // Starts at the first multiple of the step inside the panel: a low of 35 with a step of 2
    // gives 36. The extra step / 1000 keeps the topmost label when repeated adding has drifted
    // just past high.
    for (double v = std::ceil(panel.low / step) * step; v <= panel.high + step / 1000; v += step) {
        const double y = y_of(v);
        p.setPen(QPen(grid, 1));
        if (v > panel.low && v < panel.high) p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(text);
        p.drawText(QRectF(box.left(), y - 7, label_width - 6, 14), Qt::AlignRight | Qt::AlignVCenter, short_number(v));
    }

    p.save();
    // The clip reaches 4 units past the plot so that dots of radius 2.5 on its edge stay whole;
    // restore() after the loop removes it.
    p.setClipRect(plot.adjusted(-4, -4, 4, 4));
    for (const ChartSeries& s : panel.series) {
        if (s.points.empty()) continue;
        // Many points: a thin line without smoothing, which the raster engine
        // draws on its fast path (a smoothed or wide one costs a hundred times
        // more); and where points outnumber pixel columns, each column draws
        // only its first, lowest, highest and last value, which keeps every
        // peak and dip while the line costs the width of the plot, not the
        // length of the chart.
        const bool dense = s.points.size() * 4 > static_cast<std::size_t>(plot.width());
        // On a plot 900 units wide, 225 points are still smoothed and 226 count as dense.
        p.setRenderHint(QPainter::Antialiasing, !dense);
        std::vector<QPointF> line;
        line.reserve(dense ? static_cast<std::size_t>(plot.width()) * 4 + 8 : s.points.size() * 2);
        const auto add = [&](QPointF at) {
            // A stepped series holds its old value until the next recording: (10, 50) followed by
            // (30, 20) adds (30, 50) first, giving a flat run and then an upright one.
            if (panel.stepped && !line.empty()) line.emplace_back(at.x(), line.back().y());
            line.push_back(at);
        };
        if (!dense) {
            for (const QPointF& q : s.points) add(QPointF(x_of(q.x()), y_of(q.y())));
        } else {
            std::size_t i = 0;
            // Each pass takes the run of neighbouring points that fall in one pixel column, from i
            // to last, and notes where its lowest and highest values are. Setting i to last + 1
            // starts the next column.
            while (i < s.points.size()) {
                const double column = std::floor(x_of(s.points[i].x()));
                std::size_t low = i, high = i, last = i;
                for (; last + 1 < s.points.size() && std::floor(x_of(s.points[last + 1].x())) == column; ++last) {
                    if (s.points[last + 1].y() < s.points[low].y()) low = last + 1;
                    if (s.points[last + 1].y() > s.points[high].y()) high = last + 1;
                }
                std::size_t previous = s.points.size();
                // The four indexes never decrease, so the line keeps time order and a repeat
                // directly follows its twin. First 10, low 14, high 12 and last 15 are drawn as
                // 10, 12, 14, 15; a column with a single point draws it once. previous starts at
                // an index no point has.
                for (std::size_t k : {i, std::min(low, high), std::max(low, high), last}) {
                    if (k == previous) continue;
                    add(QPointF(x_of(s.points[k].x()), y_of(s.points[k].y())));
                    previous = k;
                }
                i = last + 1;
            }
        }
        p.setPen(QPen(s.colour, dense ? 1 : 2));
        p.drawPolyline(line.data(), static_cast<int>(line.size()));
        // Single measurements stay visible as dots while they are few enough to tell apart.
        if (s.points.size() <= 200) {
            // A series with one point has no line to draw, so its dot is what shows it.
            p.setBrush(s.colour);
            p.setPen(Qt::NoPen);
            for (const QPointF& q : s.points) p.drawEllipse(QPointF(x_of(q.x()), y_of(q.y())), 2.5, 2.5);
            p.setBrush(Qt::NoBrush);
        }
    }
    p.restore();
}

}  // namespace

// Sorts the readings into five panels with preset axis ranges, listed from top to bottom, then
// widens a range for readings outside it. Ranges can grow but not shrink, so charts without
// unusual readings share the same scales.
VitalsChartData vitals_chart_data(const Rows& recordings, double from_ms, double to_ms) {
    VitalsChartData d;
    d.from_ms = from_ms;
    // At least one minute wide, so the time span the painter divides by is never zero or negative.
    d.to_ms = std::max(to_ms, from_ms + 60'000.0);
    d.recordings = recordings.size();
    ChartPanel heart{"Pulse (bpm) and BP (mmHg)", 40, 200, false,
                     {{"Systolic", QColor(220, 38, 38), {}}, {"Diastolic", QColor(219, 39, 119), {}},
                      {"Pulse", QColor(37, 99, 235), {}}}};
    ChartPanel spo2{"SpO2 (%)", 80, 100, false, {{"SpO2", QColor(8, 145, 178), {}}}};
    ChartPanel temp{"Temperature (\u00b0C)", 35, 40, false, {{"Temperature", QColor(234, 88, 12), {}}}};
    ChartPanel rr{"RR (/min)", 5, 35, false, {{"RR", QColor(22, 163, 74), {}}}};
    ChartPanel score{"NEWS2", 0, 10, true, {{"NEWS2", QColor(124, 58, 237), {}}}};
    for (const Row& r : recordings) {
        const double t = moment_ms(r.text("recorded_at"));
        // A missing value adds no point, so the line runs straight between its neighbours: pulses
        // 80, none, 90 join 80 to 90.
        const auto add = [t](ChartSeries& s, std::optional<double> v) {
            if (v) s.points.emplace_back(t, *v);
        };
        add(heart.series[0], number(r, "systolic"));
        add(heart.series[1], number(r, "diastolic"));
        add(heart.series[2], number(r, "pulse"));
        add(spo2.series[0], number(r, "spo2"));
        std::optional<double> celsius = number(r, "temperature");
        // The row's own unit decides, so that both units share one Celsius axis: 98.6 F is plotted
        // as 37.
        if (celsius && r.text("temp_unit") == "F") celsius = celsius_from_fahrenheit(*celsius);
        add(temp.series[0], celsius);
        add(rr.series[0], number(r, "rr"));
        add(score.series[0], number(r, "news2_score"));
    }
    d.panels = {std::move(heart), std::move(spo2), std::move(temp), std::move(rr), std::move(score)};
    // A reading beyond the usual range widens its axis rather than leaving the panel.
    for (ChartPanel& panel : d.panels)
        for (const ChartSeries& s : panel.series)
            for (const QPointF& q : s.points) {
                // Rounded outwards to whole numbers: a temperature of 34.6 takes the lower end
                // from 35 to 34, and a pulse of 215 takes the upper end from 200 to 215.
                panel.low = std::min(panel.low, std::floor(q.y()));
                panel.high = std::max(panel.high, std::ceil(q.y()));
            }
    return d;
}

// Stacks the panels and puts one time axis beneath them. Sizes are in the painter's own units, so
// the caller sets the scale, as print() does for the page.
void paint_vitals_chart(QPainter& p, const QRectF& area, const VitalsChartData& data, const QColor& text) {
    const double axis_height = 18;
    // The score's panel is three quarters the height of a reading's.
    const double unit = (area.height() - axis_height) / (data.panels.size() - 0.25);
    double top = area.top();
    for (const ChartPanel& panel : data.panels) {
        // Four full panels and the stepped one make 4.75 units: a height of 493 less 18 for the
        // axis gives a unit of 100, and 400 + 75 fills the 475 exactly.
        const double h = panel.stepped ? unit * 0.75 : unit;
        draw_panel(p, QRectF(area.left(), top, area.width(), h - 4), panel, data.from_ms, data.to_ms, text);
        top += h;
    }
    // The time axis, once, under the last panel.
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(text);
    // The same margins as the plot in draw_panel(), so the time labels line up with the points.
    const double left = area.left() + 44, width = area.width() - 44 - 8;
    // Exactly 72 hours is not more than three days, so that period still shows times; seven days
    // shows dates.
    const bool days = data.to_ms - data.from_ms > 3 * 24 * 3600 * 1000.0;
    for (int i = 0; i <= 4; ++i) {
        const double t = data.from_ms + (data.to_ms - data.from_ms) * i / 4;
        const QString label = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t)).toString(days ? "dd MMM" : "dd MMM HH:mm");
        const double x = left + width * i / 4;
        const Qt::Alignment align = i == 0 ? Qt::AlignLeft : i == 4 ? Qt::AlignRight : Qt::AlignHCenter;
        // The outer labels begin or end at their mark so that they stay within the plot's width;
        // the three between are centred on theirs.
        const double box_left = i == 0 ? x : i == 4 ? x - 100 : x - 50;
        p.drawText(QRectF(box_left, top, 100, axis_height), align | Qt::AlignVCenter, label);
    }
    if (data.recordings == 0) {
        font.setPixelSize(14);
        p.setFont(font);
        p.drawText(area, Qt::AlignCenter, "No vital signs were recorded in this period.");
    }
}

VitalsChart::VitalsChart(QWidget* parent) : QWidget(parent) {
    setObjectName("VitalsChart");
    setMinimumSize(600, 420);
    setAccessibleName("Vitals chart");
}

void VitalsChart::set_data(VitalsChartData data) {
    data_ = std::move(data);
    update();
}

void VitalsChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint_vitals_chart(p, QRectF(rect()).adjusted(8, 8, -8, -8), data_, palette().color(QPalette::WindowText));
}

VitalsChartDialog::VitalsChartDialog(Database& db, const Row& patient, QWidget* parent)
    : QDialog(parent), db_(db), patient_(patient) {
    setObjectName("VitalsChartDialog");
    setWindowTitle(QString::fromUtf8("📈 Vitals Chart - ") + qs(patient.text("name")));
    resize(980, 700);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(QString("<b>%1</b> (%2)").arg(qs(patient.text("name")).toHtmlEscaped(),
                                                          qs(patient.text("mrn")).toHtmlEscaped()));
    title->setObjectName("VitalsChartPatient");
    period_ = new QComboBox;
    period_->setObjectName("VitalsPeriod");
    for (const char* name : kPeriodNames) period_->addItem(name);
    auto* period_label = new QLabel("Period:");
    period_label->setBuddy(period_);
    summary_ = new QLabel;
    summary_->setObjectName("VitalsChartSummary");
    table_button_ = new QPushButton("Show Table");
    table_button_->setObjectName("VitalsTableButton");
    table_button_->setCheckable(true);
    auto* pdf = new QPushButton(QString::fromUtf8("🖨 Save as PDF"));
    pdf->setObjectName("VitalsPdfButton");
    auto* close = new QPushButton("Close");
    top->addWidget(title);
    top->addSpacing(16);
    top->addWidget(period_label);
    top->addWidget(period_);
    top->addWidget(summary_, 1);
    top->addWidget(table_button_);
    top->addWidget(pdf);
    top->addWidget(close);
    layout->addLayout(top);

    stack_ = new QStackedWidget;
    chart_ = new VitalsChart;
    table_ = new QTableWidget(0, 10);
    table_->setObjectName("VitalsTable");
    table_->setHorizontalHeaderLabels(
        {"Measured", "BP", "Pulse", "SpO2", "Temp", "RR", "O2", "ACVPU", "NEWS2", "Entered by"});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    stack_->addWidget(chart_);
    stack_->addWidget(table_);
    layout->addWidget(stack_, 1);

    // Connected after the period names are added: the first addItem() already changes the current
    // index, and a load at that point would use widgets that do not exist yet.
    connect(period_, &QComboBox::currentIndexChanged, this, [this](int i) { guarded(this, [this, i] { set_period(i); }); });
    connect(table_button_, &QPushButton::toggled, this, [this](bool on) { guarded(this, [this, on] { show_table(on); }); });
    connect(pdf, &QPushButton::clicked, this, [this] { guarded(this, [this] { save_pdf(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    load();
}

// Words the period for the PDF header. With all recordings chosen it names the first and last
// moments, and the empty case returns before front() and back() are used.
QString VitalsChartDialog::period_text() const {
    const int hours = kPeriodHours[period_->currentIndex()];
    if (hours == 0 && recordings_.empty()) return "All recordings (none)";
    const auto day = [](const std::string& moment) { return qs(moment.substr(0, 16)); };
    if (hours == 0) return "All recordings, " + day(recordings_.front().text("recorded_at")) + " to " +
                           day(recordings_.back().text("recorded_at"));
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock::now_ms());
    return QString(kPeriodNames[period_->currentIndex()]) + ", " +
           now.addSecs(-3600LL * hours).toString("yyyy-MM-dd HH:mm") + " to " + now.toString("yyyy-MM-dd HH:mm");
}

void VitalsChartDialog::set_period(int index) {
    if (period_->currentIndex() != index) period_->setCurrentIndex(index);  // comes back here through the signal
    else load();
}

// Refreshes what depends on the period. An empty lower bound goes with the choice of all
// recordings. The table is refilled at once if it is the page on show; otherwise the cleared flag
// leaves that to show_table().
void VitalsChartDialog::load() {
    const int hours = kPeriodHours[period_->currentIndex()];
    const double now = static_cast<double>(clock::now_ms());
    const QDateTime now_moment = QDateTime::fromMSecsSinceEpoch(clock::now_ms());
    const std::string from =
        hours == 0 ? std::string() : now_moment.addSecs(-3600LL * hours).toString(kMomentFormat).toStdString();
    recordings_ = db_.get_vital_signs_since(patient_.text("id"), from);
    // For all recordings the axis covers at least the last 24 hours, and the next line moves its
    // start back if the first recording is older.
    double from_ms = hours == 0 ? now - 24 * 3600 * 1000.0 : now - hours * 3600 * 1000.0;
    if (hours == 0 && !recordings_.empty()) from_ms = std::min(from_ms, moment_ms(recordings_.front().text("recorded_at")));
    chart_->set_data(vitals_chart_data(recordings_, from_ms, now));
    summary_->setText(QString("%1 recording%2").arg(recordings_.size()).arg(recordings_.size() == 1 ? "" : "s"));
    table_filled_ = false;
    if (stack_->currentWidget() == table_) fill_table();
}

namespace {

QString cell_text(const Row& r, const char* key, const QString& unit = {}) {
    return r.is_null(key) || r.text(key).empty() ? QString::fromUtf8("—") : qs(r.text(key)) + unit;
}

// Gives ten cells in the column order shared by the on-screen table and the PDF. A new column also
// needs the table's column count and headers, and the headings and widths in print(), where widths
// is indexed by cell.
QStringList recording_cells(const Row& r) {
    const QString bp = r.is_null("systolic") ? QString::fromUtf8("—")
                                             : qs(r.text("systolic")) + "/" + cell_text(r, "diastolic");
    QString oxygen = QString::fromUtf8("—");
    // Three states: null keeps the dash, 0 shows "Air", and anything else shows "O2" with the flow
    // when there is one, such as "O2 2 L/min".
    if (!r.is_null("oxygen"))
        oxygen = r.integer("oxygen") ? "O2" + (r.is_null("o2_flow") ? QString() : " " + short_number(r.real("o2_flow")) + " L/min")
                                     : QString("Air");
    const QString temp = r.is_null("temperature") ? QString::fromUtf8("—")
                                                  : short_number(r.real("temperature")) + QString::fromUtf8("°") + qs(r.text("temp_unit"));
    QString score = QString::fromUtf8("—");
    if (!r.is_null("news2_score")) score = qs(r.text("news2_score")) + " (" + qs(r.text("news2_band")) + ")";
    return {qs(r.text("recorded_at").substr(0, 16)), bp, cell_text(r, "pulse"), cell_text(r, "spo2", "%"), temp,
            cell_text(r, "rr"), oxygen, cell_text(r, "consciousness"), score, qs(r.text("entered_by_name"))};
}

}  // namespace

void VitalsChartDialog::fill_table() {
    table_->setUpdatesEnabled(false);
    table_->setRowCount(static_cast<int>(recordings_.size()));
    // Newest first, as a chart's table is read.
    for (std::size_t i = 0; i < recordings_.size(); ++i) {
        // Counts back from the end: of three recordings, rows 0, 1 and 2 show indexes 2, 1 and 0.
        const QStringList cells = recording_cells(recordings_[recordings_.size() - 1 - i]);
        for (int c = 0; c < cells.size(); ++c) set_text_cell(table_, static_cast<int>(i), c, cells[c]);
    }
    table_->resizeColumnsToContents();
    table_->setUpdatesEnabled(true);
    table_filled_ = true;
}

// Called by the button's signal or directly. A direct call sets the button, which calls back once
// with the same value; the states then agree, so it goes no deeper. The table is filled on its
// first showing after a load.
void VitalsChartDialog::show_table(bool table) {
    if (table_button_->isChecked() != table) table_button_->setChecked(table);
    if (table && !table_filled_) fill_table();
    stack_->setCurrentWidget(table ? static_cast<QWidget*>(table_) : chart_);
    table_button_->setText(table ? "Show Chart" : "Show Table");
}

// Prints the chart on page one and the recordings, newest first, on the pages after it. Returns an
// empty string on success and otherwise the message to show. The page is set up before the painter
// begins, so the settings hold from the first page.
QString VitalsChartDialog::print(QPrinter& printer) const {
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    QPainter p;
    if (!p.begin(&printer)) return "The PDF could not be started.";
    // Everything is laid out in 96-dpi pixels, as on screen.
    const double scale = printer.resolution() / 96.0;
    // At 1200 dpi the scale is 12.5; the page size is divided by it too, so the sizes below are
    // all in the same units.
    p.scale(scale, scale);
    const QRectF page(QPointF(0, 0), QSizeF(printer.pageRect(QPrinter::DevicePixel).size()) / scale);
    const QColor ink(Qt::black);

    const double header_height = 46;
    const double row_height = 17;
    // Leaves room for the headings row and one spare: a page 703 high gives (703 - 46 - 34) / 17,
    // so 36 rows. The minimum of 1 keeps the division on the next line from being by zero.
    const int rows_per_page = std::max(1, static_cast<int>((page.height() - header_height - 2 * row_height) / row_height));
    // Rounds up: 40 recordings at 36 rows make (40 + 35) / 36, so 2 pages.
    const int table_pages = recordings_.empty() ? 0 : static_cast<int>((recordings_.size() + rows_per_page - 1) / rows_per_page);
    const int pages = 1 + table_pages;
    const QString printed = QDateTime::fromMSecsSinceEpoch(clock::now_ms()).toString("yyyy-MM-dd HH:mm");
    const auto header = [&](int page_number) {
        QFont font = p.font();
        font.setPixelSize(15);
        font.setBold(true);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(0, 0, page.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
                   "Vital signs - " + qs(patient_.text("name")) + " (MRN " + qs(patient_.text("mrn")) + ")");
        font.setPixelSize(11);
        font.setBold(false);
        p.setFont(font);
        p.drawText(QRectF(0, 20, page.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                   "Period: " + period_text() + "   \u00b7   " + QString::number(recordings_.size()) + " recordings");
        p.drawText(QRectF(0, 20, page.width(), 16), Qt::AlignRight | Qt::AlignVCenter,
                   QString("Printed %1   \u00b7   Page %2 of %3").arg(printed).arg(page_number).arg(pages));
        p.drawLine(QPointF(0, 40), QPointF(page.width(), 40));
    };

    header(1);
    paint_vitals_chart(p, QRectF(0, header_height, page.width(), page.height() - header_height), chart_->data(), ink);

    const QStringList headings = {"Measured", "BP", "Pulse", "SpO2", "Temp", "RR", "O2", "ACVPU", "NEWS2", "Entered by"};
    // Shares of the page width, one for each cell, adding up to 1.
    const double widths[] = {0.15, 0.09, 0.07, 0.07, 0.09, 0.06, 0.13, 0.07, 0.12, 0.15};
    for (int t = 0; t < table_pages; ++t) {
        if (!printer.newPage()) return "The PDF could not be written.";
        header(2 + t);
        QFont font = p.font();
        font.setPixelSize(11);
        const auto row = [&](double y, const QStringList& cells, bool bold) {
            font.setBold(bold);
            p.setFont(font);
            double x = 0;
            for (int c = 0; c < cells.size(); ++c) {
                const double w = widths[c] * page.width();
                p.drawText(QRectF(x + 2, y, w - 4, row_height), Qt::AlignLeft | Qt::AlignVCenter,
                           p.fontMetrics().elidedText(cells[c], Qt::ElideRight, static_cast<int>(w - 4)));
                x += w;
            }
        };
        double y = header_height;
        row(y, headings, true);
        y += row_height;
        for (int i = 0; i < rows_per_page; ++i) {
            // Counts from the newest across pages: with 36 rows a page, the second table page
            // starts at n = 36, which for 40 recordings is index 3.
            const std::size_t n = static_cast<std::size_t>(t) * rows_per_page + i;
            if (n >= recordings_.size()) break;
            row(y, recording_cells(recordings_[recordings_.size() - 1 - n]), false);
            y += row_height;
        }
    }
    return p.end() ? QString() : QString("The PDF could not be written.");
}

// An empty path ends the save without a message. The callback lays out the pages on the printer it
// is given, and a non-empty error text is shown in a warning while the chart stays open.
void VitalsChartDialog::save_pdf() {
    const QString path = ask_pdf_path(this, "Save Vitals Chart as PDF", "Vitals_" + qs(patient_.text("mrn")), "chart");
    if (path.isEmpty()) return;
    const QString error = write_private_pdf(path, windowTitle(), [this](QPrinter& printer) { return print(printer); });
    if (!error.isEmpty()) {
        Prompts::get().warning(this, "Save Failed", "The chart was not saved. " + error);
        return;
    }
    Prompts::get().information(this, "Saved", "Vitals chart saved to " + path + ".");
}

}  // namespace medivane
