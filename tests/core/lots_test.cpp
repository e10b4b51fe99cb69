/*
 * Checks how allocate_fefo spreads a wanted quantity over stock lots, and how the resulting takes
 * are written as receipt lines, a summary and JSON. Each allocation case supplies its lots and
 * quantity, and the day is fixed, so no result depends on the clock. The takes are flattened into
 * one short string, which compares lots, quantities and order at once.
 */
#include <gtest/gtest.h>

#include "core/lots.h"

using namespace medivane;

namespace {

// "A3" = 3 units from lot A, in the order taken.
std::string taken(const Allocation& a) {
    std::string out;
    // A lot with an empty number leaves only its quantity, so "FAR2 3" means 2 from FAR and then 3
    // from the unnumbered lot.
    for (const LotTake& t : a.takes) out += (out.empty() ? "" : " ") + t.lot_number + std::to_string(t.qty);
    return out;
}

}  // namespace

TEST(LotAllocationTest, TakesFirstExpiryFirstAndNeverFromAnExpiredLot) {
    const std::string today = "2026-10-01";
    struct Case {
        const char* what;
        std::vector<Lot> lots;  // id, lot_number, expiry_date, received_at, quantity
        std::int64_t qty;
        // Lot number and quantity run together: "B104" is 4 units from B10, which sorts before B2
        // because lot numbers compare as text.
        const char* takes;  // "" = refused
        // Counts unexpired stock whether or not the request succeeds. In the shortfall case the 50
        // expired units are left out, and 3 + 1 = 4 cannot cover 5.
        std::int64_t sellable;
    } cases[] = {
        {"earliest expiry first, whatever the order read",
         {{1, "LATE", "2027-05-31", "2026-01-01", 10}, {2, "SOON", "2027-03-31", "2026-02-01", 10}}, 4, "SOON4", 20},
        {"same expiry: the oldest receipt first",
         {{1, "NEW", "2027-03-31", "2026-09-01 10:00:00", 10}, {2, "OLD", "2027-03-31", "2026-08-01 10:00:00", 10}}, 4,
         "OLD4", 20},
        {"same expiry and receipt: by lot number",
         {{1, "B2", "2027-03-31", "2026-09-01", 10}, {2, "B10", "2027-03-31", "2026-09-01", 10}}, 4, "B104", 20},
        {"a line splits across lots",
         {{1, "A", "2027-01-31", "", 3}, {2, "B", "2027-02-28", "", 5}, {3, "C", "2027-03-31", "", 5}}, 7, "A3 B4", 13},
        {"expired lots are passed over",
         {{1, "OLD", "2026-09-30", "", 50}, {2, "OK", "2027-01-31", "", 5}}, 5, "OK5", 5},
        {"a lot sells through its expiry day", {{1, "TODAY", "2026-10-01", "", 2}}, 2, "TODAY2", 2},
        {"expiry unknown sells last",
         {{1, "", "", "", 10}, {2, "FAR", "2030-12-31", "", 2}}, 5, "FAR2 3", 12},
        {"empty lots are passed over", {{1, "E", "2026-12-31", "", 0}, {2, "F", "2027-12-31", "", 1}}, 1, "F1", 1},
        {"a shortfall takes nothing and says what sells",
         {{1, "OLD", "2026-09-30", "", 50}, {2, "A", "2027-01-31", "", 3}, {3, "B", "", "", 1}}, 5, "", 4},
        {"no lots", {}, 1, "", 0},
    };
    for (const Case& c : cases) {
        const Allocation a = allocate_fefo(c.lots, c.qty, today);
        EXPECT_EQ(taken(a), c.takes) << c.what;
        // ok() must agree with the takes: a refused request has none, not a partial list.
        EXPECT_EQ(a.ok(), std::string(c.takes) != "") << c.what;
        EXPECT_EQ(a.sellable, c.sellable) << c.what;
    }
}

TEST(LotAllocationTest, ReceiptLinesAndSummariesNameLotAndExpiryMonth) {
    EXPECT_EQ(lot_line("A123", "2027-03-31"), "Lot A123 exp 2027-03");
    EXPECT_EQ(lot_line("", ""), "Lot (no number) exp unknown");
    EXPECT_EQ(lots_summary({{1, "A", "2027-03-31", 6}, {2, "B7", "2027-05-01", 4}}),
              "lot A exp 2027-03 \u00d76, lot B7 exp 2027-05 \u00d74");
    // The lot id is left out of the JSON, and the expiry keeps its day, unlike in the receipt line
    // and the summary.
    EXPECT_EQ(json_text(lots_json({{1, "A", "2027-03-31", 6}})),
              "[{\"lot_number\": \"A\", \"expiry_date\": \"2027-03-31\", \"qty\": 6}]");
}
