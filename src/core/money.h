#pragma once
// Amounts and rounding. Two and one decimals round the exact double
// half-to-even, as %.2f / %.1f print it.
#include <string>

namespace medivane {

double round2(double v);
double round1(double v);
// "12.50"
std::string fixed2(double v);
// "₹ 12.50": the currency symbol, a blank and two decimals.
std::string format_money(const std::string& symbol, double amount);

}  // namespace medivane
