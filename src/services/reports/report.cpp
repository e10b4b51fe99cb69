/*
 * Turns a report definition and a period into a finished ReportResult, and that result into screen
 * or CSV text. run_report binds the five parameters the SQL texts share, reads the rows once, then
 * hands them to the definition's chart and totals callbacks, for which sum_by and total_row are
 * the helpers. Column keys hold the parts together: the SQL alias, the ReportColumn and the keys
 * given to the helpers must be spelled alike. period_problem belongs before run_report, which does
 * not check the dates itself.
 */
#include "services/reports/report.h"

#include <QDate>
#include <algorithm>
#include <map>
#include <cmath>
#include <cstdio>

#include "core/clock.h"
#include "core/csv.h"
#include "core/money.h"
#include "db/database.h"
#include "db/hospital_settings.h"
#include "services/reports/reports.h"

namespace medivane {

namespace {

QDate parse_date(const std::string& text) {
    // The length test turns away a date with a time behind it. An impossible day such as
    // 2024-02-30 also comes back as an invalid QDate.
    if (text.size() != 10) return {};
    return QDate::fromString(QString::fromStdString(text), Qt::ISODate);
}

// The read's fifth parameter: the setting the report names, as the store reads it elsewhere.
Value setting_value(const Database& db, const std::string& key) {
    // Any other key, "" included, leaves ?5 without a value. A new setting needs a branch here
    // and, to be shown with the result, one in run_report's filters.
    if (key == "expiry_warning_days") return Value{static_cast<std::int64_t>(expiry_warning_days(db))};
    return Value{};
}

std::string whole_text(std::int64_t n, bool grouped) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    // Commas go in from the right, so earlier positions stay valid: 1234567 becomes 1234,567 and
    // then 1,234,567. The sign is added last and cannot shift the groups.
    if (grouped)
        for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return (n < 0 ? "-" : "") + digits;
}

std::string one_decimal(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", round1(v));
    return buf;
}

// Whole percentages round the exact double half-to-even.
long long whole_percent(double v) { return static_cast<long long>(std::nearbyint(v)); }

}  // namespace

std::string period_problem(const ReportPeriod& p) {
    const QDate from = parse_date(p.from), to = parse_date(p.to);
    if (!from.isValid()) return "The start date '" + p.from + "' is not a date (YYYY-MM-DD).";
    if (!to.isValid()) return "The end date '" + p.to + "' is not a date (YYYY-MM-DD).";
    // Equal dates pass: that is a period of one day.
    if (to < from) return "The period ends (" + p.to + ") before it starts (" + p.from + ").";
    // A day per row in the daily reports: a century is more than any file holds.
    if (from.daysTo(to) > 36'600) return "The period is longer than a hundred years.";
    return "";
}

std::string date_after(const std::string& date, int days) {
    // Crosses month ends by the calendar: one day after 2024-02-28 is 2024-02-29. A date that
    // cannot be parsed gives "".
    return parse_date(date).addDays(days).toString(Qt::ISODate).toStdString();
}

std::vector<std::string> days_of(const ReportPeriod& p) {
    std::vector<std::string> days;
    const QDate to = parse_date(p.to);
    // An unreadable start ends the loop at once and gives an empty list.
    for (QDate d = parse_date(p.from); d.isValid() && d <= to; d = d.addDays(1))
        days.push_back(d.toString(Qt::ISODate).toStdString());
    return days;
}

ReportChart sum_by(const Rows& rows, const char* label_key, const std::vector<std::string>& labels,
                   const std::vector<std::pair<std::string, std::string>>& series, bool lines, bool money,
                   std::string value_title) {
    ReportChart chart;
    chart.lines = lines;
    chart.money = money;
    chart.value_title = std::move(value_title);
    chart.labels = labels;
    // Maps each label to its slot in chart.labels, which is also its slot in every series.
    std::map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < labels.size(); ++i) at.emplace(labels[i], i);
    for (const Row& row : rows) {
        const std::string label = row.text(label_key);
        // The size is taken before the push, so it is the index the new label is about to get. A
        // label already known is not inserted and keeps its slot.
        if (at.emplace(label, chart.labels.size()).second) chart.labels.push_back(label);
    }
    // Runs after all labels are gathered, so every series gets one value per label. Rows sharing a
    // label add up: 3 and 4 on the same day give 7, and a label without rows stays at 0.
    for (const auto& [name, key] : series) {
        ReportSeries s{name, std::vector<double>(chart.labels.size(), 0.0)};
        for (const Row& row : rows) s.values[at[row.text(label_key)]] += row.real(key);
        chart.series.push_back(std::move(s));
    }
    return chart;
}

Row total_row(const Rows& rows, const ReportDef& def, const char* label_key, const std::vector<std::string>& sum_keys) {
    std::vector<std::pair<std::string, Value>> fields;
    // Walks the definition's columns so that the line fits the table cell for cell. A column that
    // is neither the label nor summed keeps an empty value.
    for (const ReportColumn& c : def.columns) {
        Value v;
        if (std::string(c.key) == label_key) {
            v = std::string("Total");
        } else if (std::find(sum_keys.begin(), sum_keys.end(), c.key) != sum_keys.end()) {
            std::int64_t sum = 0;
            // Summed as integers, which keeps cents exact; summed columns must therefore hold
            // whole numbers. No rows give 0.
            for (const Row& row : rows) sum += row.integer(c.key);
            v = sum;
        }
        fields.emplace_back(c.key, v);
    }
    return Row::make(std::move(fields));
}

