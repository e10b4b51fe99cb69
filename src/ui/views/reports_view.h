#pragma once
// The reports over a period: the signed-in role's reports, a period by preset
// or by dates, the table (sortable, paged) and its chart, and the report as a
// CSV file, a PDF file or on a printer. Making one is audited by make_report;
// a read that outlasts a second runs beside the interface with Cancel.
#include <QWidget>
#include <optional>

#include "db/database.h"
#include "services/reports/report.h"
#include "ui/components/report_pdf.h"
#include "ui/components/table_helpers.h"
#include "ui/views/refreshable.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

namespace medivane {

class PaginationWidget;
class ReportChartView;

class ReportsView : public QWidget, public Refreshable, public SessionView {
    Q_OBJECT
public:
    static constexpr int kPageSize = 25;
    static constexpr int kProgressAfterMs = 1000;

    enum Preset { kToday, kYesterday, kThisWeek, kLastMonth, kThisYear, kCustom };
    // The period a preset names on the local date `today` ("YYYY-MM-DD"); a
    // week starts on Monday. Custom gives nothing.
    static std::optional<ReportPeriod> preset_period(Preset preset, const std::string& today);

    ReportsView(Database& db, QWidget* parent = nullptr);

    // The report list for the signed-in role.
    void refresh_data() override;
    // No report shown, the period back to today.
    void reset_session() override;

    // Reads the chosen report over the chosen period and shows it.
    void run_report();
    void export_csv();
    void save_pdf();
    void print();

    ReportPeriod period() const;
    const std::optional<ReportResult>& result() const { return result_; }

private:
    void preset_changed();
    void sort_by(int column);
    void populate_table();
    // Who and what the PDF names at its top.
    ReportHeading heading() const;
    // Records that the report shown left as `output`.
    void record_output(const std::string& output);

    Database& db_;
    std::optional<ReportResult> result_;
    ShownRows shown_;
    int sort_column_ = -1;
    bool sort_ascending_ = true;

    QComboBox* report_;
    QComboBox* preset_;
    QDateEdit* from_;
    QDateEdit* to_;
    QPushButton* run_button_;
    QPushButton* csv_button_;
    QPushButton* pdf_button_;
    QPushButton* print_button_;
    QLabel* note_;
    ReportChartView* chart_;
    QTableWidget* table_;
    QLabel* totals_;
    PaginationWidget* pager_;
};

}  // namespace medivane
