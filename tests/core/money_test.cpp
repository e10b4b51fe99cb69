/*
 * Checks sale arithmetic in whole cents, tax rates in hundredths of a percent, and the conversions
 * between doubles, cents and text. sale_totals takes the lines, rate, discount and tendered
 * amount: tax is worked out on the full subtotal, the discount is capped at subtotal plus tax, and
 * the change does not go below zero. Carts beyond the allowed amount are flagged in the result
 * instead of wrapping around. The remaining tests cover how rates are read and how amounts are
 * rounded and written.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "core/money.h"

using namespace medivane;

TEST(MoneyCents, CartTotalsAddUpInCents) {
    struct Case {
        const char* what;
        // A line is the unit price in cents and the quantity, so "several items" sums to 2900 +
        // 2997 + 7 = 5904.
        std::vector<CartLine> lines;
        double rate;  // percent, as a box shows it
        Cents discount, tendered;
        // In "discount below the cap", 5 % of 1450 is 72.5, rounded to 73; then 1450 + 73 - 500 =
        // 1023, and 2000 - 1023 leaves 977 in change.
        SaleTotals expected;  // subtotal, tax, discount, total, tendered, change
    } cases[] = {
        {"one 14.50 at 5 %", {{1450, 1}}, 5.0, 0, 1523, {1450, 73, 0, 1523, 1523, 0}},
        {"several items", {{1450, 2}, {999, 3}, {1, 7}}, 12.0, 0, 10000, {5904, 708, 0, 6612, 10000, 3388}},
        {"tax half away from zero", {{10, 1}}, 5.0, 0, 100, {10, 1, 0, 11, 100, 89}},  // 0.5 cent
        {"rate with two decimals", {{10000, 1}}, 7.25, 0, 0, {10000, 725, 0, 10725, 0, 0}},
        // 4.1 is 4.0999... as a double: truncating rate x 100 would tax 4.09.
        {"rate not exact in binary", {{10000, 1}}, 4.1, 0, 0, {10000, 410, 0, 10410, 0, 0}},
        {"rate 0.29 (28.999... hundredths)", {{100000, 1}}, 0.29, 0, 0, {100000, 290, 0, 100290, 0, 0}},
        {"discount below the cap", {{1450, 1}}, 5.0, 500, 2000, {1450, 73, 500, 1023, 2000, 977}},
        {"discount at the cap", {{1450, 1}}, 5.0, 1523, 0, {1450, 73, 1523, 0, 0, 0}},
        {"discount over the cap", {{1450, 1}}, 5.0, 99999, 100, {1450, 73, 1523, 0, 100, 100}},
        {"tendered below", {{2000, 1}}, 0.0, 0, 1999, {2000, 0, 0, 2000, 1999, 0}},
        {"tendered equal", {{2000, 1}}, 0.0, 0, 2000, {2000, 0, 0, 2000, 2000, 0}},
        {"tendered above", {{2000, 1}}, 0.0, 0, 5000, {2000, 0, 0, 2000, 5000, 3000}},
        {"empty cart", {}, 5.0, 300, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The rate becomes whole hundredths here, so 7.25 is 725 and the tax is computed from
        // integers.
        const SaleTotals t = sale_totals(c.lines, TaxRate::percent(c.rate), c.discount, c.tendered);
        EXPECT_EQ(t.subtotal, c.expected.subtotal) << c.what;
        EXPECT_EQ(t.tax, c.expected.tax) << c.what;
        EXPECT_EQ(t.discount, c.expected.discount) << c.what;
        EXPECT_EQ(t.total, c.expected.total) << c.what;
        EXPECT_EQ(t.tendered, c.expected.tendered) << c.what;
        EXPECT_EQ(t.change, c.expected.change) << c.what;
        // This holds because t.discount is the amount applied, not the one asked for: 99999 comes
        // back as 1523.
        EXPECT_EQ(t.subtotal + t.tax - t.discount, t.total) << c.what;
        EXPECT_FALSE(t.too_large) << c.what;
    }
}

// No product or sum of a sale may overflow or pass 10^10 cents, whatever a
// caller sends; the totals say so instead of wrapping.
TEST(MoneyCents, SalesBeyondTheBoundSayTooLarge) {
    struct Case {
        const char* what;
        std::vector<CartLine> lines;
        bool too_large;
    } cases[] = {
        {"exactly the bound", {{kMaxSaleAmount, 1}}, false},
        {"one cent over", {{kMaxSaleAmount, 1}, {1, 1}}, true},
        {"a product past 64 bits", {{INT64_MAX / 2, 3}}, true},
        {"a huge quantity of a cheap line", {{1, INT64_MAX}}, true},
        {"sum of lines each within", {{kMaxSaleAmount / 2 + 1, 1}, {kMaxSaleAmount / 2, 1}}, true},
        {"a negative price", {{-100, 1}}, true},
    };
    for (const Case& c : cases) {
        // TaxRate takes hundredths, so 500 is 5 %. The case at exactly the bound stays unflagged
        // although tax comes on top of it.
        const SaleTotals t = sale_totals(c.lines, TaxRate{500}, 0, 0);
        EXPECT_EQ(t.too_large, c.too_large) << c.what;
        // Even a flagged sale must report a subtotal within the bound, so a wrapped or oversized
        // number never shows.
        EXPECT_LE(t.subtotal, kMaxSaleAmount) << c.what;
    }
}

TEST(MoneyCents, TaxRatesReadFromSettingsAndBoxes) {
    struct Case { const char* text; std::optional<std::int64_t> hundredths; const char* shown; } cases[] = {
        {"5.0", 500, "5"},     {"7.25", 725, "7.25"}, {"4.1", 410, "4.1"}, {" 12.5 ", 1250, "12.5"},
        {"0", 0, "0"},         {"35", 3500, "35"},    {"35.01", std::nullopt, nullptr},
        {"-1", std::nullopt, nullptr}, {"five", std::nullopt, nullptr}, {"", std::nullopt, nullptr},
        {"nan", std::nullopt, nullptr}, {"1e400", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        const auto rate = parse_tax_rate(c.text);
        // Whether a rate was read is settled first, so refused texts skip the checks below and
        // their null shown text is not used. The cases accept 35 and refuse 35.01 and -1.
        ASSERT_EQ(rate.has_value(), c.hundredths.has_value()) << c.text;
        if (!rate) continue;
        EXPECT_EQ(rate->hundredths, *c.hundredths) << c.text;
        EXPECT_EQ(rate_text(*rate), c.shown) << c.text;
    }
    // Amounts too big for cents stop at 10^17 on either side, which still fits in 64 bits.
    EXPECT_EQ(to_cents_clamped(1e300), 100'000'000'000'000'000);
    EXPECT_EQ(to_cents_clamped(-1e300), -100'000'000'000'000'000);
    EXPECT_EQ(to_cents_clamped(14.5), 1450);
    // NaN is neither above nor below a limit, so it cannot be clamped and gives no value.
    EXPECT_EQ(to_cents_clamped(std::nan("")), std::nullopt);
}

TEST(MoneyCents, ConvertsAndWritesAmounts) {
    // 2.675 becomes 268 cents although its double lies just below the tie, whereas round2 gives
    // 2.67 for it. The two are not interchangeable.
    struct Case { double in; Cents cents; const char* plain; const char* grouped; } cases[] = {
        {14.5, 1450, "14.50", "14.50"},       {1.1, 110, "1.10", "1.10"},
        {2.675, 268, "2.68", "2.68"},         {1234.5, 123450, "1234.50", "1,234.50"},
        {1234567.891, 123456789, "1234567.89", "1,234,567.89"},
        {-1234.5, -123450, "-1234.50", "-1,234.50"}, {0.0, 0, "0.00", "0.00"},
        {100000.0, 10000000, "100000.00", "100,000.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_cents(c.in), c.cents) << c.in;
        EXPECT_EQ(cents_text(c.cents), c.plain) << c.in;
        EXPECT_EQ(cents_text(c.cents, true), c.grouped) << c.in;
    }
    EXPECT_EQ(from_cents(1523), 15.23);
    EXPECT_EQ(money_text("\u20b9", 123450), "\u20b9 1,234.50");
    // money_text groups thousands unless told not to, while cents_text groups only when asked.
    EXPECT_EQ(money_text("$", 123450, false), "$ 1234.50");
}
