#pragma once
// Rows as SQLite hands them out: typed values in the query's column order.
// One column list is shared by every row of a query, and each row packs its
// values into a single allocation, so a 100 000-row list costs little more
// than the values themselves.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace medivane {

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

inline bool is_null(const Value& v) { return std::holds_alternative<std::monostate>(v); }
// Text form of a value: integers in decimal, reals in their shortest form, "" for null.
std::string value_text(const Value& v);

class Columns {
public:
    explicit Columns(std::vector<std::string> names);
    const std::vector<std::string>& names() const { return names_; }
    std::size_t size() const { return names_.size(); }
    // Index of a column, or -1.
    int index_of(std::string_view name) const;
    // No name appears twice (a join's "SELECT *" can repeat one).
    bool unique() const { return unique_; }

private:
    std::vector<std::string> names_;
    bool unique_ = true;
};

class Row {
public:
    enum class Kind : std::uint8_t { Null, Integer, Real, Text };

    // One value as a view into someone else's buffer, for packing a row
    // without first copying each text into a string of its own.
    struct Cell {
        Kind kind = Kind::Null;
        std::int64_t integer = 0;
        double real = 0.0;
        std::string_view text;
    };

    Row() = default;
    Row(std::shared_ptr<const Columns> columns, const std::vector<Value>& values);
    Row(std::shared_ptr<const Columns> columns, const Cell* cells, std::size_t count);
    // Convenience for building rows by hand (tests, computed results).
    static Row make(std::vector<std::pair<std::string, Value>> fields);

    Row(const Row& other);
    Row& operator=(const Row& other);
    Row(Row&&) noexcept = default;
    Row& operator=(Row&&) noexcept = default;

    bool has(std::string_view name) const { return columns_ && columns_->index_of(name) >= 0; }
    // Value of a column; null for an unknown column.
    Value get(std::string_view name) const;
    bool is_null(std::string_view name) const;
    // Text of a column ("" for null); numbers in their text form.
    std::string text(std::string_view name) const;
    // Integer of a column: reals truncate, text parses its leading number, null is 0.
    std::int64_t integer(std::string_view name) const;
    double real(std::string_view name) const;

    std::size_t size() const { return columns_ ? columns_->size() : 0; }
    bool empty() const { return size() == 0; }
    const std::string& name_at(std::size_t i) const { return columns_->names()[i]; }
    Value value_at(std::size_t i) const;
    Kind kind_at(std::size_t i) const;
    // One value without a copy: its text is a view into this row.
    Cell cell_at(std::size_t i) const;
    const std::shared_ptr<const Columns>& columns() const { return columns_; }

    // Copy with one column's value replaced (the column must exist).
    Row with(std::string_view name, Value v) const;

    // Bytes this row occupies beyond its shared column list.
    std::size_t footprint() const;

    // The same column names holding the same values, byte for byte.
    bool same_as(const Row& other) const;

private:
    int index(std::string_view name) const { return columns_ ? columns_->index_of(name) : -1; }
    // Packed layout: (n+1) offsets (16-bit when the data is small, 32-bit
    // otherwise), n kind bytes, then the values' bytes back to back.
    std::size_t offset(std::size_t i) const;
    void pack(const Cell* cells, std::size_t count);
    std::shared_ptr<const Columns> columns_;
    std::unique_ptr<std::uint8_t[]> data_;
    std::uint32_t bytes_ = 0;
    bool wide_ = false;
};

using Rows = std::vector<Row>;
using OptRow = std::optional<Row>;

// Why a write was refused: the record is in a state that forbids it, the record
// does not exist, or the request itself is not acceptable.
enum class Refusal : std::uint8_t { Conflict, NotFound, Invalid };

// Result of an operation that can refuse: text is the new ID or the message.
struct OpResult {
    bool ok = false;
    std::string text;
    Refusal refusal = Refusal::Conflict;
};

}  // namespace medivane
