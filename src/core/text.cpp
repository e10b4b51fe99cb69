/*
 * Trims and parses text, and writes out bytes and markup characters, with no state kept between
 * calls. parse_int, parse_real and the two leading functions all go through read_number, which
 * handles the sign itself and reports where the number ended. The parse functions trim first and
 * insist that it ended at the end of the text; the leading functions accept any end. json_real
 * passes JSON strings to parse_real, so both keep the same rules.
 */
#include "core/text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace medivane {

namespace {
// A fixed set rather than std::isspace, whose answer depends on the locale and which is undefined
// for negative char values such as UTF-8 bytes.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

// For a text of nothing but white space b reaches e, the second loop ends at once, and the result
// is empty.
std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

namespace {

// from_chars reads a minus sign but not a plus; this takes either. The
// remaining text starts at the digits.
std::string_view after_sign(std::string_view s, bool& negative) {
    negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    return s;
}

// The number at the start of s (after the sign); ptr is where it ended, s.data() when nothing was read.
template <class T>
std::from_chars_result read_number(std::string_view s, T& out) {
    bool negative = false;
    std::string_view digits = after_sign(s, negative);
    // The digits must follow the sign at once; "+-1" and "-+1" are not numbers.
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return {s.data(), std::errc::invalid_argument};
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>) {
        r = std::from_chars(digits.data(), digits.data() + digits.size(), out, std::chars_format::general);
        if (r.ec == std::errc() && negative) out = -out;
    } else {
        // Read the magnitude unsigned so that the most negative value fits.
        std::uint64_t magnitude = 0;
        r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (r.ec != std::errc()) return {s.data(), r.ec};
        // The negative side reaches one further: for int64 the limit is 9223372036854775807, or
        // 9223372036854775808 after a minus sign. Negating the unsigned magnitude wraps instead of
        // overflowing, so the lowest value converts exactly.
        const auto limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
        if (magnitude > limit) return {r.ptr, std::errc::result_out_of_range};
        out = negative ? static_cast<T>(0 - magnitude) : static_cast<T>(magnitude);
    }
    if (r.ec != std::errc()) return {s.data(), r.ec};
    return r;
}

}  // namespace

std::optional<std::int64_t> parse_int(std::string_view s) {
    const std::string t = trim(s);
    std::int64_t v = 0;
    auto r = read_number(t, v);
    // "12abc" reads 12 but stops at the a, short of the end, so it is refused.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

std::optional<double> parse_real(std::string_view s) {
    const std::string t = trim(s);
    double v = 0;
    auto r = read_number(t, v);
    // from_chars accepts "inf" and "nan" as numbers, hence the isfinite test.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::int64_t leading_int(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    std::int64_t v = 0;
    // A number too large for int64 also gives 0, not the nearest limit.
    return read_number(s, v).ec == std::errc() ? v : 0;
}

double leading_real(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    double v = 0;
    return read_number(s, v).ec == std::errc() ? v : 0.0;
}

std::optional<double> json_real(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return parse_real(v.get_ref<const std::string&>());
    return std::nullopt;
}

std::string lower_hex(const unsigned char* bytes, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        // High half first: 0xa7 gives index 10, then 7, so "a7".
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

std::string html_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // One pass over the input, so the & of an entity just written is not escaped again.
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#x27;"; break;
            default: out += c;
        }
    }
    return out;
}

bool is_calendar_date(const std::string& d) {
    if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
    for (std::size_t i = 0; i < d.size(); ++i)
        if (i != 4 && i != 7 && (d[i] < '0' || d[i] > '9')) return false;
    // stoi cannot throw here, as the loop above has let only digits through.
    const int year = std::stoi(d.substr(0, 4)), month = std::stoi(d.substr(5, 2)), day = std::stoi(d.substr(8, 2));
    if (month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // 2024-02-29 passes (28 + 1), 1900-02-29 does not: 1900 divides by 100 but not by 400.
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace medivane
