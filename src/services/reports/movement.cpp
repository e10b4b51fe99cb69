// Medicine movement: the twenty medicines that left the shelves most by
// quantity and by value over the period, and those that did not move.
#include "services/reports/reports.h"

namespace medivane {

namespace {

// What left the lots for patients and customers; valued at the medicine's price.
constexpr const char* kMovementSql = R"SQL(
WITH moved AS (SELECT med_id, SUM(qty) AS qty FROM lot_issues WHERE at >= ?1 AND at < ?3 GROUP BY med_id),
valued AS (
    SELECT m.id, m.name, m.code, COALESCE(v.qty, 0) AS qty,
           COALESCE(v.qty, 0) * CAST(round(COALESCE(m.price, 0) * 100) AS INTEGER) AS value_cents
    FROM medications m LEFT JOIN moved v ON v.med_id = m.id),
ranked AS (
    SELECT 1 AS part, 'Top by quantity' AS list, ROW_NUMBER() OVER (ORDER BY qty DESC, name, id) AS rank, name, code,
           qty, value_cents FROM valued WHERE qty > 0
    UNION ALL
    SELECT 2, 'Top by value', ROW_NUMBER() OVER (ORDER BY value_cents DESC, name, id), name, code, qty, value_cents
    FROM valued WHERE qty > 0)
SELECT part, list, rank, name, code, qty, value_cents FROM ranked WHERE rank <= 20
UNION ALL
SELECT 3, 'No movement', NULL, name, code, 0, 0 FROM valued WHERE qty = 0
ORDER BY part, rank, name
)SQL";

}  // namespace

const ReportDef& movement_report() {
    static const ReportDef def = [] {
        ReportDef d{"movement", "Medicine movement", ReportGroup::Pharmacy, kMovementSql,
                    {{"list", "List"},
                     {"rank", "Rank", CellKind::Integer},
                     {"name", "Medicine"},
                     {"code", "Code"},
                     {"qty", "Quantity", CellKind::Integer},
                     {"value_cents", "Value", CellKind::Money}}};
        d.note = "Units sold at the counter or dispensed, valued at the medicine's current price.";
        d.chart = [](const Rows& rows, const ReportPeriod&) {
            Rows top;
            for (const Row& r : rows)
                if (r.text("list") == "Top by quantity") top.push_back(r);
            return sum_by(top, "name", {}, {{"Quantity", "qty"}}, false, false, "Units");
        };
        return d;
    }();
    return def;
}

}  // namespace medivane