const std::vector<const ReportDef*>& all_reports() {
    static const std::vector<const ReportDef*> reports = {
        &census_report(),     &admissions_report(), &outpatient_report(),
        &registrations_report(), &revenue_report(),  &outstanding_report(),
        &movement_report(),   &stock_report(),      &staff_activity_report(),
    };
    return reports;
}

const ReportDef* find_report(const std::string& name) {
    // The match is exact, case included, and an unknown name gives nullptr, which the caller has
    // to test for.
    for (const ReportDef* r : all_reports())
        if (name == r->name) return r;
    return nullptr;
}

bool role_may_make(const std::string& role, ReportGroup group) {
    if (role.find("ADMIN") != std::string::npos) return true;
    if (role == "BILLING_CLERK") return group == ReportGroup::Financial;
    if (role == "PHARMACIST") return group == ReportGroup::Pharmacy;
    // Clinical and Administration reports are granted by neither desk role above, so they stay
    // with the administrator.
    return false;
}

ReportResult run_report(const Database& db, const ReportDef& def, const ReportPeriod& period,
                        const std::atomic<bool>* cancel) {
    ReportResult r;
    r.def = &def;
    r.period = period;
    r.made_at = clock::moment_text();
    // Cut from made_at rather than read from the clock again, so a run across midnight cannot show
    // one date and count by another.
    const std::string today = r.made_at.substr(0, 10);
    // The order fixes ?1 to ?5 for the SQL of every definition. ?3 serves columns that hold a
    // time: "2024-03-31 23:59" sorts after "2024-03-31" but before "2024-04-01", so "< ?3" keeps
    // the whole last day.
    std::vector<Value> args{Value{period.from}, Value{period.to}, Value{date_after(period.to, 1)}, Value{today},
                            setting_value(db, def.setting)};
    try {
        r.rows = db.read_report(def.sql, args, cancel);
    } catch (const StoreError&) {
        // A stopped read surfaces as a StoreError too; the flag tells a cancellation from a real
        // store failure, which goes on unchanged.
        if (cancel && cancel->load()) throw ReportCancelled();
        throw;
    }
    r.chart = def.chart ? def.chart(r.rows, period) : ReportChart{};
    if (def.totals) r.totals = def.totals(r.rows);
    r.filters.push_back({"Period", period.from + " to " + period.to});
    if (std::string(def.setting) == "expiry_warning_days")
        r.filters.push_back({"Expiry warning", args[4].index() ? std::to_string(std::get<std::int64_t>(args[4])) + " days" : ""});
    return r;
}

std::string cell_text(const Row& row, const ReportColumn& column) {
    // A missing figure shows a dash, so it is not mistaken for zero; missing text stays blank.
    if (row.is_null(column.key)) return column.kind == CellKind::Text ? "" : "\u2014";
    switch (column.kind) {
        case CellKind::Money: return cents_text(row.integer(column.key), true);
        case CellKind::Integer: return whole_text(row.integer(column.key), true);
        case CellKind::Percent: return std::to_string(whole_percent(row.real(column.key))) + " %";
        case CellKind::Decimal1: return one_decimal(row.real(column.key));
        case CellKind::Text: break;
    }
    return row.text(column.key);
}

std::string cell_csv(const Row& row, const ReportColumn& column) {
    if (row.is_null(column.key)) return "";
    switch (column.kind) {
        // No grouping here, and no percent sign below, so that a spreadsheet can take the cells as
        // numbers.
        case CellKind::Money: return cents_text(row.integer(column.key));
        case CellKind::Integer: return std::to_string(row.integer(column.key));
        case CellKind::Percent: return std::to_string(whole_percent(row.real(column.key)));
        case CellKind::Decimal1: return one_decimal(row.real(column.key));
        case CellKind::Text: break;
    }
    return row.text(column.key);
}

std::string report_summary(const ReportResult& r, const std::string& output) {
    return std::string(r.def->title) + ", " + r.period.from + " to " + r.period.to + ", " + output;
}

std::string report_csv(const ReportResult& r) {
    std::string out;
    std::vector<std::string> fields;
    for (const ReportColumn& c : r.def->columns) fields.push_back(c.title);
    append_csv_row(out, fields);
    for (const Row& row : r.rows) {
        fields.clear();
        for (const ReportColumn& c : r.def->columns) fields.push_back(cell_csv(row, c));
        append_csv_row(out, fields);
    }
    // The totals row goes through the same columns as the rows, so the last line has as many cells
    // as the header.
    if (r.totals) {
        fields.clear();
        for (const ReportColumn& c : r.def->columns) fields.push_back(cell_csv(*r.totals, c));
        append_csv_row(out, fields);
    }
    return out;
}

}  // namespace medivane
