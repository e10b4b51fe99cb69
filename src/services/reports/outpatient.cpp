// Outpatient activity: appointments per day and doctor by status. A booking
// whose day has passed without a check-in counts as not attended.
#include "services/reports/reports.h"

namespace medivane {

namespace {

// Each comparison yields 0 or 1 in SQLite, so SUM counts the rows that match. ?4 is today and
// splits the Booked rows in two: with today 2024-03-15, a booking left from the 14th counts as not
// attended, while one for the 15th is still booked. A row in some other status adds to the total
// alone.
constexpr const char* kOutpatientSql = R"SQL(
SELECT date AS day, doctor_name AS doctor,
       SUM(status = 'Booked' AND date >= ?4) AS booked,
       SUM(status = 'Checked-in') AS checked_in,
       SUM(status = 'In Consultation') AS in_consultation,
       SUM(status = 'Completed') AS completed,
       SUM(status = 'Cancelled') AS cancelled,
       SUM(status = 'Booked' AND date < ?4) AS not_attended,
       COUNT(*) AS total
FROM appointments WHERE date >= ?1 AND date <= ?2
GROUP BY date, doctor_name ORDER BY date, doctor_name
)SQL";

}  // namespace

const ReportDef& outpatient_report() {
    static const ReportDef def = [] {
        ReportDef d{"outpatient", "Outpatient activity", ReportGroup::Clinical, kOutpatientSql,
                    {{"day", "Day"},
                     {"doctor", "Doctor"},
                     {"booked", "Booked", CellKind::Integer},
                     {"checked_in", "Checked-in", CellKind::Integer},
                     {"in_consultation", "In Consultation", CellKind::Integer},
                     {"completed", "Completed", CellKind::Integer},
                     {"cancelled", "Cancelled", CellKind::Integer},
                     {"not_attended", "Not attended", CellKind::Integer},
                     {"total", "Total", CellKind::Integer}}};
        d.note = "Not attended: still booked when the day had passed.";
        // Passing the period's days as labels keeps a day without appointments on the axis at
        // zero. The rows of several doctors on one day add up to one bar per series.
        d.chart = [](const Rows& rows, const ReportPeriod& p) {
            return sum_by(rows, "day", days_of(p),
                          {{"Completed", "completed"}, {"Not attended", "not_attended"}, {"Cancelled", "cancelled"}},
                          false, false, "Appointments");
        };
        // The lambda asks for the definition again by name. That works because it runs after the
        // static is built; calling it during the initialiser would enter that same initialisation
        // again.
        d.totals = [](const Rows& rows) -> OptRow {
            return total_row(rows, outpatient_report(), "day",
                             {"booked", "checked_in", "in_consultation", "completed", "cancelled", "not_attended", "total"});
        };
        return d;
    }();
    return def;
}

}  // namespace medivane
