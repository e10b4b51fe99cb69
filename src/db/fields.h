#pragma once
// Reading the maps that callers hand to store writes (a new patient, a sale).
// Only the store's own .cpp files include this header.
#include <initializer_list>
#include <string>
#include <utility>

#include "core/json_text.h"
#include "core/text.h"
#include "db/database.h"

namespace medivane {

// Value of a key, or the fallback when the key is absent (a present null stays null).
inline Json field_or(const Json& map, const char* key, Json fallback) {
    auto it = map.find(key);
    return it == map.end() ? fallback : *it;
}

// A key's value as a real number (a text that reads as one included); a value
// that is not a number fails the operation.
inline double real_field(const Json& map, const char* key, double fallback) {
    auto v = json_real(field_or(map, key, fallback));
    if (!v) throw StoreError(std::string("'") + key + "' is not a number.", 0);
    return *v;
}

// Text of a scalar as the file keeps it: strings as they are, others as JSON text.
inline std::string plain_text(const Json& v) {
    return v.is_string() ? v.get<std::string>() : json_text(v);
}

// The caller's map with keys added for the outbox; a key the map already has
// keeps its place and takes the new value.
inline Json map_with(Json map, std::initializer_list<std::pair<const char*, Json>> extra) {
    for (const auto& [key, value] : extra) map[key] = value;
    return map;
}

}  // namespace medivane
