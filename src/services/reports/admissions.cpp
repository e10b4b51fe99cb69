// Admissions and discharges: every stay that began or ended in the period.
#include "services/reports/reports.h"

namespace medivane {

namespace {

// A stay is one row even when it both began and ended in the period; admitted_in and
// discharged_in, which are not listed as columns, tell the chart and totals which applies. The
// upper bound ?3 is exclusive. Nights subtract calendar dates with the time cut off, so in at
// 23:50 and out at 00:10 the next day counts 1. An empty admitted_at never passes the first test,
// so such a stay appears only through its discharge, with blank nights. The left joins keep stays
// whose patient, bed or user row is gone, falling back to the stored ids for bed and users.
constexpr const char* kAdmissionsSql = R"SQL(
SELECT a.id, COALESCE(p.name, '') AS patient, COALESCE(p.mrn, '') AS mrn, a.ward, COALESCE(b.number, a.bed_id) AS bed,
       NULLIF(a.admitted_at, '') AS admitted_at, a.discharged_at,
       CASE WHEN a.discharged_at IS NOT NULL AND a.admitted_at <> ''
            THEN CAST(julianday(substr(a.discharged_at, 1, 10)) - julianday(substr(a.admitted_at, 1, 10)) AS INTEGER)
       END AS nights,
       COALESCE(NULLIF(ua.full_name, ''), a.admitted_by) AS admitted_by,
       COALESCE(NULLIF(ud.full_name, ''), a.discharged_by) AS discharged_by,
       (a.admitted_at >= ?1 AND a.admitted_at < ?3) AS admitted_in,
       (a.discharged_at >= ?1 AND a.discharged_at < ?3) AS discharged_in
FROM admissions a
LEFT JOIN patients p ON p.id = a.patient_id
LEFT JOIN beds b ON b.id = a.bed_id
LEFT JOIN users ua ON ua.id = a.admitted_by
LEFT JOIN users ud ON ud.id = a.discharged_by
WHERE (a.admitted_at >= ?1 AND a.admitted_at < ?3) OR (a.discharged_at >= ?1 AND a.discharged_at < ?3)
ORDER BY a.admitted_at, a.id
)SQL";

}  // namespace

const ReportDef& admissions_report() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const ReportDef def = [] {
        ReportDef d{"admissions", "Admissions and discharges", ReportGroup::Clinical, kAdmissionsSql,
                    {{"patient", "Patient"},
                     {"mrn", "MRN"},
                     {"ward", "Ward"},
                     {"bed", "Bed"},
                     {"admitted_at", "Admitted"},
                     {"discharged_at", "Discharged"},
                     {"nights", "Days stayed", CellKind::Integer},
                     {"admitted_by", "Admitted by"},
                     {"discharged_by", "Discharged by"}}};
        d.note = "Stays admitted or discharged in the period. Days stayed: the nights in a bed; blank while still in.";
        d.chart = [](const Rows& rows, const ReportPeriod& p) {
            ReportChart c;
            c.value_title = "Patients";
            c.labels = days_of(p);
            std::map<std::string, std::size_t> at;
            for (std::size_t i = 0; i < c.labels.size(); ++i) at.emplace(c.labels[i], i);
            // Both series start at zero for each label, so days without moves still plot.
            c.series = {{"Admissions", std::vector<double>(c.labels.size())},
                        {"Discharges", std::vector<double>(c.labels.size())}};
            for (const Row& r : rows) {
                // The flag must be tested first: operator[] gives an unknown day index 0, which
                // would count it on the first day.
                if (r.integer("admitted_in")) c.series[0].values[at[r.text("admitted_at").substr(0, 10)]] += 1;
                if (r.integer("discharged_in")) c.series[1].values[at[r.text("discharged_at").substr(0, 10)]] += 1;
            }
            return c;
        };
        // A stay admitted and discharged in the period adds to both counts, so together they can
        // exceed the number of rows.
        d.totals = [](const Rows& rows) -> OptRow {
            std::int64_t admitted = 0, discharged = 0;
            for (const Row& r : rows) {
                admitted += r.integer("admitted_in");
                discharged += r.integer("discharged_in");
            }
            return Row::make({{"patient", std::string("Total")},
                              {"admitted_at", std::to_string(admitted) + " admitted"},
                              {"discharged_at", std::to_string(discharged) + " discharged"}});
        };
        return d;
    }();
    return def;
}

}  // namespace medivane
