#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>

#include "core/clock.h"
#include "db/connection.h"
#include "db/fields.h"

namespace medivane {

namespace {

// Adds a medication under "med-" + the millisecond clock modulo 1000000. Rows
// of one import are written within the same milliseconds, so a taken number
// moves on to the next free one; the insert itself says whether it was taken.
void insert_medication(Connection& c, const std::string& name, const std::string& code, const std::string& category,
                       std::int64_t stock, const std::string& unit, std::int64_t threshold, double price,
                       const std::string& batch, const std::string& expiry) {
    std::int64_t n = next_id_number() % 1000000;
    for (int tries = 0; tries < 1000000; ++tries, n = (n + 1) % 1000000) {
        if (c.exec("INSERT INTO medications (id, name, code, category, stock, unit, min_threshold, price, batch_no, "
                   "expiry_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING",
                   "med-" + std::to_string(n), name, code, category, stock, unit, threshold, price, batch,
                   expiry) == 1)
            return;
    }
    throw StoreError("No medication ID is free.", 0);
}

// One cell of an import row; the fallback applies only when the file has no
// such column. A row shorter than the header has no value (nullopt).
std::optional<std::string> cell(const CsvRecord& row, const char* column, const char* fallback) {
    auto it = row.find(column);
    return it == row.end() ? std::optional<std::string>(fallback) : it->second;
}

std::string text_cell(const CsvRecord& row, const char* column, const char* fallback) {
    return cell(row, column, fallback).value_or("");
}

[[noreturn]] void bad_cell(std::size_t index, const char* column, const std::string& problem) {
    throw StoreError("row " + std::to_string(index + 1) + ": " + column + problem, 0);
}

std::string quoted(const std::string& text) { return " '" + text + "'"; }

// Stock and thresholds are counts of units; anything above this is a typing slip.
constexpr std::int64_t kMaxUnits = 1'000'000'000;
constexpr double kMaxPrice = 1e12;

std::int64_t whole_cell(const CsvRecord& row, std::size_t index, const char* column, const char* fallback) {
    const auto text = cell(row, column, fallback);
    if (!text) bad_cell(index, column, " is missing.");
    auto v = parse_int(*text);
    if (!v) bad_cell(index, column, quoted(*text) + " is not a whole number.");
    if (*v < 0) bad_cell(index, column, quoted(*text) + " is negative.");
    if (*v > kMaxUnits) bad_cell(index, column, quoted(*text) + " is out of range.");
    return *v;
}

double real_cell(const CsvRecord& row, std::size_t index, const char* column, const char* fallback) {
    const auto text = cell(row, column, fallback);
    if (!text) bad_cell(index, column, " is missing.");
    auto v = parse_real(*text);
    // strtod reads "nan" and "inf", and turns 1e999 into infinity.
    if (!v || std::isnan(*v)) bad_cell(index, column, quoted(*text) + " is not a number.");
    if (*v < 0) bad_cell(index, column, quoted(*text) + " is negative.");
    if (std::isinf(*v) || *v > kMaxPrice) bad_cell(index, column, quoted(*text) + " is out of range.");
    return *v;
}

}  // namespace

// ---- medications ----

OpResult Database::bulk_import_medications(const std::vector<CsvRecord>& rows) {
    try {
        return write([&](Connection& c) -> OpResult {
            int added = 0, updated = 0, skipped = 0;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const CsvRecord& row = rows[i];
                const std::string code = trim(text_cell(row, "code", ""));
                const std::string name = trim(text_cell(row, "name", ""));
                if (code.empty() || name.empty()) {
                    ++skipped;
                    continue;
                }
                const std::int64_t stock = whole_cell(row, i, "stock", "0");
                const std::int64_t threshold = whole_cell(row, i, "min_threshold", "50");
                const double price = real_cell(row, i, "price", "0.0");
                const std::string category = text_cell(row, "category", "General"),
                                  unit = text_cell(row, "unit", "Tablets"),
                                  batch = text_cell(row, "batch_no", "BT-NEW"),
                                  expiry = text_cell(row, "expiry_date", "2028-12-31");
                // Rows written earlier in this import are visible here: a repeated code is added, then updated.
                if (auto known = c.one("SELECT id FROM medications WHERE code = ?", code)) {
                    c.exec("UPDATE medications SET name = ?, category = ?, unit = ?, min_threshold = ?, price = ?, "
                           "batch_no = ?, expiry_date = ?, stock = stock + ? WHERE id = ?",
                           name, category, unit, threshold, price, batch, expiry, stock, known->text("id"));
                    ++updated;
                } else {
                    insert_medication(c, name, code, category, stock, unit, threshold, price, batch, expiry);
                    ++added;
                }
            }
            std::string summary = "Bulk import complete: " + std::to_string(added) + " new medications added, " +
                                  std::to_string(updated) + " existing records updated.";
            // Rows the file meant to hold but that name no medication are reported, not hidden.
            if (skipped > 0) summary += "\n" + std::to_string(skipped) + " rows without code or name were skipped.";
            return {true, summary};
        });
    } catch (const StoreError& e) {
        // The whole file or nothing: write() has rolled back the rows before the failing one.
        return {false, std::string("Bulk import error: ") + e.what()};
    }
}

