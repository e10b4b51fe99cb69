#pragma once
// Amounts and rounding. Sale and invoice amounts are whole cents: sums and
// products of money never go through doubles, and the tax is rounded to the
// cent half away from zero (14.50 at 5 % is 0.73, not the 0.72 that
// half-to-even on the double would give). The store keeps two-decimal reals;
// from_cents gives exactly those.
//
// round2 / round1 round the exact double half-to-even, as %.2f / %.1f print
// it, for figures that are not money (percentages, averages).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace medivane {

double round2(double v);
double round1(double v);
// "12.50"
std::string fixed2(double v);
// "₹ 12.50": the currency symbol, a blank and two decimals.
std::string format_money(const std::string& symbol, double amount);

using Cents = std::int64_t;

// The nearest cent of an amount, halves away from zero. Amounts typed into
// two-decimal boxes or stored in the file come back exactly.
Cents to_cents(double amount);
// The two-decimal real the store keeps for an amount.
double from_cents(Cents amount);
// An amount that no sale, discount or tender may pass: 100,000,000.00. It
// keeps every product and sum of a sale far inside 64 bits, and the file's
// totals summable however long the history.
inline constexpr Cents kMaxSaleAmount = 10'000'000'000;
// The nearest cent of an amount, held within ±10^17 cents so that an absurd
// amount (1e300) stays absurd, and out of bounds, instead of overflowing.
// Not a number gives nothing.
std::optional<Cents> to_cents_clamped(double amount);

// A tax rate in hundredths of a percent: 5 % is 500, 4.1 % is 410. Kept whole
// so that a rate typed as 4.1 (4.0999… as a double) taxes 100.00 at 4.10.
struct TaxRate {
    std::int64_t hundredths = 0;
    // The rate a percent box or setting shows, to the nearest hundredth.
    static TaxRate percent(double percent);
    double as_percent() const { return static_cast<double>(hundredths) / 100.0; }
    friend bool operator==(TaxRate, TaxRate) = default;
};
// The highest rate the settings and the counter accept: 35 %.
inline constexpr TaxRate kMaxTaxRate{3500};
// A stored tax_rate setting ("5.0", "7.25") as a rate; nothing when the text is
// no number or the rate is outside 0 to kMaxTaxRate.
std::optional<TaxRate> parse_tax_rate(std::string_view text);
// "5", "12.5", "7.25": the rate without trailing zeros.
std::string rate_text(TaxRate rate);

// rate of an amount, to the cent, halves away from zero.
Cents percent_of(Cents amount, TaxRate rate);

// "1234.50", or "1,234.50" grouped; "-" in front of a negative amount.
std::string cents_text(Cents amount, bool grouped = false);
// "₹ 1,234.50": the symbol, a blank and the amount.
std::string money_text(const std::string& symbol, Cents amount, bool grouped = true);

struct CartLine {
    Cents price = 0;  // unit price
    std::int64_t qty = 0;
};

// The amounts of one sale. The discount is held within subtotal + tax, so the
// total never goes below zero and what is stored adds up.
struct SaleTotals {
    Cents subtotal = 0;
    Cents tax = 0;
    Cents discount = 0;  // as applied, at most subtotal + tax
    Cents total = 0;
    Cents tendered = 0;
    Cents change = 0;  // tendered - total, 0 when short
    // A line or the subtotal passed kMaxSaleAmount; the amounts then stop
    // there and no sale may be made of them.
    bool too_large = false;
};

// price x qty; nothing when it would pass kMaxSaleAmount (or the line is negative).
std::optional<Cents> line_total(const CartLine& line);
SaleTotals sale_totals(const std::vector<CartLine>& lines, TaxRate rate, Cents discount, Cents tendered);

}  // namespace medivane
