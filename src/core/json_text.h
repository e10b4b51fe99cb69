#pragma once
// The one-line JSON text form used by the outbox, item lists and the LAN API:
// ", " and ": " separators, keys in map order, every non-ASCII character as a
// \uXXXX escape, reals in their shortest round-trip form with a decimal point.
#include <string>

#include <nlohmann/json.hpp>

#include "core/row.h"

namespace medivane {

using Json = nlohmann::ordered_json;

std::string json_text(const Json& value);
std::string json_text(const Row& row);
std::string json_text(const Rows& rows);

// Shortest text that reads back to the same double, always with a decimal
// point or an exponent (120.0, 98.5, 1e+16).
std::string format_real(double d);

Json to_json(const Value& v);
Json to_json(const Row& row);
Json to_json(const Rows& rows);

}  // namespace medivane
