/*
 * Turns JSON trees and database rows into the same one-line text. A tree goes through write(),
 * which calls itself for nested arrays and objects; a row is written cell by cell with no tree
 * between, unless its column names repeat. Both ways share write_string(), write_integer() and
 * format_real(), so a value reads alike however it came, but the separators are written in each
 * and must be changed together. Text is only appended to the caller's string, and no state is kept
 * between calls.
 */
#include "core/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace medivane {

namespace {

// Holds for values up to 0xFFFF: a larger one would print more than four digits, and a reader
// takes only four. write_string() splits those into two halves first.
void append_u(std::string& out, unsigned cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04x", cp);
    out += buf;
}

// Reads one UTF-8 sequence. Anything a strict reader would refuse (a stray
// or missing continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF) yields U+FFFD and advances one byte, so the text written is
// always well-formed.
unsigned next_code_point(std::string_view s, std::size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    // The top bits of the first byte give the length: 0xC3 >> 5 is 0x6, so two bytes. A
    // continuation byte standing alone matches none and gives 0.
    int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) { ++i; return 0xFFFD; }
    // Keeps the first byte's payload bits; each later byte adds six. C3 A9 gives 0x03, then 0x03
    // << 6 | 0x29 = 0xE9.
    unsigned cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        // Only the first byte is given up, so the byte that broke the sequence is read again as a
        // possible start.
        if ((b >> 6) != 0x2) { ++i; return 0xFFFD; }
        cp = (cp << 6) | (b & 0x3F);
    }
    // The least value for each length, indexed by len: C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    static constexpr unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) { ++i; return 0xFFFD; }
    i += static_cast<std::size_t>(len);
    return cp;
}

// Bytes from 0x80 up fail whether char is signed (negative, so below 0x20) or unsigned (above
// 0x7F).
bool passes_as_is(char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// Each pass uses up at least one byte, as a run or as a code point, so the loop ends on malformed
// text too.
void write_string(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        // Runs of printable ASCII go across as they are.
        std::size_t run = i;
        while (run < s.size() && passes_as_is(s[run])) ++run;
        if (run > i) {
            out.append(s, i, run - i);
            i = run;
            continue;
        }
        unsigned cp = next_code_point(s, i);
        // The continue in these cases belongs to the for loop and skips the general escapes after
        // the switch.
        switch (cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            default: break;
        }
        if (cp < 0x20 || (cp > 0x7F && cp < 0x10000)) {
            append_u(out, cp);
        } else if (cp >= 0x10000) {
            // A surrogate pair: U+1F600 less 0x10000 is 0xF600, whose top bits 0x3D give d83d and
            // low bits 0x200 give de00.
            cp -= 0x10000;
            append_u(out, 0xD800 + (cp >> 10));
            append_u(out, 0xDC00 + (cp & 0x3FF));
        } else {
            // Only 0x7F comes this far; the other ASCII characters went across in a run or were
            // escaped above.
            out += static_cast<char>(cp);
        }
    }
    out += '"';
}

// The longest value, -9223372036854775808, takes 20 characters. to_chars writes no terminating
// zero, so its end pointer bounds the append.
void write_integer(std::string& out, std::int64_t v) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void write(std::string& out, const Json& v);

void write_members(std::string& out, const Json& object) {
    bool first = true;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        write_string(out, it.key());
        out += ": ";
        write(out, it.value());
    }
}

void write(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: out += "null"; break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: write_integer(out, v.get<std::int64_t>()); break;
        // Kept apart from the signed case: a value above 2^63 - 1 would come out negative through
        // int64.
        case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
        case Json::value_t::number_float: out += format_real(v.get<double>()); break;
        case Json::value_t::string: write_string(out, v.get_ref<const std::string&>()); break;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ", ";
                first = false;
                write(out, item);
            }
            out += ']';
            break;
        }
        case Json::value_t::object:
            out += '{';
            write_members(out, v);
            out += '}';
            break;
        default: out += "null"; break;  // binary and discarded values have no text form
    }
}

}  // namespace

std::string format_real(double d) {
    // Non-finite reals have no JSON form; null is the honest value.
    if (!std::isfinite(d)) return "null";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, res.ptr);  // e.g. -1.2345e+02, shortest round trip
    bool neg = sci[0] == '-';
    if (neg) sci.erase(0, 1);
    auto epos = sci.find('e');
    int exp = std::atoi(sci.c_str() + epos + 1);
    // For -1.2345e+02 the sign is set aside, exp is 2 and the digits become 12345.
    std::string digits;
    for (std::size_t i = 0; i < epos; ++i)
        if (sci[i] != '.') digits += sci[i];
    std::string out = neg ? "-" : "";
    // Plain notation from 0.0001 to just below 1e16, an exponent outside that. Zero has exp 0 and
    // prints as 0.0.
    if (exp >= -4 && exp < 16) {
        const auto point = static_cast<std::size_t>(exp + 1);
        if (exp < 0) {
            out += "0.";
            // 0.0001 has exp -4: three zeros, then the digit 1.
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        } else if (digits.size() <= point) {
            // 120.0 has digits 12 and point 3: one zero fills the whole part, and ".0" keeps it a
            // real for the reader.
            out += digits;
            out.append(point - digits.size(), '0');
            out += ".0";
        } else {
            // 98.5 has digits 985 and point 2, so the split falls after 98.
            out.append(digits, 0, point);
            out += '.';
            out.append(digits, point);
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        char e[16];
        // At least two exponent digits, with the sign written apart: 1e-05, 1e+100.
        std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
        out += e;
    }
    return out;
}

std::string json_text(const Json& value) {
    std::string out;
    write(out, value);
    return out;
}

Json to_json(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto* d = std::get_if<double>(&v)) return *d;
    return nullptr;
}

// Assigning by name lets a repeated column overwrite its earlier value in place;
// append_json_members() keeps to the same result.
Json to_json(const Row& row) {
    Json obj = Json::object();
    for (std::size_t i = 0; i < row.size(); ++i) obj[row.name_at(i)] = to_json(row.value_at(i));
    return obj;
}

Json to_json(const Rows& rows) {
    Json arr = Json::array();
    for (const auto& r : rows) arr.push_back(to_json(r));
    return arr;
}

void append_json_string(std::string& out, std::string_view text) { write_string(out, text); }

void append_json_value(std::string& out, const Row& row, std::size_t column) {
    const Row::Cell c = row.cell_at(column);
    switch (c.kind) {
        case Row::Kind::Text: write_string(out, c.text); break;
        case Row::Kind::Integer: write_integer(out, c.integer); break;
        case Row::Kind::Real: out += format_real(c.real); break;
        case Row::Kind::Null: out += "null"; break;
    }
}

void append_json_members(std::string& out, const Row& row) { append_json_members(out, row, row.size()); }

void append_json_members(std::string& out, const Row& row, std::size_t count) {
    // A count beyond the row means the whole row.
    count = std::min(count, row.size());
    if (count == 0) return;
    // A repeated name is one member, where it first stood, with its last
    // value: what the tree makes of it.
    if (!row.columns()->unique()) {
        Json object = Json::object();
        for (std::size_t i = 0; i < count; ++i) object[row.name_at(i)] = to_json(row.value_at(i));
        return write_members(out, object);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        write_string(out, row.name_at(i));
        out += ": ";
        append_json_value(out, row, i);
    }
}

std::string json_text(const Row& row) {
    std::string out = "{";
    append_json_members(out, row);
    out += '}';
    return out;
}

std::string json_text(const Rows& rows) {
    std::string out = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += ", ";
        out += '{';
        append_json_members(out, rows[i]);
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace medivane
