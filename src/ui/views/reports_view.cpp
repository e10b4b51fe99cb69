/*
 * Lets the user choose a report and a period, makes the report beside the interface, and shows it
 * as a chart, a sortable paged table and a line of totals. result_ is the centre: run_report fills
 * it, sort_by reorders its rows, populate_table draws one page of it, and the CSV, PDF and print
 * actions write it out, so they give the report shown and not whatever the controls say by then.
 * The chart widget only points into result_, so the two must be changed together. refresh_data
 * rebuilds the list of reports for the role, while reset_session drops the result and returns the
 * period to today.
 */
#include "ui/views/reports_view.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>

#include "core/clock.h"
#include "db/hospital_settings.h"
#include "services/desk_session.h"
#include "services/reports/desk.h"
#include "ui/components/beside_interface.h"
#include "ui/components/buttons.h"
#include "ui/components/cards.h"
#include "ui/components/guarded.h"
#include "ui/components/labels.h"
#include "ui/components/pagination.h"
#include "ui/components/prompts.h"
#include "ui/components/qt_text.h"
#include "ui/components/receipt_dialog.h"

namespace medivane {

// The chart of the report shown, drawn in the window's theme.
class ReportChartView : public QWidget {
public:
    explicit ReportChartView(QWidget* parent) : QWidget(parent) {
        setObjectName("reports_chart");
        setAccessibleName("Report chart");
        setMinimumHeight(200);
    }
    // Keeps the pointer without copying the chart, so the caller must keep the chart alive until
    // it passes another one or null. Null leaves the area blank.
    void show_chart(const ReportChart* chart) {
        chart_ = chart;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!chart_ || chart_->labels.empty()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The theme is looked up at each paint, so a repaint after a theme change uses the new
        // colours.
        const bool dark = window_is_dark(this);
        ChartInk ink;
        ink.text = dark ? QColor(0xe2, 0xe8, 0xf0) : QColor(0x1e, 0x29, 0x3b);
        ink.grid = dark ? QColor(0x47, 0x55, 0x69) : QColor(0xcb, 0xd5, 0xe1);
        paint_report_chart(p, QRectF(rect()).adjusted(8, 8, -8, -8), *chart_, ink);
    }

private:
    const ReportChart* chart_ = nullptr;
};

namespace {

const char* const kDateFormat = "yyyy-MM-dd";
// The order must match the Preset enum, because preset_changed casts the combo box index straight
// to it.
const char* const kPresets[] = {"Today", "Yesterday", "This week", "Last month", "This year", "Custom"};

std::string date_of(const QDate& d) { return d.toString(kDateFormat).toStdString(); }
QDate qdate(const std::string& text) { return QDate::fromString(qs(text), kDateFormat); }

// Decides both how a column is compared when sorted and to which side its cells are aligned.
bool numeric(CellKind kind) { return kind != CellKind::Text; }

// Nulls first going up, as the table shows them empty or "—".
bool cell_less(const Row& a, const Row& b, const ReportColumn& c) {
    // Two nulls count as equal: neither is less than the other, which sorting needs. With a null
    // and b 5 the result is true, the other way round false.
    const bool an = a.is_null(c.key), bn = b.is_null(c.key);
    if (an || bn) return an && !bn;
    if (numeric(c.kind)) return a.real(c.key) < b.real(c.key);
    return a.text(c.key) < b.text(c.key);
}

QDateEdit* date_edit(QWidget* parent, const char* name, const QString& accessible) {
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(name);
    edit->setAccessibleName(accessible);
    edit->setDisplayFormat(kDateFormat);
    edit->setCalendarPopup(true);
    return edit;
}

}  // namespace

// Works only from the date passed in and never reads the clock itself. A single day is a period
// whose two ends are the same.
std::optional<ReportPeriod> ReportsView::preset_period(Preset preset, const std::string& today) {
    const QDate t = qdate(today);
    switch (preset) {
        case kToday: return ReportPeriod{today, today};
        case kYesterday: {
            const std::string y = date_of(t.addDays(-1));
            return ReportPeriod{y, y};
        }
        // Qt counts Monday as 1 and Sunday as 7. On a Thursday the shift is 1 - 4 = -3 days, which
        // lands on Monday; on a Monday it is 0.
        case kThisWeek: return ReportPeriod{date_of(t.addDays(1 - t.dayOfWeek())), today};
        case kLastMonth: {
            // Goes through the first of the month so that its length never matters. From 31 March
            // this gives 1 February, and a month on less a day gives the 28th or 29th. In January
            // addMonths steps back into December of the year before.
            const QDate first = QDate(t.year(), t.month(), 1).addMonths(-1);
            return ReportPeriod{date_of(first), date_of(first.addMonths(1).addDays(-1))};
        }
        case kThisYear: return ReportPeriod{date_of(QDate(t.year(), 1, 1)), today};
        // Custom leaves the switch and gives no period, which tells preset_changed to leave the
        // dates alone.
        case kCustom: break;
    }
    return std::nullopt;
}

ReportsView::ReportsView(Database& db, QWidget* parent) : QWidget(parent), db_(db) {
    setObjectName("ReportsView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(16);

    auto* controls = content_card(this);
    auto* grid = new QGridLayout(controls);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    const auto add_field = [&](int row, int col, const QString& label, QWidget* field) {
        auto* caption = new QLabel(label, controls);
        caption->setBuddy(field);
        grid->addWidget(caption, row, col);
        grid->addWidget(field, row, col + 1);
    };
    report_ = new QComboBox(controls);
    report_->setObjectName("reports_report");
    report_->setAccessibleName("Report");
    add_field(0, 0, "Report:", report_);
    preset_ = new QComboBox(controls);
    preset_->setObjectName("reports_preset");
    preset_->setAccessibleName("Period");
    // The box's change signal is connected further down. Adding the first item already changes the
    // index, and preset_changed would then use date fields that do not exist yet.
    for (const char* p : kPresets) preset_->addItem(p);
    add_field(0, 2, "Period:", preset_);
    from_ = date_edit(controls, "reports_from", "From date");
    to_ = date_edit(controls, "reports_to", "To date");
    add_field(1, 0, "From:", from_);
    add_field(1, 2, "To:", to_);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 2);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    run_button_ = styled_button(controls, QString::fromUtf8("▶ Run Report"), "primary-button", "reports_run");
    csv_button_ = styled_button(controls, "Export CSV", "secondary-button", "reports_csv");
    pdf_button_ = styled_button(controls, "Save PDF", "secondary-button", "reports_pdf");
    print_button_ = styled_button(controls, QString::fromUtf8("🖨️ Print"), "secondary-button", "reports_print");
    for (QPushButton* b : {run_button_, csv_button_, pdf_button_, print_button_}) buttons->addWidget(b);
    // The buttons sit to the right of both rows of fields, so the layout spans two rows.
    grid->addLayout(buttons, 0, 4, 2, 1);

    note_ = plain_label(controls, "reports_note");
    note_->setWordWrap(true);
    note_->setStyleSheet("font-size: 12px;");
    grid->addWidget(note_, 2, 0, 1, 5);
    layout->addWidget(controls);

    auto* body = content_card(this);
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(12, 12, 12, 12);
    list->setSpacing(8);
    chart_ = new ReportChartView(body);
    list->addWidget(chart_, 2);
    table_ = new QTableWidget(body);
    table_->setObjectName("reports_table");
    table_->setAccessibleName("Report table");
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->addWidget(table_, 3);
    totals_ = plain_label(body, "reports_totals");
    totals_->setWordWrap(true);
    list->addWidget(totals_);
    pager_ = new PaginationWidget(kPageSize, {}, body);
    pager_->setObjectName("reports_pagination");
    // A page change only redraws from result_; the report is not read again.
    connect(pager_, &PaginationWidget::page_changed, this, &ReportsView::populate_table);
    list->addWidget(pager_);
    layout->addWidget(body, 1);

    connect(preset_, &QComboBox::currentIndexChanged, this, &ReportsView::preset_changed);
    // An exception must not escape from a slot into Qt's event loop, so each of the four actions
    // runs inside guarded.
    connect(run_button_, &QPushButton::clicked, this, [this] { guarded(this, [this] { run_report(); }); });
    connect(csv_button_, &QPushButton::clicked, this, [this] { guarded(this, [this] { export_csv(); }); });
    connect(pdf_button_, &QPushButton::clicked, this, [this] { guarded(this, [this] { save_pdf(); }); });
    connect(print_button_, &QPushButton::clicked, this, [this] { guarded(this, [this] { print(); }); });
    // Gives a new view the same state a sign-out leaves. The report list is still empty at this
    // point; refresh_data fills it.
    reset_session();
}

// Rebuilds the list of reports the signed-in role may make. It leaves the report on screen alone
// and does not run anything.
void ReportsView::refresh_data() {
    const std::string role = DeskSession::account().text("role");
    std::vector<const ReportDef*> mine;
    for (const ReportDef* r : all_reports())
        if (role_may_make(role, r->group)) mine.push_back(r);
    run_button_->setEnabled(!mine.empty());
    // The shell refreshes the view as the store changes: the same list stays as it is, open or not.
    bool same = report_->count() == static_cast<int>(mine.size());
    // The loop stops at the first difference, and the equal counts tested before it keep the index
    // into mine within range.
    for (int i = 0; same && i < report_->count(); ++i) same = report_->itemData(i).toString() == mine[static_cast<std::size_t>(i)]->name;
    if (same) return;
    // Clearing the box loses the choice, so its name is kept and looked up in the new list. If the
    // role no longer has that report, findData gives -1 and the box stays on its first entry.
    const QString chosen = report_->currentData().toString();
    report_->clear();
    for (const ReportDef* r : mine) report_->addItem(QString::fromUtf8(r->title), QString(r->name));
    const int again = report_->findData(chosen);
    if (again >= 0) report_->setCurrentIndex(again);
}

void ReportsView::reset_session() {
    // This destroys the chart that chart_ points to. The pointer is set to null further down in
    // the same call, before control returns to the event loop and a paint can happen.
    result_.reset();
    // No column has index -1, so the next header click counts as a new column and sorts ascending,
    // whatever sort_ascending_ was left at.
    sort_column_ = -1;
    preset_->setCurrentIndex(kToday);
    // Called directly as well, because setting the index sends no signal when the preset is
    // already Today, and the date may have moved on since it was chosen.
    preset_changed();
    note_->clear();
    chart_->show_chart(nullptr);
    table_->clear();
    table_->setRowCount(0);
    table_->setColumnCount(0);
    totals_->clear();
    pager_->reset();
    pager_->set_total(0);
    for (QPushButton* b : {csv_button_, pdf_button_, print_button_}) b->setEnabled(false);
}

void ReportsView::preset_changed() {
    const auto preset = static_cast<Preset>(preset_->currentIndex());
    const bool custom = preset == kCustom;
    // The dates can be edited only under Custom. For the other presets they are filled in below,
    // so period() can read the two fields in either case.
    from_->setEnabled(custom);
    to_->setEnabled(custom);
    // Switching to Custom gives no period, so the dates of the preset before it stay as a starting
    // point.
    if (const auto p = preset_period(preset, clock::date_text())) {
        from_->setDate(qdate(p->from));
        to_->setDate(qdate(p->to));
    }
}

ReportPeriod ReportsView::period() const { return {date_of(from_->date()), date_of(to_->date())}; }

// Everything that can fail comes before result_ is replaced, so a refused period, a cancelled run
// or an error leaves the earlier report on screen and ready to export.
void ReportsView::run_report() {
    const ReportDef* def = find_report(report_->currentData().toString().toStdString());
    if (!def) return;
    const ReportPeriod p = period();
    // An empty text means the period can be used; otherwise the text is the reason shown to the
    // user.
    if (const std::string why = period_problem(p); !why.empty()) {
        Prompts::get().critical(this, "Report Failed", qs(why));
        return;
    }
    CommandContext ctx = desk_context(db_);
    // Atomic because the interface sets it while the work running beside it reads it.
    std::atomic<bool> cancel{false};
    // Starts empty because the result is built inside the lambda. The lambda holds references to
    // these locals, so the call below must not return while the work is still running.
    std::optional<Outcome<ReportResult>> made;
    try {
        run_beside_interface(this, "Reports", QString("Making \"%1\"...").arg(QString::fromUtf8(def->title)),
                             kProgressAfterMs, [&] { made.emplace(make_report(ctx, *def, p, "screen", &cancel)); },
                             &cancel);
    } catch (const ReportCancelled&) {
        return;  // the user's own choice: what was shown stays
    } catch (const std::exception& e) {
        Prompts::get().critical(this, "Report Failed", QString::fromUtf8(e.what()));
        return;
    }
    if (!made->ok()) {
        Prompts::get().critical(this, "Report Failed", qs(made->message()));
        return;
    }
    // From here on the new report replaces the old one, and the widgets below are brought into
    // line with it.
    result_ = std::move(made->value());
    sort_column_ = -1;

    std::vector<TableColumn> columns;
    for (const ReportColumn& c : def->columns) columns.push_back({QString::fromUtf8(c.title), ColumnMode::Interactive, 130});
    // The last column takes the spare width. The check is needed because back() on an empty vector
    // is undefined.
    if (!columns.empty()) columns.back().mode = ColumnMode::Stretch;
    table_->clear();
    setup_table(table_, columns);
    // setup_table gives the table a header of its own each time, hidden while the table shows.
    table_->horizontalHeader()->show();
    table_->horizontalHeader()->setSectionsClickable(true);
    table_->horizontalHeader()->setSortIndicatorShown(false);
    // Were sort_by connected twice to one header, a click would run it twice and flip the
    // direction straight back.
    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, &ReportsView::sort_by, Qt::UniqueConnection);
    QStringList filters;
    for (const auto& [label, value] : result_->filters) filters << QString::fromUtf8(label + ": " + value);
    QString note = filters.join("   ");
    // Tests the first character, so an empty note adds no line. The pointer itself must not be
    // null.
    if (*def->note) note += "\n" + QString::fromUtf8(def->note);
    note_->setText(note);
    // The chart is passed by address and lives in result_, so it stays valid only until result_ is
    // reset or replaced.
    chart_->show_chart(&result_->chart);
    QStringList totals;
    if (result_->totals)
        for (const ReportColumn& c : def->columns)
            if (!result_->totals->is_null(c.key)) {
                // The total line names itself in its text column; the figures say what they sum.
                const std::string value = cell_text(*result_->totals, c);
                totals << QString::fromUtf8(c.kind == CellKind::Text ? value : std::string(c.title) + ": " + value);
            }
    totals_->setText(totals.join("   "));
    pager_->first_page();
    // Forgets which rows were drawn. The table was just cleared, and rows taken as already shown
    // would stay blank.
    shown_ = {};
    populate_table();
    for (QPushButton* b : {csv_button_, pdf_button_, print_button_}) b->setEnabled(true);
}

