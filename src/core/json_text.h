#pragma once
// The one-line JSON text form used by the outbox, item lists and the LAN API:
// ", " and ": " separators, keys in map order, every non-ASCII character as a
// \uXXXX escape, reals in their shortest round-trip form with a decimal point.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/row.h"

namespace medivane {

using Json = nlohmann::ordered_json;

std::string json_text(const Json& value);
std::string json_text(const Row& row);
std::string json_text(const Rows& rows);

// The same text form written onto the end of out, for a body written
// straight from rows: a tree costs an allocation per node.
void append_json_string(std::string& out, std::string_view text);
void append_json_value(std::string& out, const Row& row, std::size_t column);
// A row's members, "name": value joined by ", ", in column order, without the braces.
void append_json_members(std::string& out, const Row& row);
// Only its first count columns' members.
void append_json_members(std::string& out, const Row& row, std::size_t count);

// Shortest text that reads back to the same double, always with a decimal
// point or an exponent (120.0, 98.5, 1e+16).
std::string format_real(double d);

Json to_json(const Value& v);
Json to_json(const Row& row);
Json to_json(const Rows& rows);

}  // namespace medivane
