// Revenue per day and payment method: invoice receipts, counter sales with
// their tax and discounts, in whole cents.
#include "services/reports/reports.h"

namespace medivane {

namespace {

// A counter sale also writes an invoice row under its receipt number (MRN
// "POS-RECEIPT"); it is counted once, as a counter sale. Amounts become cents
// row by row, so the sums are exact.
constexpr const char* kRevenueSql = R"SQL(
WITH inv AS (
    SELECT date AS day, COALESCE(payment_method, '') AS method, SUM(status = 'Paid') AS settled,
           SUM(CAST(round(COALESCE(paid_amount, 0) * 100) AS INTEGER)) AS received
    FROM invoices WHERE date >= ?1 AND date <= ?2 AND mrn IS NOT 'POS-RECEIPT' GROUP BY 1, 2),
pos AS (
    SELECT substr(timestamp, 1, 10) AS day, COALESCE(payment_method, '') AS method, COUNT(*) AS sales,
           SUM(CAST(round(total * 100) AS INTEGER)) AS sold,
           SUM(CAST(round(COALESCE(tax, 0) * 100) AS INTEGER)) AS tax,
           SUM(CAST(round(COALESCE(discount, 0) * 100) AS INTEGER)) AS discount
    FROM pos_sales WHERE timestamp >= ?1 AND timestamp < ?3 GROUP BY 1, 2),
keys AS (SELECT day, method FROM inv UNION SELECT day, method FROM pos)
SELECT k.day, k.method, COALESCE(i.settled, 0) AS settled, COALESCE(i.received, 0) AS invoice_cents,
       COALESCE(p.sales, 0) AS sales, COALESCE(p.sold, 0) AS sales_cents, COALESCE(p.tax, 0) AS tax_cents,
       COALESCE(p.discount, 0) AS discount_cents, COALESCE(i.received, 0) + COALESCE(p.sold, 0) AS total_cents
FROM keys k LEFT JOIN inv i ON i.day = k.day AND i.method = k.method
LEFT JOIN pos p ON p.day = k.day AND p.method = k.method
ORDER BY k.day, k.method
)SQL";

}  // namespace

const ReportDef& revenue_report() {
    // Built on the first call and kept for the rest of the program, which matters because
    // run_report stores a pointer to it in the result.
    static const ReportDef def = [] {
        // The keys repeat the aliases of the SQL above; renaming one means changing the column,
        // the chart and the totals with it.
        ReportDef d{"revenue", "Revenue", ReportGroup::Financial, kRevenueSql,
                    {{"day", "Day"},
                     {"method", "Payment method"},
                     {"settled", "Invoices settled", CellKind::Integer},
                     {"invoice_cents", "Invoice receipts", CellKind::Money},
                     {"sales", "Counter sales", CellKind::Integer},
                     {"sales_cents", "Counter takings", CellKind::Money},
                     {"tax_cents", "Tax", CellKind::Money},
                     {"discount_cents", "Discounts", CellKind::Money},
                     {"total_cents", "Total received", CellKind::Money}}};
        d.note = "Invoice receipts: what was paid on the invoices dated that day. Tax and discounts: the counter's.";
        // The table has a row per day and payment method, the chart a label per day. Cash receipts
        // of 5000 cents and card receipts of 3000 on one day become a single value of 8000.
        d.chart = [](const Rows& rows, const ReportPeriod& p) {
            // These two columns are the parts of total_cents. Tax and discounts are not added into
            // that total by the read, so they are not drawn beside them.
            std::vector<std::pair<std::string, std::string>> series{{"Invoice receipts", "invoice_cents"},
                                                                    {"Counter takings", "sales_cents"}};
            // The true marks the values as cents to be drawn as amounts; the false before it asks
            // for bars.
            return sum_by(rows, "day", days_of(p), series, false, true, "Amount");
        };
        d.totals = [](const Rows& rows) -> OptRow {
            // Settled invoices and counter sales are counts, the rest are cents, and all of them
            // are integers as total_row needs. The payment method is neither label nor sum, so its
            // cell stays empty in the total line.
            return total_row(rows, revenue_report(), "day",
                             {"settled", "invoice_cents", "sales", "sales_cents", "tax_cents", "discount_cents",
                              "total_cents"});
        };
        return d;
    }();
    return def;
}

}  // namespace medivane
