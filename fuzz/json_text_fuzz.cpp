// The JSON text writer against nlohmann's parser: whatever document the
// parser accepts, json_text writes a one-line, ASCII-only text that parses
// back to the same value (reals that have no JSON form become null).
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/json_text.h"

using medivane::Json;

namespace {

// Deeper documents are refused before they reach the writer (LAN bodies stop
// at 32 levels); the writer recurses once per level.
constexpr int kMaxDepth = 64;

struct TooDeep {};

// What the text should read back as: non-finite reals are written as null.
Json expected(const Json& v) {
    if (v.is_number_float() && !std::isfinite(v.get<double>())) return nullptr;
    if (v.is_array()) {
        Json out = Json::array();
        for (const auto& item : v) out.push_back(expected(item));
        return out;
    }
    if (v.is_object()) {
        Json out = Json::object();
        for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = expected(it.value());
        return out;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    Json value;
    try {
        value = Json::parse(input, [](int depth, Json::parse_event_t event, Json&) {
            if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
                depth >= kMaxDepth)
                throw TooDeep{};
            return true;
        });
    } catch (const Json::exception&) {
        return 0;
    } catch (const TooDeep&) {
        return 0;
    }
    const std::string text = medivane::json_text(value);
    for (unsigned char c : text)
        if (c >= 0x80 || c == '\n' || c == '\r') std::abort();
    Json back;
    try {
        back = Json::parse(text);
    } catch (const Json::exception&) {
        std::abort();  // the writer wrote something that is not JSON
    }
    if (back != expected(value)) std::abort();
    // Written text is stable: writing what was read gives the same text.
    if (medivane::json_text(back) != text) std::abort();
    return 0;
}
