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

}  // namespace

std::int64_t Database::count_appointments(const AppointmentQuery& q) const {
    return read([&](Connection& c) {
        if (!q.doctor.empty() && !q.status.empty())
            return c.count("SELECT COUNT(*) FROM appointments WHERE doctor_name = ? AND status = ?", q.doctor,
                           q.status);
        if (!q.doctor.empty()) return c.count("SELECT COUNT(*) FROM appointments WHERE doctor_name = ?", q.doctor);
        if (!q.status.empty()) return c.count("SELECT COUNT(*) FROM appointments WHERE status = ?", q.status);
        return c.count("SELECT COUNT(*) FROM appointments");
    });
}

Rows Database::get_appointments_page(const AppointmentQuery& q, std::int64_t offset, int limit) const {
    const std::int64_t lim = std::max(limit, 0), off = std::max<std::int64_t>(offset, 0);
    static const std::string both = "SELECT * FROM appointments WHERE doctor_name = ? AND status = ?" + kPage;
    static const std::string by_doctor = "SELECT * FROM appointments WHERE doctor_name = ?" + kPage;
    static const std::string by_status = "SELECT * FROM appointments WHERE status = ?" + kPage;
    static const std::string all = "SELECT * FROM appointments" + kPage;
    return read([&](Connection& c) {
        if (!q.doctor.empty() && !q.status.empty()) return c.all(both, q.doctor, q.status, lim, off);
        if (!q.doctor.empty()) return c.all(by_doctor, q.doctor, lim, off);
        if (!q.status.empty()) return c.all(by_status, q.status, lim, off);
        return c.all(all, lim, off);
    });
}

}  // namespace medivane
