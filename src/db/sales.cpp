// The point of sale's catalogue and the billing list, read a page at a time.
#include <limits>
#include <algorithm>

#include "core/clock.h"
#include "core/text.h"
#include "db/connection.h"
#include "db/hospital_settings.h"

namespace medivane {

namespace {
constexpr const char* kCatalogMatch =
    "?1 = '' OR instr(fold(name), ?1) > 0 OR instr(fold(code), ?1) > 0 OR instr(fold(category), ?1) > 0";

// An empty search matches every medication. Without a WHERE clause the count
// is SQLite's quick count of the table and the page walks the name index alone,
// instead of testing the search against every row. folded is the search, trimmed and folded.
// The inventory's "Expiring / Expired" filter: a lot holding units whose expiry is ?4 or sooner.
constexpr const char* kExpiringMatch =
    "EXISTS (SELECT 1 FROM medication_lots l WHERE l.med_id = medications.id AND l.quantity > 0 "
    "AND l.expiry_date <> '' AND l.expiry_date <= ?4)";

std::string where_matching(const std::string& folded, const std::string& expiring_until) {
    std::string where;
    if (!folded.empty()) where += std::string(" WHERE (") + kCatalogMatch + ")";
    if (!expiring_until.empty()) where += std::string(where.empty() ? " WHERE " : " AND ") + kExpiringMatch;
    return where;
}

// expiring_until: "" for every medication, else a date (the filter above).
std::int64_t count_matching(Connection& c, const std::string& folded, const std::string& expiring_until = "") {
    if (folded.empty() && expiring_until.empty()) return c.count("SELECT COUNT(*) FROM medications");
    const std::string sql = "SELECT COUNT(*) FROM medications" + where_matching(folded, expiring_until);
    if (expiring_until.empty()) return c.count(sql, folded);
    // The filter's date is ?4 here as in the page; ?2 and ?3 stand unused.
    return c.count(sql, folded, 0, 0, expiring_until);
}

Rows page_matching(Connection& c, const std::string& folded, std::int64_t offset, int limit,
                   const std::string& expiring_until = "") {
    // ?1 is the search; left out of the text when there is none (an unused
    // number below the highest binds harmlessly, one above it does not).
    const std::string sql = "SELECT * FROM medications" + where_matching(folded, expiring_until) +
                            " ORDER BY name ASC, id ASC LIMIT ?3 OFFSET ?2";
    if (expiring_until.empty()) return c.all(sql, folded, offset, std::int64_t{limit});
    return c.all(sql, folded, offset, std::int64_t{limit}, expiring_until);
}

}  // namespace

std::int64_t Database::count_medications(const std::string& search) const {
    const std::string folded = fold_text(trim(search));
    return read([&](Connection& c) { return count_matching(c, folded); });
}

Rows Database::get_medications_page(const std::string& search, int offset, int limit) const {
    const std::string folded = fold_text(trim(search));
    return read([&](Connection& c) { return page_matching(c, folded, offset, limit); });
}

Database::MedicationPage Database::inventory_page(const std::string& search, std::int64_t offset, int limit,
                                                 std::optional<int> expiring_within) const {
    const std::string folded = fold_text(trim(search));
    const std::string until = expiring_within ? clock::date_text_after(*expiring_within) : "";
    const int size = std::max(limit, 1);
    return read([&](Connection& c) {
        MedicationPage page;
        page.total = count_matching(c, folded, until);
        // Past the end (the list shrank since the offset was worked out): the last page, as the pager shows it.
        page.offset = page.total == 0        ? 0
                      : offset < page.total ? std::max<std::int64_t>(offset, 0)
                                            : (page.total - 1) / size * size;
        page.rows = page_matching(c, folded, page.offset, size, until);
        auto currency = c.one("SELECT value FROM settings WHERE key = 'currency'");
        page.currency = currency ? currency->text("value") : setting_default::kCurrency;
        return page;
    });
}

namespace {
OptRow medication_with_code(Connection& c, const std::string& code) {
    const std::string wanted = trim(code);
    // The code as written first, through its unique index; only then one
    // that differs in letter case.
    if (OptRow exact = c.one("SELECT * FROM medications WHERE code = ?1", wanted)) return exact;
    return c.one("SELECT * FROM medications WHERE code = ?1 COLLATE NOCASE LIMIT 1", wanted);
}
}  // namespace

OptRow Database::find_medication_by_code(const std::string& code) const {
    return read([&](Connection& c) { return medication_with_code(c, code); });
}

Database::CounterScan Database::scan_at_counter(const std::string& code) const {
    return read([&](Connection& c) {
        const auto setting = [&](const char* key, const char* fallback) {
            OptRow row = c.one("SELECT value FROM settings WHERE key = ?", std::string(key));
            return row ? row->text("value") : std::string(fallback);
        };
        return CounterScan{medication_with_code(c, code), setting("currency", setting_default::kCurrency),
                           parse_tax_rate(setting("tax_rate", setting_default::kTaxRate))};
    });
}

std::int64_t Database::count_invoices() const {
    return read([](Connection& c) { return c.count("SELECT n FROM invoices_total WHERE id = 1"); });
}

Rows Database::get_invoices_page(int offset, int limit) const {
    return read([&](Connection& c) {
        return c.all("SELECT * FROM invoices ORDER BY date DESC, id DESC LIMIT ?2 OFFSET ?1", std::int64_t{offset},
                     std::int64_t{limit});
    });
}

std::int64_t Database::get_total_receipts_cents() const {
    // Whole cents added as integers by the triggers: a million reals added as doubles drift.
    return read([](Connection& c) {
        const Value v = c.scalar("SELECT paid_cents FROM invoices_total WHERE id = 1");
        if (const auto* cents = std::get_if<std::int64_t>(&v)) return *cents;
        // Past the integer range SQLite goes on in reals; hold at the ends rather than wrap.
        if (const auto* real = std::get_if<double>(&v))
            return *real >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                   : *real <= -9.2e18 ? std::numeric_limits<std::int64_t>::min()
                                      : static_cast<std::int64_t>(*real);
        return std::int64_t{0};
    });
}

}  // namespace medivane
