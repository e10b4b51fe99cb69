// Daily census and occupancy: per day and ward, the patients in a bed at the
// midnight that ends the day, the day's admissions and discharges, the
// occupancy of the ward's beds, and the average stay of the day's discharges.
#include "services/reports/reports.h"

namespace medivane {

namespace {

// The census at each day's end is the census when the period starts plus the
// period's admissions less its discharges so far, so the read walks only the
// period's stays and counts the ones before it on the indexes. A stay is
// counted in nights: its discharge day less its admission day.
constexpr const char* kCensusSql = R"SQL(
WITH RECURSIVE days(day) AS (SELECT ?1 UNION ALL SELECT date(day, '+1 day') FROM days WHERE day < ?2),
ward_beds AS (SELECT ward, COUNT(*) AS beds FROM beds GROUP BY ward),
before AS (
    SELECT ward, SUM(n) AS n FROM (
        SELECT ward, COUNT(*) AS n FROM admissions WHERE admitted_at < ?1 GROUP BY ward
        UNION ALL
        SELECT ward, -COUNT(*) FROM admissions WHERE discharged_at < ?1 GROUP BY ward)
    GROUP BY ward),
moves AS (
    SELECT ward, substr(admitted_at, 1, 10) AS day, 1 AS admitted, 0 AS discharged, NULL AS nights
    FROM admissions WHERE admitted_at >= ?1 AND admitted_at < ?3
    UNION ALL
    SELECT ward, substr(discharged_at, 1, 10), 0, 1,
           julianday(substr(discharged_at, 1, 10)) - julianday(substr(admitted_at, 1, 10))
    FROM admissions WHERE discharged_at >= ?1 AND discharged_at < ?3),
daily AS (
    SELECT ward, day, SUM(admitted) AS admitted, SUM(discharged) AS discharged, SUM(nights) AS nights
    FROM moves GROUP BY ward, day),
wards AS (SELECT ward FROM ward_beds UNION SELECT ward FROM before WHERE n <> 0 UNION SELECT ward FROM daily),
grid AS (
    SELECT d.day, w.ward, COALESCE(b.beds, 0) AS beds, COALESCE(p.n, 0) AS before_n,
           COALESCE(m.admitted, 0) AS admitted, COALESCE(m.discharged, 0) AS discharged, m.nights
    FROM days d CROSS JOIN wards w LEFT JOIN ward_beds b ON b.ward = w.ward
    LEFT JOIN before p ON p.ward = w.ward LEFT JOIN daily m ON m.ward = w.ward AND m.day = d.day),
counted AS (
    SELECT day, ward, beds, admitted, discharged, nights,
           before_n + SUM(admitted - discharged) OVER (PARTITION BY ward ORDER BY day ROWS UNBOUNDED PRECEDING) AS census
    FROM grid)
SELECT day, ward, beds, census, admitted, discharged,
       CASE WHEN beds > 0 THEN census * 100.0 / beds END AS occupancy,
       CASE WHEN discharged > 0 THEN nights * 1.0 / discharged END AS average_stay, nights
FROM counted ORDER BY day, ward
)SQL";

}  // namespace

const ReportDef& census_report() {
    static const ReportDef def = [] {
        ReportDef d{"census", "Daily census and occupancy", ReportGroup::Clinical, kCensusSql,
                    {{"day", "Day"},
                     {"ward", "Ward"},
                     {"beds", "Beds", CellKind::Integer},
                     {"census", "In bed at midnight", CellKind::Integer},
                     {"admitted", "Admissions", CellKind::Integer},
                     {"discharged", "Discharges", CellKind::Integer},
                     {"occupancy", "Occupancy", CellKind::Percent},
                     {"average_stay", "Average stay", CellKind::Decimal1}}};
        d.note = "In bed at midnight: at the end of the day. A stay counts its nights; a same-day stay has none.";
        d.chart = [](const Rows& rows, const ReportPeriod& p) {
            return sum_by(rows, "day", days_of(p), {{"In bed at midnight", "census"}}, true, false, "Patients");
        };
        d.totals = [](const Rows& rows) -> OptRow {
            std::int64_t admitted = 0, discharged = 0;
            double nights = 0;
            for (const Row& r : rows) {
                admitted += r.integer("admitted");
                discharged += r.integer("discharged");
                nights += r.real("nights");
            }
            return Row::make({{"day", std::string("Total")},
                              {"ward", Value{}},
                              {"beds", Value{}},
                              {"census", Value{}},
                              {"admitted", admitted},
                              {"discharged", discharged},
                              {"occupancy", Value{}},
                              {"average_stay", discharged > 0 ? Value{nights / static_cast<double>(discharged)} : Value{}}});
        };
        return d;
    }();
    return def;
}

}  // namespace medivane