void ReportsView::sort_by(int column) {
    if (!result_ || column < 0 || column >= static_cast<int>(result_->def->columns.size())) return;
    // A second click on the same column turns the order round, and another column starts
    // ascending. Clicks on columns 2, 2 and 1 give up, down, up.
    sort_ascending_ = column == sort_column_ ? !sort_ascending_ : true;
    sort_column_ = column;
    const ReportColumn& c = result_->def->columns[static_cast<std::size_t>(column)];
    const bool up = sort_ascending_;
    // Sorts all rows of the result and not just the page, so the exports follow the same order.
    // Equal rows keep their earlier order: sorting by date and then by cashier leaves each
    // cashier's rows in date order. Descending swaps the arguments, because negating the test
    // would call equal rows less than each other, which the sort forbids.
    std::stable_sort(result_->rows.begin(), result_->rows.end(),
                     [&](const Row& a, const Row& b) { return up ? cell_less(a, b, c) : cell_less(b, a, c); });
    table_->horizontalHeader()->setSortIndicatorShown(true);
    table_->horizontalHeader()->setSortIndicator(column, up ? Qt::AscendingOrder : Qt::DescendingOrder);
    // The rows have moved between pages, so the view goes back to the start of the new order.
    pager_->first_page();
    populate_table();
}

