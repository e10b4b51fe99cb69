/*
 * Packs the values of a query row into one block of bytes and reads them back by position or by
 * column name. The constructors that take values end in pack, which lays out offsets, kind bytes
 * and values; offset, kind_at, value_at and cell_at repeat the same arithmetic, so a change of
 * layout must reach them all. Access by name first asks the shared column list for an index, and
 * the typed getters then convert the value found. with builds a new row and leaves the block it
 * reads from alone.
 */
#include "core/row.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/json_text.h"
#include "core/text.h"

namespace medivane {

std::string value_text(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return format_real(*d);
    return {};
}

Columns::Columns(std::vector<std::string> names) : names_(std::move(names)) {
    // The break leaves only the inner loop; testing unique_ here ends the outer one at the first
    // repeat.
    for (std::size_t i = 0; i < names_.size() && unique_; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (names_[i] == names_[j]) {
                unique_ = false;
                break;
            }
}

int Columns::index_of(std::string_view name) const {
    // The first match wins, so the second of two equally named columns can be reached only by
    // position.
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return static_cast<int>(i);
    return -1;
}

namespace {
Row::Cell cell_of(const Value& v) {
    Row::Cell c;
    if (auto* s = std::get_if<std::string>(&v)) {
        c.kind = Row::Kind::Text;
        // This is a view into v, not a copy, so v must outlive the cell. The constructor below
        // packs its cells while the values are still there.
        c.text = *s;
    } else if (auto* i = std::get_if<std::int64_t>(&v)) {
        c.kind = Row::Kind::Integer;
        c.integer = *i;
    } else if (auto* d = std::get_if<double>(&v)) {
        c.kind = Row::Kind::Real;
        c.real = *d;
    }
    return c;
}

std::size_t payload_size(const Row::Cell& c) {
    switch (c.kind) {
        case Row::Kind::Text: return c.text.size();
        case Row::Kind::Null: return 0;
        default: return 8;
    }
}
}  // namespace

Row::Row(std::shared_ptr<const Columns> columns, const std::vector<Value>& values)
    : columns_(std::move(columns)) {
    std::vector<Cell> cells;
    cells.reserve(values.size());
    for (const auto& v : values) cells.push_back(cell_of(v));
    pack(cells.data(), cells.size());
}

Row::Row(std::shared_ptr<const Columns> columns, const Cell* cells, std::size_t count)
    : columns_(std::move(columns)) {
    pack(cells, count);
}

void Row::pack(const Cell* cells, std::size_t count) {
    // The column list must not be null here, and its size, not count, fixes the layout.
    const std::size_t n = columns_->size();
    if (count != n) throw std::invalid_argument("row has a different number of values than columns");
    std::size_t payload = 0;
    for (std::size_t i = 0; i < n; ++i) payload += payload_size(cells[i]);
    // The size is first worked out with 16-bit offsets, and the row goes wide if its end would not
    // fit in one. Three columns need 4 * 2 + 3 = 11 bytes of head, so up to 65524 bytes of values
    // stay narrow.
    std::size_t head16 = (n + 1) * 2 + n;
    wide_ = head16 + payload > 0xFFFF;
    std::size_t head = (n + 1) * (wide_ ? 4 : 2) + n;
    std::size_t total = head + payload;
    // bytes_ and the wide offsets hold 32 bits; a larger total would be cut off, so it is refused
    // before anything is allocated.
    if (total > 0xFFFFFFFFu) throw std::length_error("row too large");
    bytes_ = static_cast<std::uint32_t>(total);
    data_.reset(new std::uint8_t[total ? total : 1]);
    std::uint8_t* kinds = data_.get() + (n + 1) * (wide_ ? 4 : 2);
    std::size_t pos = head;
    // Numbers are copied in and out with memcpy because they may start at any byte: with three
    // narrow columns the first value sits at byte 11, where a direct 8-byte access would be
    // misaligned.
    auto put_offset = [&](std::size_t i, std::size_t off) {
        if (wide_) {
            auto o = static_cast<std::uint32_t>(off);
            std::memcpy(data_.get() + i * 4, &o, 4);
        } else {
            auto o = static_cast<std::uint16_t>(off);
            std::memcpy(data_.get() + i * 2, &o, 2);
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        put_offset(i, pos);
        const Cell& c = cells[i];
        // A null and an empty text both take no value bytes, so only this byte tells them apart.
        kinds[i] = static_cast<std::uint8_t>(c.kind);
        switch (c.kind) {
            case Kind::Text:
                // An empty view may carry a null pointer, which memcpy must not be given even for
                // zero bytes.
                if (!c.text.empty()) std::memcpy(data_.get() + pos, c.text.data(), c.text.size());
                pos += c.text.size();
                break;
            case Kind::Integer:
                std::memcpy(data_.get() + pos, &c.integer, 8);
                pos += 8;
                break;
            case Kind::Real:
                std::memcpy(data_.get() + pos, &c.real, 8);
                pos += 8;
                break;
            case Kind::Null: break;
        }
    }
    // The extra offset marks the end of the last value. A text's length is the next offset minus
    // its own, so no length is stored.
    put_offset(n, pos);
}

Row Row::make(std::vector<std::pair<std::string, Value>> fields) {
    std::vector<std::string> names;
    std::vector<Value> values;
    for (auto& [k, v] : fields) {
        names.push_back(k);
        values.push_back(std::move(v));
    }
    return Row(std::make_shared<const Columns>(std::move(names)), values);
}

// Offsets count from the start of the block, so the bytes can be copied as they are; the column
// list is shared. A default-made row has no block, and neither does its copy.
Row::Row(const Row& other) : columns_(other.columns_), bytes_(other.bytes_), wide_(other.wide_) {
    if (other.data_) {
        data_.reset(new std::uint8_t[bytes_ ? bytes_ : 1]);
        std::memcpy(data_.get(), other.data_.get(), bytes_);
    }
}

Row& Row::operator=(const Row& other) {
    if (this != &other) {
        // The copy is finished before this row changes, so a failed allocation leaves it as it
        // was.
        Row copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Accepts i from 0 up to and including size(), the last being the end of the values. Nothing
// checks the range, and a default-made row has no block to read.
std::size_t Row::offset(std::size_t i) const {
    if (wide_) {
        std::uint32_t o;
        std::memcpy(&o, data_.get() + i * 4, 4);
        return o;
    }
    std::uint16_t o;
    std::memcpy(&o, data_.get() + i * 2, 2);
    return o;
}

Row::Kind Row::kind_at(std::size_t i) const {
    const std::size_t n = size();
    return static_cast<Kind>(data_[(n + 1) * (wide_ ? 4 : 2) + i]);
}

Value Row::value_at(std::size_t i) const {
    std::size_t start = offset(i);
    switch (kind_at(i)) {
        case Kind::Text:
            return std::string(reinterpret_cast<const char*>(data_.get() + start), offset(i + 1) - start);
        case Kind::Integer: {
            std::int64_t v;
            std::memcpy(&v, data_.get() + start, 8);
            return v;
        }
        case Kind::Real: {
            double v;
            std::memcpy(&v, data_.get() + start, 8);
            return v;
        }
        case Kind::Null: break;
    }
    return {};
}

// The text view lasts only as long as this row's block: destroying the row or assigning to it ends
// the view. value_at gives a copy that can be kept.
Row::Cell Row::cell_at(std::size_t i) const {
    Cell c;
    c.kind = kind_at(i);
    const std::size_t start = offset(i);
    switch (c.kind) {
        case Kind::Text: c.text = {reinterpret_cast<const char*>(data_.get() + start), offset(i + 1) - start}; break;
        case Kind::Integer: std::memcpy(&c.integer, data_.get() + start, 8); break;
        case Kind::Real: std::memcpy(&c.real, data_.get() + start, 8); break;
        case Kind::Null: break;
    }
    return c;
}

Value Row::get(std::string_view name) const {
    int i = index(name);
    return i < 0 ? Value{} : value_at(static_cast<std::size_t>(i));
}

bool Row::is_null(std::string_view name) const {
    int i = index(name);
    // An unknown column and a stored null look the same here; has tells them apart.
    return i < 0 || kind_at(static_cast<std::size_t>(i)) == Kind::Null;
}

std::string Row::text(std::string_view name) const { return value_text(get(name)); }

std::int64_t Row::integer(std::string_view name) const {
    Value v = get(name);
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
    if (auto* s = std::get_if<std::string>(&v)) return leading_int(*s);
    return 0;
}

double Row::real(std::string_view name) const {
    Value v = get(name);
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto* s = std::get_if<std::string>(&v)) return leading_real(*s);
    return 0.0;
}

Row Row::with(std::string_view name, Value v) const {
    int idx = index(name);
    // A default-made row ends up here too, since index gives -1 without a column list.
    if (idx < 0) throw std::invalid_argument("no such column");
    std::vector<Value> values;
    // All values are unpacked because a replacement of another length shifts the later offsets and
    // may change their width.
    for (std::size_t i = 0; i < size(); ++i) values.push_back(value_at(i));
    values[static_cast<std::size_t>(idx)] = std::move(v);
    return Row(columns_, values);
}

std::size_t Row::footprint() const { return sizeof(Row) + bytes_; }

bool Row::same_as(const Row& other) const {
    // Rows from two runs of a query hold different Columns objects, so the names decide; equal
    // pointers just skip that comparison.
    if (columns_ != other.columns_) {
        if (!columns_ || !other.columns_ || columns_->names() != other.columns_->names()) return false;
    }
    // Equal sizes are needed before memcmp may read both blocks to bytes_. Kinds are compared as
    // well, so integer 1 and real 1.0 differ.
    if (bytes_ != other.bytes_ || wide_ != other.wide_) return false;
    // Packing is deterministic, so equal values give equal bytes.
    return bytes_ == 0 || std::memcmp(data_.get(), other.data_.get(), bytes_) == 0;
}

}  // namespace medivane
