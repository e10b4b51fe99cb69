#pragma once
// Comma-separated files as the pharmacy reads and writes them (RFC 4180):
// quoted fields may hold commas, doubled quotes and line breaks; rows end with
// CR LF when written and with CR LF, LF or CR when read.
//
// Formula cells: a spreadsheet runs a cell that starts with =, +, -, @, a tab
// or a CR as a formula. The writer puts a ' in front of such a cell (and of one
// that already has quotes in front of such a sign), and the reader takes one '
// off such a cell again, so what is written reads back exactly and "-5" or
// "=HYPERLINK(...)" stay text in a spreadsheet.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace medivane {

// One data row read from a file with a header: column name to cell text. A
// row shorter than the header has no value (nullopt) for the columns it lacks.
using CsvRecord = std::map<std::string, std::optional<std::string>>;

// A file that cannot be read as CSV text. The message names the byte offset
// (counted from the start of the file) and the line where reading stopped.
class CsvError : public std::runtime_error {
public:
    CsvError(const std::string& what, std::size_t offset, std::size_t line)
        : std::runtime_error(what), offset_(offset), line_(line) {}
    std::size_t offset() const { return offset_; }
    std::size_t line() const { return line_; }

private:
    std::size_t offset_;
    std::size_t line_;
};

// Told how many bytes of the text have been read so far, now and then while a
// large text is parsed; answering false stops the parse (it then gives nothing).
using CsvProgress = std::function<bool(std::size_t done, std::size_t total)>;

// Every row of the text in file order. One leading UTF-8 byte-order mark is
// skipped; completely empty lines are skipped; fields are kept verbatim but for
// the ' in front of a formula cell. Text
// that is not UTF-8, a quoted field that never closes, or anything but a comma
// or line end after a closing quote throws CsvError. Nothing when cancelled.
std::optional<std::vector<std::vector<std::string>>> parse_csv(std::string_view text,
                                                                 const CsvProgress& progress = {});

// The rows after the first, each keyed by the first row's cells (taken
// verbatim; a repeated name keeps its last column). Fields beyond the header's
// width are ignored. Nothing when cancelled; throws CsvError as parse_csv.
std::optional<std::vector<CsvRecord>> read_csv_records(std::string_view text, const CsvProgress& progress = {});

// Appends one row: fields joined by commas, a field holding a comma, a double
// quote, CR or LF enclosed in quotes with its quotes doubled, a formula cell
// with a ' in front; ends with CR LF.
void append_csv_row(std::string& out, const std::vector<std::string>& fields);

// Where the text stops being UTF-8 (overlong forms, surrogates and code points
// above U+10FFFF included), or nothing when all of it is.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

}  // namespace medivane
