// Registrations: new patients per day, Outpatient against Emergency.
#include "services/reports/reports.h"

namespace medivane {

namespace {

// Every day of the period has its row, a day without registrations too. A
// record without a status is an outpatient, and its day's sums stay numbers.
constexpr const char* kRegistrationsSql = R"SQL(
WITH RECURSIVE days(day) AS (SELECT ?1 UNION ALL SELECT date(day, '+1 day') FROM days WHERE day < ?2),
registered AS (
    SELECT substr(registered_at, 1, 10) AS day, SUM(COALESCE(status, '') <> 'Emergency') AS outpatient,
           SUM(status IS 'Emergency') AS emergency
    FROM patients WHERE registered_at >= ?1 AND registered_at < ?3 GROUP BY 1)
SELECT d.day, COALESCE(r.outpatient, 0) AS outpatient, COALESCE(r.emergency, 0) AS emergency,
       COALESCE(r.outpatient + r.emergency, 0) AS total
FROM days d LEFT JOIN registered r ON r.day = d.day ORDER BY d.day
)SQL";

}  // namespace

const ReportDef& registrations_report() {
    static const ReportDef def = [] {
        ReportDef d{"registrations", "Registrations", ReportGroup::Clinical, kRegistrationsSql,
                    {{"day", "Day"},
                     {"outpatient", "Outpatient", CellKind::Integer},
                     {"emergency", "Emergency", CellKind::Integer},
                     {"total", "Total", CellKind::Integer}}};
        d.note = "Emergency: patients whose record is marked Emergency now.";
        d.chart = [](const Rows& rows, const ReportPeriod& p) {
            return sum_by(rows, "day", days_of(p), {{"Outpatient", "outpatient"}, {"Emergency", "emergency"}}, false,
                          false, "Patients");
        };
        d.totals = [](const Rows& rows) -> OptRow {
            return total_row(rows, registrations_report(), "day", {"outpatient", "emergency", "total"});
        };
        return d;
    }();
    return def;
}

}  // namespace medivane
