#pragma once
// A report: one SQL read through the store over a period, its table, its
// chart's figures and its CSV. The PDF and the screen draw from the same
// ReportResult (ui/reports).
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/row.h"

namespace medivane {

class Database;

// Both ends included, local dates "YYYY-MM-DD".
struct ReportPeriod {
    std::string from;
    std::string to;
};

// "" when the period can be reported on, else why not.
std::string period_problem(const ReportPeriod& p);

enum class CellKind {
    Text,
    Integer,
    Money,     // whole cents in the row; shown and written as exact decimals
    Percent,   // a whole percentage; null shows "—"
    Decimal1,  // one decimal (averages)
};

struct ReportColumn {
    const char* key;    // the SQL result column
    const char* title;  // the header, on screen, in the CSV and the PDF
    CellKind kind = CellKind::Text;
};

// Bars or lines over the labels, one value list per series.
struct ReportSeries {
    std::string name;
    std::vector<double> values;
};
struct ReportChart {
    bool lines = false;
    std::string value_title;  // what the values count: "Patients", "Amount", …
    std::vector<std::string> labels;
    std::vector<ReportSeries> series;
    bool money = false;  // values in cents, drawn as amounts
};

// Which desks may make a report: the administrator every one, the billing
// clerk the financial ones, the pharmacist the pharmacy ones.
enum class ReportGroup { Clinical, Financial, Pharmacy, Administration };

struct ReportResult;

struct ReportDef {
    const char* name;   // what the command line calls it: "census"
    const char* title;  // "Daily census and occupancy"
    ReportGroup group;
    const char* sql;    // the one read; ?1 from, ?2 to, ?3 the day after to, ?4 today, ?5 a setting
    std::vector<ReportColumn> columns;
    // What the report says about its figures beside the period (the PDF and the screen).
    const char* note = "";
    // The chart's figures, from the rows the read gave.
    std::function<ReportChart(const Rows&, const ReportPeriod&)> chart;
    // A total line under the table, in the table's columns (none when the report has none).
    std::function<OptRow(const Rows&)> totals;
    // The fifth parameter: a setting the read needs ("" none).
    const char* setting = "";
};

struct ReportResult {
    const ReportDef* def = nullptr;
    ReportPeriod period;
    std::string made_at;  // local moment
    Rows rows;
    ReportChart chart;
    OptRow totals;
    std::vector<std::pair<std::string, std::string>> filters;  // label, value: the period and the rest
};

// Every report, in the picker's order.
const std::vector<const ReportDef*>& all_reports();
const ReportDef* find_report(const std::string& name);
bool role_may_make(const std::string& role, ReportGroup group);

// Runs the report's read on a reading connection of its own (the workstation
// goes on writing meanwhile). cancel, when set, stops the read: it then throws
// ReportCancelled. Store errors come as StoreError.
struct ReportCancelled : std::exception {
    const char* what() const noexcept override { return "The report was cancelled."; }
};
ReportResult run_report(const Database& db, const ReportDef& def, const ReportPeriod& period,
                        const std::atomic<bool>* cancel = nullptr);

// A cell as the screen and the PDF show it (money grouped, with no symbol).
std::string cell_text(const Row& row, const ReportColumn& column);
// A cell as the CSV holds it: money as exact decimals, nothing for null.
std::string cell_csv(const Row& row, const ReportColumn& column);
// The CSV text: UTF-8, a header row, formula-safe cells, the totals line last.
std::string report_csv(const ReportResult& r);

// What the audit row of a made report says: the report, its period, where it went.
std::string report_summary(const ReportResult& r, const std::string& output);

// The local date a number of days after a date (back when negative).
std::string date_after(const std::string& date, int days);
// Every day of the period, in order.
std::vector<std::string> days_of(const ReportPeriod& p);

// Chart helpers for the reports: the sum of each value column per label
// (labels in the order given, else as first met), and a total line that
// names itself in label_key and sums the sum_keys columns.
ReportChart sum_by(const Rows& rows, const char* label_key, const std::vector<std::string>& labels,
                   const std::vector<std::pair<std::string, std::string>>& series, bool lines, bool money,
                   std::string value_title);
Row total_row(const Rows& rows, const ReportDef& def, const char* label_key, const std::vector<std::string>& sum_keys);

}  // namespace medivane
