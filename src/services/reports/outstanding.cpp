// Outstanding invoices: each invoice of the period still owing, aged at the
// period's last day in bands of 0–30, 31–60, 61–90 and over 90 days.
#include "services/reports/reports.h"

namespace medivane {

namespace {

// Amounts are rounded to cents before they are compared, so 19.99 held as a floating value becomes
// 1999 and a fully paid invoice leaves no stray fraction owing. Age counts from the invoice date
// to ?2, not to today: for a period ending 2024-03-31, an invoice of 2024-03-01 is 30 days old and
// falls in the first band, one of 2024-02-29 is 31 and falls in the second. The other bands stay
// NULL in that row. An invoice with no total fails the last comparison and is left out.
constexpr const char* kOutstandingSql = R"SQL(
WITH owing AS (
    SELECT id, patient_name, COALESCE(mrn, '') AS mrn, date,
           CAST(round(total_amount * 100) AS INTEGER) AS total_cents,
           CAST(round(COALESCE(paid_amount, 0) * 100) AS INTEGER) AS paid_cents,
           CAST(julianday(?2) - julianday(date) AS INTEGER) AS age
    FROM invoices WHERE date >= ?1 AND date <= ?2)
SELECT id AS invoice, patient_name AS patient, mrn, date, total_cents, paid_cents,
       total_cents - paid_cents AS owed_cents, age,
       CASE WHEN age <= 30 THEN total_cents - paid_cents END AS band_0_30,
       CASE WHEN age BETWEEN 31 AND 60 THEN total_cents - paid_cents END AS band_31_60,
       CASE WHEN age BETWEEN 61 AND 90 THEN total_cents - paid_cents END AS band_61_90,
       CASE WHEN age > 90 THEN total_cents - paid_cents END AS band_90
FROM owing WHERE total_cents > paid_cents ORDER BY date, id
)SQL";

}  // namespace

const ReportDef& outstanding_report() {
    static const ReportDef def = [] {
        ReportDef d{"outstanding", "Outstanding invoices", ReportGroup::Financial, kOutstandingSql,
                    {{"invoice", "Invoice"},
                     {"patient", "Patient"},
                     {"mrn", "MRN"},
                     {"date", "Date"},
                     {"total_cents", "Total", CellKind::Money},
                     {"paid_cents", "Paid", CellKind::Money},
                     {"owed_cents", "Owed", CellKind::Money},
                     {"age", "Days", CellKind::Integer},
                     {"band_0_30", "0\u201330", CellKind::Money},
                     {"band_31_60", "31\u201360", CellKind::Money},
                     {"band_61_90", "61\u201390", CellKind::Money},
                     {"band_90", "90+", CellKind::Money}}};
        d.note = "Invoices dated in the period that are not paid in full, aged at the period's last day.";
        // Built by hand because sum_by groups rows by a label, while here each band is a column of
        // its own.
        d.chart = [](const Rows& rows, const ReportPeriod&) {
            ReportChart c;
            c.money = true;
            c.value_title = "Owed";
            c.labels = {"0\u201330", "31\u201360", "61\u201390", "90+"};
            ReportSeries s{"Owed", std::vector<double>(4)};
            // The order must match the labels above, since position i ties a key to its bar.
            const char* keys[] = {"band_0_30", "band_31_60", "band_61_90", "band_90"};
            for (const Row& r : rows)
                for (int i = 0; i < 4; ++i) s.values[static_cast<std::size_t>(i)] += r.real(keys[i]);
            c.series.push_back(std::move(s));
            return c;
        };
        d.totals = [](const Rows& rows) -> OptRow {
            // Age is not among the summed keys, as days added over invoices mean nothing. The band
            // totals together make up the owed total.
            return total_row(rows, outstanding_report(), "invoice",
                             {"total_cents", "paid_cents", "owed_cents", "band_0_30", "band_31_60", "band_61_90",
                              "band_90"});
        };
        return d;
    }();
    return def;
}

}  // namespace medivane
