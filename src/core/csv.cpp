/*
 * Reads comma-separated text into rows or header-keyed records and writes rows out in the same
 * form. parse_csv checks the text for valid UTF-8 first, then walks it field by field, collecting
 * fields into a row and rows into the result. read_csv_records runs that parse and moves the cells
 * into maps keyed by the first row. Malformed text leaves as a CsvError through one helper that
 * works out the line, while a cancelled parse comes back as nothing.
 */
#include "core/csv.h"

#include <cstdint>

namespace medivane {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// How often (in bytes read) a long parse reports its progress.
constexpr std::size_t kReportEvery = 256 * 1024;

// 1-based line of a byte offset; CR LF, LF and a lone CR each end a line.
std::size_t line_at(std::string_view text, std::size_t offset) {
    // Counts from the start of the text each time, a cost paid only once a parse has failed.
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') ++line;
        else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) ++line;
    }
    return line;
}

// A cell that a spreadsheet would run: after any quotes, a formula sign.
bool looks_like_formula(std::string_view cell) {
    // Looking past leading quotes keeps a cell's own quote apart from the writer's: '=A1 is
    // written as ''=A1 and reads back as '=A1. A cell of nothing but quotes is no formula.
    const std::size_t first = cell.find_first_not_of('\'');
    return first != std::string_view::npos && std::string_view("=+-@\t\r").find(cell[first]) != std::string_view::npos;
}

// The writer's ' in front of a formula cell comes off again.
void unguard_formula(std::string& field) {
    // So '=A1 becomes =A1, while 'tis keeps its quote because no formula sign follows it.
    if (field.size() > 1 && field[0] == '\'' && looks_like_formula(std::string_view(field).substr(1)))
        field.erase(0, 1);
}

[[noreturn]] void fail(std::string_view text, std::size_t offset, const std::string& what) {
    const std::size_t line = line_at(text, offset);
    throw CsvError(what + " at byte offset " + std::to_string(offset) + " (line " + std::to_string(line) + ").",
                   offset, line);
}

}  // namespace

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // The lead byte gives the length and the first bits of the code point. For E2 82 AC, cp
        // starts at 2, becomes 0x82 after the second byte and 0x20AC after the third.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return i;  // a continuation byte out of place, C0/C1 (overlong) or F5..FF
        }
        // Checked before the later bytes are read, so a sequence cut short by the end of the text
        // is reported at its lead byte and nothing past the end is touched.
        if (i + len > n) return i;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Two-byte forms need no test here, as a lead of C2 or more already gives at least 0x80.
        // The upper limit matters for F4, whose later bytes can pass 0x10FFFF.
        const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return i;
        i += len;
    }
    return std::nullopt;
}

std::optional<std::vector<std::vector<std::string>>> parse_csv(std::string_view text, const CsvProgress& progress) {
    // pos counts from the start of the text with the mark included, so reported offsets match the
    // file. The check below sees only the rest, which is why pos is added to its answer.
    std::size_t pos = text.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
    if (auto bad = first_invalid_utf8(text.substr(pos)))
        fail(text, pos + *bad, "The file is not UTF-8 text: an invalid byte sequence");

    const std::size_t n = text.size();
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool row_quoted = false;  // a row of one empty field is an empty line only if nothing was quoted
    std::size_t next_report = kReportEvery;

    auto end_field = [&] {
        unguard_formula(field);
        row.push_back(std::move(field));
        // A moved-from string has no guaranteed content, so it is cleared before the next field is
        // appended.
        field.clear();
    };
    auto end_row = [&] {
        end_field();
        // end_field has just run, so the row has at least one cell. A blank line gives a single
        // empty cell and is dropped, but a line holding only "" is kept.
        if (!(row.size() == 1 && row[0].empty() && !row_quoted)) rows.push_back(std::move(row));
        row.clear();
        row_quoted = false;
    };

    while (pos < n) {
        if (progress && pos >= next_report) {
            if (!progress(pos, n)) return std::nullopt;
            // Counted from where the parse stands now, since one long field may run far past the
            // mark; that gives one report instead of a burst.
            next_report = pos + kReportEvery;
        }
        // One field, then the comma or line end after it.
        if (text[pos] == '"') {
            // Kept for the error message: an unclosed field is found only at the end of the text,
            // but is reported where it opens.
            const std::size_t open = pos;
            row_quoted = true;
            ++pos;
            for (;;) {
                const std::size_t quote = text.find('"', pos);
                if (quote == std::string_view::npos) fail(text, open, "A quoted field is never closed; it opens");
                // Copies the stretch up to the next quote, so a""b inside quotes arrives as a,
                // then one quote, then b.
                field.append(text.substr(pos, quote - pos));
                pos = quote + 1;
                if (pos < n && text[pos] == '"') {
                    field.push_back('"');
                    ++pos;
                    continue;
                }
                break;
            }
            if (pos < n && text[pos] != ',' && text[pos] != '\r' && text[pos] != '\n')
                fail(text, pos, "Unexpected text after a closing quote");
        } else {
            // A double quote further inside an unquoted field is ordinary text, so a"b is kept as
            // it stands.
            std::size_t end = pos;
            while (end < n && text[end] != ',' && text[end] != '\r' && text[end] != '\n') ++end;
            field.append(text.substr(pos, end - pos));
            pos = end;
        }
        // The field just read is still pending here; the check after the loop closes it together
        // with its row.
        if (pos >= n) break;
        const char sep = text[pos++];
        if (sep == ',') {
            end_field();
            // For "a," the row already holds a, so the check after the loop calls end_row, which
            // adds the empty second cell.
            if (pos == n) break;  // a trailing comma ends with an empty last field
            continue;
        }
        if (sep == '\r' && pos < n && text[pos] == '\n') ++pos;
        end_row();
    }
    // The last row when the text does not end with a line break.
    if (!row.empty() || !field.empty() || row_quoted) end_row();
    return rows;
}

std::optional<std::vector<CsvRecord>> read_csv_records(std::string_view text, const CsvProgress& progress) {
    auto rows = parse_csv(text, progress);
    if (!rows) return std::nullopt;
    std::vector<CsvRecord> records;
    // Empty text gives an empty list, which a caller can tell apart from the nothing of a
    // cancelled read. It also keeps front() and the size minus one below valid.
    if (rows->empty()) return records;
    const std::vector<std::string>& header = rows->front();
    records.reserve(rows->size() - 1);
    for (std::size_t r = 1; r < rows->size(); ++r) {
        std::vector<std::string>& cells = (*rows)[r];
        CsvRecord record;
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (i < cells.size())
                record[header[i]] = std::move(cells[i]);
            else
                record[header[i]] = std::nullopt;
        }
        records.push_back(std::move(record));
    }
    return records;
}

void append_csv_row(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out.push_back(',');
        const std::string& f = fields[i];
        // Judged on the raw cell, and the guard goes inside the enclosing quotes: -1,5 is written
        // as "'-1,5".
        const bool formula = looks_like_formula(f);
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            if (formula) out.push_back('\'');
            out += f;
            continue;
        }
        out.push_back('"');
        if (formula) out.push_back('\'');
        for (char c : f) {
            if (c == '"') out.push_back('"');
            out.push_back(c);
        }
        out.push_back('"');
    }
    out += "\r\n";
}

}  // namespace medivane
