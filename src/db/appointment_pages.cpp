// Appointments a page at a time, in the order a clinic day is read.
#include "db/connection.h"

namespace medivane {

namespace {

// Minutes since midnight of a time text: "09:00 AM", "02:00 PM", "12:15 AM"
// and 24-hour "14:45" alike. The schema indexes this same expression
// (idx_appointments_*_clock); the two must stay identical for the index to serve.
const std::string kClock =
    "(CASE upper(substr(rtrim(time), -2)) WHEN 'PM' THEN CAST(time AS INTEGER) % 12 + 12 "
    "WHEN 'AM' THEN CAST(time AS INTEGER) % 12 ELSE CAST(time AS INTEGER) END * 60 + "
    "CASE WHEN instr(time, ':') > 0 THEN CAST(substr(time, instr(time, ':') + 1, 2) AS INTEGER) ELSE 0 END)";

const std::string kPage = " ORDER BY date ASC, " + kClock + " ASC, id ASC LIMIT ? OFFSET ?";

// The WHERE clause of a query's filters and the values it binds, in order.
struct Filter {
    std::string where;
    std::vector<std::string> values;
};

Filter filter_of(const Database::AppointmentQuery& q) {
    Filter f;
    auto add = [&](const char* condition, const std::string& value) {
        if (value.empty()) return;
        f.where += f.where.empty() ? " WHERE " : " AND ";
        f.where += condition;
        f.values.push_back(value);
    };
    add("date = ?", q.date);
    add("doctor_name = ?", q.doctor);
    add("status = ?", q.status);
    return f;
}

// Calls run with the filter's values as leading arguments.
template <class Run>
auto with_values(const Filter& f, Run run) {
    const auto& v = f.values;
    switch (v.size()) {
        case 0: return run();
        case 1: return run(v[0]);
        case 2: return run(v[0], v[1]);
        default: return run(v[0], v[1], v[2]);
    }
}

}  // namespace

std::int64_t Database::count_appointments(const AppointmentQuery& q) const {
    const Filter f = filter_of(q);
    // Unfiltered, the count kept beside the table: COUNT(*) walks years of bookings.
    const std::string sql =
        f.where.empty() ? "SELECT n FROM appointments_total WHERE id = 1" : "SELECT COUNT(*) FROM appointments" + f.where;
    return read([&](Connection& c) {
        return with_values(f, [&](const auto&... values) { return c.count(sql, values...); });
    });
}

Rows Database::get_appointments_page(const AppointmentQuery& q, std::int64_t offset, int limit) const {
    const std::int64_t lim = std::max(limit, 0), off = std::max<std::int64_t>(offset, 0);
    const Filter f = filter_of(q);
    const std::string sql = "SELECT * FROM appointments" + f.where + kPage;
    return read([&](Connection& c) {
        return with_values(f, [&](const auto&... values) { return c.all(sql, values..., lim, off); });
    });
}

}  // namespace medivane
