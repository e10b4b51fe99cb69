#pragma once
// Small text helpers shared by the store, the LAN API and the views.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace medivane {

// Removes leading and trailing white space.
std::string trim(std::string_view s);

// Whole number with an optional sign and surrounding white space; anything
// else (a decimal point included) is refused.
std::optional<std::int64_t> parse_int(std::string_view s);
// Decimal or exponent form with surrounding white space.
std::optional<double> parse_real(std::string_view s);

// A JSON number, or a text that reads as one; nothing otherwise.
std::optional<double> json_real(const Json& v);

// Escapes &, <, >, " and ' for HTML and rich text.
std::string html_escape(std::string_view s);

}  // namespace medivane
