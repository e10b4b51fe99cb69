// Pages and single records for the prescription list and the stock dialogs,
// so no view loads a whole table to show one record.
#include "db/connection.h"

namespace medivane {

// Reads the one row that the insert and delete triggers on prescriptions keep in step, so the cost
// stays the same however long the history.
std::int64_t Database::count_prescriptions() const {
    return read([](Connection& c) { return c.count("SELECT n FROM prescriptions_total WHERE id = 1"); });
}

Rows Database::get_prescriptions_page(int offset, int limit) const {
    return read([&](Connection& c) {
        // The id breaks ties between equal dates, so rows keep one order from page to page; limit
        // 25 with offset 50 gives the 51st to 75th newest. SQLite takes a negative limit as no
        // limit.
        return c.all("SELECT * FROM prescriptions ORDER BY date DESC, id DESC LIMIT ? OFFSET ?",
                     std::int64_t{limit}, std::int64_t{offset});
    });
}

OptRow Database::get_prescription(const std::string& prescription_id) const {
    return read([&](Connection& c) { return c.one("SELECT * FROM prescriptions WHERE id = ?", prescription_id); });
}

OptRow Database::get_doctor_by_id(const std::string& doctor_id) const {
    return read([&](Connection& c) { return c.one("SELECT * FROM doctors WHERE id = ?", doctor_id); });
}

OptRow Database::get_doctor_by_user_id(const std::string& user_id) const {
    // An empty id would otherwise match a doctor row whose user_id is stored as ''.
    if (user_id.empty()) return std::nullopt;
    // The schema does not make user_id unique, so the lowest id in text order wins: "10" comes
    // before "9".
    return read([&](Connection& c) { return c.one("SELECT * FROM doctors WHERE user_id = ? ORDER BY id LIMIT 1", user_id); });
}

OptRow Database::get_medication_by_id(const std::string& med_id) const {
    return read([&](Connection& c) { return c.one("SELECT * FROM medications WHERE id = ?", med_id); });
}

}  // namespace medivane
