#include "core/money.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/text.h"

namespace medivane {

namespace {
// Fixed decimals as printf in the "C" locale writes them, whatever the
// environment's locale: to_chars rounds the exact double half-to-even.
std::string fixed(double v, int decimals) {
    char buf[400];  // room for the largest double in full
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

double round_via(double v, int decimals) {
    const std::string text = fixed(v, decimals);
    double out = v;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

// n / d to the nearest whole number, halves away from zero (d > 0).
std::int64_t divide_rounded(std::int64_t n, std::int64_t d) {
    const std::int64_t half = d / 2;
    return n >= 0 ? (n + half) / d : -((-n + half) / d);
}
}  // namespace

double round2(double v) { return round_via(v, 2); }
double round1(double v) { return round_via(v, 1); }

std::string fixed2(double v) { return fixed(v, 2); }

std::string format_money(const std::string& symbol, double amount) { return symbol + " " + fixed2(amount); }

Cents to_cents(double amount) {
    if (!std::isfinite(amount)) return 0;
    // 14.5 * 100 is exact; 1.1 * 100 is 110.00000000000001 and rounds back to 110.
    return static_cast<Cents>(std::llround(amount * 100.0));
}

double from_cents(Cents amount) { return static_cast<double>(amount) / 100.0; }

std::optional<Cents> to_cents_clamped(double amount) {
    if (std::isnan(amount)) return std::nullopt;
    constexpr double kLimit = 1e15;  // currency units: 10^17 cents
    if (amount > kLimit) return static_cast<Cents>(kLimit * 100);
    if (amount < -kLimit) return -static_cast<Cents>(kLimit * 100);
    return to_cents(amount);
}

TaxRate TaxRate::percent(double percent) {
    // Rounded, never truncated: 4.1 * 100 is 409.99999999999994.
    if (!std::isfinite(percent) || std::fabs(percent) > 1e12) return {-1};
    return {std::llround(percent * 100.0)};
}

std::optional<TaxRate> parse_tax_rate(std::string_view text) {
    const auto v = parse_real(text);
    if (!v) return std::nullopt;
    const TaxRate rate = TaxRate::percent(*v);
    if (rate.hundredths < 0 || rate.hundredths > kMaxTaxRate.hundredths) return std::nullopt;
    return rate;
}

std::string rate_text(TaxRate rate) {
    std::string s = cents_text(rate.hundredths);  // hundredths print as cents do
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

Cents percent_of(Cents amount, TaxRate rate) {
    // The tax is amount * hundredths / 10000: 5.00 % of 14.50 is 1450 * 500 / 10000 = 72.5 -> 73.
    return divide_rounded(amount * rate.hundredths, 10000);
}

std::string cents_text(Cents amount, bool grouped) {
    const bool negative = amount < 0;
    const std::uint64_t abs = negative ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
    std::string whole = std::to_string(abs / 100);
    if (grouped)
        for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<std::size_t>(i), ",");
    char frac[4];
    std::snprintf(frac, sizeof frac, "%02u", static_cast<unsigned>(abs % 100));
    return (negative ? "-" : "") + whole + "." + frac;
}

std::string money_text(const std::string& symbol, Cents amount, bool grouped) {
    return symbol + " " + cents_text(amount, grouped);
}

std::optional<Cents> line_total(const CartLine& line) {
    if (line.price < 0 || line.qty < 0) return std::nullopt;
    // Asked before multiplying, so a huge price or quantity cannot overflow.
    if (line.price > 0 && line.qty > kMaxSaleAmount / line.price) return std::nullopt;
    return line.price * line.qty;
}

SaleTotals sale_totals(const std::vector<CartLine>& lines, TaxRate rate, Cents discount, Cents tendered) {
    SaleTotals t;
    for (const CartLine& line : lines) {
        const auto amount = line_total(line);
        if (!amount || *amount > kMaxSaleAmount - t.subtotal) {
            t.too_large = true;
            t.subtotal = kMaxSaleAmount;
            break;
        }
        t.subtotal += *amount;
    }
    // Both below 10^10 and 10^4 (35 % at most from the counter): the product fits.
    t.tax = percent_of(t.subtotal, TaxRate{std::clamp<std::int64_t>(rate.hundredths, 0, 10000)});
    t.discount = std::clamp<Cents>(discount, 0, t.subtotal + t.tax);
    t.total = t.subtotal + t.tax - t.discount;
    t.tendered = tendered;
    t.change = std::max<Cents>(0, tendered - t.total);
    return t;
}

}  // namespace medivane
