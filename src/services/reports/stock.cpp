// Stock value: each medicine's units on hand valued at their lots' unit cost
// and at the price, and what expires within the warning days or has expired.
#include "services/reports/reports.h"

namespace medivane {

namespace {

// ?4 today, ?5 the expiry_warning_days setting. A lot with no unit cost
// has no value at cost: its units are counted apart, never valued at a guess.
constexpr const char* kStockSql = R"SQL(
WITH lots AS (
    SELECT med_id, quantity,
           CASE WHEN unit_cost IS NOT NULL THEN CAST(round(quantity * unit_cost * 100) AS INTEGER) END AS cost_cents,
           expiry_date <> '' AND expiry_date < ?4 AS expired,
           expiry_date <> '' AND expiry_date >= ?4 AND expiry_date <= date(?4, '+' || ?5 || ' days') AS expiring
    FROM medication_lots WHERE quantity > 0)
SELECT m.name, m.code, m.category,
       SUM(CASE WHEN NOT l.expired THEN l.quantity ELSE 0 END) AS on_hand,
       SUM(CASE WHEN NOT l.expired THEN l.cost_cents ELSE 0 END) AS cost_cents,
       SUM(CASE WHEN NOT l.expired THEN l.quantity ELSE 0 END) * CAST(round(COALESCE(m.price, 0) * 100) AS INTEGER)
           AS price_cents,
       SUM(CASE WHEN NOT l.expired AND l.cost_cents IS NULL THEN l.quantity ELSE 0 END) AS uncosted,
       SUM(CASE WHEN l.expiring THEN l.quantity ELSE 0 END) AS expiring,
       SUM(CASE WHEN l.expiring THEN l.cost_cents ELSE 0 END) AS expiring_cents,
       SUM(CASE WHEN l.expired THEN l.quantity ELSE 0 END) AS expired,
       SUM(CASE WHEN l.expired THEN l.cost_cents ELSE 0 END) AS expired_cents
FROM lots l JOIN medications m ON m.id = l.med_id
GROUP BY m.id ORDER BY m.name, m.id
)SQL";

}  // namespace

// The definition is built on the first call and kept for the life of the program, so the reference
// handed out stays valid. The totals function calls stock_report() again, which works only because
// it runs once the definition exists; calling it while the definition is being built would
// re-enter its own initialization.
const ReportDef& stock_report() {
    static const ReportDef def = [] {
        // Each key must match a column name of kStockSql. Two lots of one medicine priced 2.00, 10
        // units costing 1.25 and 4 with no cost, give on_hand 14, cost_cents 1250, price_cents
        // 2800 and uncosted 4. If every lot lacks a cost, cost_cents is null rather than 0.
        ReportDef d{"stock", "Stock value", ReportGroup::Pharmacy, kStockSql,
                    {{"name", "Medicine"},
                     {"code", "Code"},
                     {"on_hand", "On hand", CellKind::Integer},
                     {"cost_cents", "Value at cost", CellKind::Money},
                     {"price_cents", "Value at price", CellKind::Money},
                     {"uncosted", "Units without cost", CellKind::Integer},
                     {"expiring", "Expiring", CellKind::Integer},
                     {"expiring_cents", "Expiring value", CellKind::Money},
                     {"expired", "Expired", CellKind::Integer},
                     {"expired_cents", "Expired value", CellKind::Money}}};
        d.note = "Stock on hand when the report was made; expiring within the warning days, valued at unit cost.";
        // Both ends of the window count: a lot dated today is expiring, not expired, and with 30
        // days so is one dated exactly 30 days ahead. Expiring units are also part of on_hand;
        // expired ones are not.
        d.setting = "expiry_warning_days";
        d.chart = [](const Rows& rows, const ReportPeriod&) {
            // The chart groups by category, which is not among the columns above, so the query has
            // to keep selecting it.
            return sum_by(rows, "category", {}, {{"Value at cost", "cost_cents"}, {"Value at price", "price_cents"}},
                          false, true, "Amount");
        };
        d.totals = [](const Rows& rows) -> OptRow {
            // These are all the integer and money columns; a new one needs adding here to be
            // totalled.
            return total_row(rows, stock_report(), "name",
                             {"on_hand", "cost_cents", "price_cents", "uncosted", "expiring", "expiring_cents", "expired",
                              "expired_cents"});
        };
        return d;
    }();
    return def;
}

}  // namespace medivane
