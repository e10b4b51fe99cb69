// Staff activity: what each staff member did through each door, from the audit trail.
#include "services/reports/reports.h"

#include "db/audit_spans.h"

namespace medivane {

namespace {

// The period's rows are read as the id range of its days, then `at` decides.
const char* staff_activity_sql() {
    // Static because ReportDef keeps only the pointer from c_str(): the text must live as long as
    // the definition does, and a plain local string would be gone on return.
    static const std::string sql = R"SQL(
SELECT CASE WHEN username = '' THEN 'Workstation' WHEN user_name <> '' THEN user_name ELSE username END AS staff,
       username, role, door, COUNT(*) AS actions, COUNT(DISTINCT NULLIF(patient_id, '')) AS patients,
       MIN(at) AS first_at, MAX(at) AS last_at
FROM audit_log WHERE at >= ?1 AND at < ?3 AND )SQL" + audit_ids_of_days("day >= ?1 AND day < ?3") + R"SQL(
GROUP BY username, user_name, role, door ORDER BY actions DESC, staff, door
)SQL";
    return sql.c_str();
}

}  // namespace

const ReportDef& staff_activity_report() {
    static const ReportDef def = [] {
        ReportDef d{"staff-activity", "Staff activity", ReportGroup::Administration, staff_activity_sql(),
                    {{"staff", "Staff member"},
                     {"username", "User name"},
                     {"role", "Role"},
                     {"door", "Door"},
                     {"actions", "Actions", CellKind::Integer},
                     {"patients", "Patients", CellKind::Integer},
                     {"first_at", "First"},
                     {"last_at", "Last"}}};
        d.note = "Every row of the audit trail in the period: changes, charts opened, sign-ins.";
        d.chart = [](const Rows& rows, const ReportPeriod&) {
            // With no labels given, names appear as first met, and the read sorts by actions,
            // largest first. Someone with rows of 40 and 5 through two doors gets one bar of 45,
            // placed where the 40 stood.
            return sum_by(rows, "staff", {}, {{"Actions", "actions"}}, false, false, "Actions");
        };
        d.totals = [](const Rows& rows) -> OptRow {
            // Patients are left out of the total on purpose of meaning: each row counts distinct
            // patients, and one patient can appear in several rows, so a sum would count that
            // person repeatedly.
            return total_row(rows, staff_activity_report(), "staff", {"actions"});
        };
        return d;
    }();
    return def;
}

}  // namespace medivane
