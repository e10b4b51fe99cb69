#pragma once
// Small text helpers shared by the store, the LAN API and the views.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace medivane {

// Removes leading and trailing white space.
std::string trim(std::string_view s);

// Numbers are read and written the same whatever the environment's locale:
// a point before the decimals, no grouping.

// Whole number with an optional sign and surrounding white space; anything
// else (a decimal point included) is refused.
std::optional<std::int64_t> parse_int(std::string_view s);
// Decimal or exponent form with surrounding white space; a value past the
// range of a double, infinity and NaN are refused.
std::optional<double> parse_real(std::string_view s);

// The number at the start of a text after white space and an optional sign,
// the rest ignored ("98.6°F" is 98.6); 0 when there is none.
std::int64_t leading_int(std::string_view s);
double leading_real(std::string_view s);

// A JSON number, or a text that reads as one; nothing otherwise.
std::optional<double> json_real(const Json& v);

// Bytes as lowercase hexadecimal, two digits each.
std::string lower_hex(const unsigned char* bytes, std::size_t n);

// Escapes &, <, >, " and ' for HTML and rich text.
std::string html_escape(std::string_view s);

// A date written YYYY-MM-DD that names a real calendar day.
bool is_calendar_date(const std::string& d);

}  // namespace medivane
