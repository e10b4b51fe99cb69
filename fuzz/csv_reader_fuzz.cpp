// The CSV reader on any bytes: it either throws CsvError or gives rows that,
// written back with append_csv_row, read again as the same rows. The record
// reader must agree with the row reader on the number of data rows.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/csv.h"

using medivane::CsvError;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A row of one empty field is written as a bare line end, which the reader
// skips as an empty line.
Rows without_empty_lines(const Rows& rows) {
    Rows out;
    for (const auto& r : rows)
        if (!(r.size() == 1 && r[0].empty())) out.push_back(r);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::optional<Rows> rows;
    try {
        rows = medivane::parse_csv(input);
    } catch (const CsvError& e) {
        if (e.offset() > input.size()) std::abort();  // the offset must lie inside the file
        return 0;
    }
    if (!rows) std::abort();  // nothing cancelled the parse

    // One byte-order mark is always skipped, so a first field that starts with
    // one keeps it only behind another.
    std::string written = "\xEF\xBB\xBF";
    for (const auto& r : *rows) medivane::append_csv_row(written, r);
    std::optional<Rows> again;
    try {
        again = medivane::parse_csv(written);
    } catch (const CsvError&) {
        std::abort();  // the writer wrote something the reader refuses
    }
    if (!again || *again != without_empty_lines(*rows)) std::abort();

    const auto records = medivane::read_csv_records(input);
    if (!records || records->size() != (rows->empty() ? 0 : rows->size() - 1)) std::abort();
    return 0;
}