Rows Database::get_medications(const std::string& search) const {
    return read([&](Connection& c) {
        if (search.empty()) return c.all("SELECT * FROM medications ORDER BY name ASC");
        return c.all("SELECT * FROM medications WHERE name LIKE ?1 OR code LIKE ?1 OR category LIKE ?1 "
                     "ORDER BY name ASC",
                     "%" + search + "%");
    });
}

OpResult Database::dispense_medication(const std::string& med_id, std::int64_t qty, const std::string& patient_name) {
    // A quantity below 1 would add stock through the subtraction below.
    if (qty < 1) return {false, "Quantity must be at least 1."};
    return write([&](Connection& c) -> OpResult {
        auto med = c.one("SELECT stock, name FROM medications WHERE id = ?", med_id);
        if (!med || med->integer("stock") < qty) return {false, "Insufficient stock on hand"};
        c.exec("UPDATE medications SET stock = stock - ? WHERE id = ?", qty, med_id);
        record_outbox(c, "medication", med_id, "DISPENSE",
                      Json{{"med_id", med_id}, {"med_name", to_json(med->get("name"))}, {"qty", qty},
                           {"patient_name", patient_name}});
        return {true, "Dispensed " + std::to_string(qty) + " units of " + med->text("name")};
    });
}

bool Database::restock_medication(const std::string& med_id, std::int64_t qty) {
    return write([&](Connection& c) {
        c.exec("UPDATE medications SET stock = stock + ? WHERE id = ?", qty, med_id);
        record_outbox(c, "medication", med_id, "RESTOCK", Json{{"med_id", med_id}, {"qty", qty}});
        return true;
    });
}

// ---- invoices ----

Rows Database::get_invoices() const {
    return read([](Connection& c) { return c.all("SELECT * FROM invoices ORDER BY date DESC, id DESC"); });
}

std::string Database::add_invoice(const Json& invoice) {
    const std::string id = make_id("inv-");
    const std::string date = clock::date_text();
    const Json& v = invoice;
    return write([&](Connection& c) {
        c.exec("INSERT INTO invoices (id, patient_id, patient_name, mrn, date, total_amount, paid_amount, status, "
               "payment_method, items_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               id, field_or(v, "patient_id", nullptr), field_or(v, "patient_name", nullptr),
               field_or(v, "mrn", nullptr), date, field_or(v, "total_amount", 0.0), field_or(v, "paid_amount", 0.0),
               field_or(v, "status", "Pending"), field_or(v, "payment_method", "Cash"),
               json_text(field_or(v, "items", Json::array())));
        record_outbox(c, "invoice", id, "CREATE", map_with(v, {{"id", id}, {"date", date}}));
        return id;
    });
}

void Database::mark_invoice_paid(const std::string& invoice_id, double paid_amount) {
    write([&](Connection& c) {
        c.exec("UPDATE invoices SET status = 'Paid', paid_amount = ? WHERE id = ?", paid_amount, invoice_id);
        record_outbox(c, "invoice", invoice_id, "PAYMENT", Json{{"paid_amount", paid_amount}, {"status", "Paid"}});
    });
}

}  // namespace medivane