void ReportsView::populate_table() {
    if (!result_) return;
    const auto [page, offset] = pager_->get_slice(result_->rows);
    const auto& columns = result_->def->columns;
    // The row count follows the page: 60 rows at 25 to a page give 25, 25 and then 10.
    table_->setRowCount(static_cast<int>(page.size()));
    shown_.begin(page.size(), "");
    for (std::size_t i = 0; i < page.size(); ++i) {
        // A row that already shows this data is skipped, which spares rewriting its cells.
        if (!shown_.needs_drawing(i, page[i])) continue;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            QTableWidgetItem* item = set_text_cell(table_, static_cast<int>(i), static_cast<int>(c),
                                                   QString::fromUtf8(cell_text(page[i], columns[c])));
            item->setTextAlignment(numeric(columns[c].kind) ? Qt::AlignRight | Qt::AlignVCenter
                                                            : Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    (void)offset;
}

ReportHeading ReportsView::heading() const {
    const HospitalIdentity h = hospital_identity(db_);
    // The PDF and the printout name whoever is signed in when they are made.
    const Row& who = DeskSession::account();
    return {qs(h.name), qs(h.address), qs(h.phone), qs(who.text("full_name") + " (" + who.text("username") + ")")};
}

// Needs a result: the callers return early when there is none. They call it only after the output
// has succeeded, so a cancelled or failed export leaves no record.
void ReportsView::record_output(const std::string& output) {
    CommandContext ctx = desk_context(db_);
    record_report_output(ctx, *result_, output);
}

void ReportsView::export_csv() {
    if (!result_) return;
    // The name takes the period from the result and not from the date fields, which may have been
    // changed since the report was run.
    const QString suggested = QString("%1_%2_%3.csv").arg(result_->def->name, qs(result_->period.from), qs(result_->period.to));
    const QString path = Prompts::get().save_file(this, "Export Report CSV", suggested, "CSV files (*.csv)");
    if (path.isEmpty()) return;
    // The function returns its error as text, and an empty text means the file was written.
    if (const QString error = save_report_csv(path, *result_); !error.isEmpty()) {
        Prompts::get().critical(this, "Export Failed", "The report could not be saved to:\n" + path + "\n\n" + error);
        return;
    }
    record_output("CSV file " + path.toStdString());
}

void ReportsView::save_pdf() {
    if (!result_) return;
    const QString suggested = QString("%1_%2_%3.pdf").arg(result_->def->name, qs(result_->period.from), qs(result_->period.to));
    const QString path = Prompts::get().save_file(this, "Save Report PDF", suggested, "PDF files (*.pdf)");
    if (path.isEmpty()) return;
    // heading() reads the store and is evaluated first, so if that read throws, no file has been
    // started.
    if (const QString error = save_report_pdf(path, *result_, heading()); !error.isEmpty()) {
        Prompts::get().critical(this, "Save Failed", "The report could not be saved to:\n" + path + "\n\n" + error);
        return;
    }
    record_output("PDF file " + path.toStdString());
}

void ReportsView::print() {
    if (!result_) return;
    QPrinter printer(QPrinter::HighResolution);
    // Choosing no printer ends here, with nothing printed or recorded.
    if (!ReceiptPrinting::get().choose_printer(printer, this)) return;
    if (const QString error = print_report(printer, *result_, heading()); !error.isEmpty()) {
        Prompts::get().critical(this, "Print Failed", error);
        return;
    }
    // The output file name is set when printing goes to a file and empty for a real printer, so
    // the record names the place the report went to.
    const QString where = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
    record_output("printer " + where.toStdString());
}

}  // namespace medivane
