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
#include <string>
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
// rate_percent of an amount (the rate taken at two decimals), to the cent,
// halves away from zero.
Cents percent_of(Cents amount, double rate_percent);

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
};

Cents line_total(const CartLine& line);
SaleTotals sale_totals(const std::vector<CartLine>& lines, double rate_percent, Cents discount, Cents tendered);

}  // namespace medivane
