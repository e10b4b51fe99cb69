/*
 * Checks appointment requests before they reach the store and moves visits along a fixed chain of
 * statuses. Booking trims and validates its fields, fills in defaults and then writes the record
 * with its audit row. A status change is first tested against next_appointment_status, which alone
 * defines the chain, and only an allowed move opens a write.
 */
#include "services/commands/appointments.h"

#include <cctype>

#include "core/text.h"

namespace medivane {

namespace {

bool digits(std::string_view s) {
    // isdigit is undefined for negative values, which a plain char can hold, hence the cast.
    for (char ch : s)
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
    return !s.empty();
}

// "09:30 AM" (hours 1 to 12) or 24-hour "14:30": the two forms the pages
// order by time of day.
bool is_time_of_day(const std::string& t) {
    const std::string_view v(t);
    const auto colon = v.find(':');
    // One or two characters must stand before the colon, which also keeps std::stoi below within
    // range.
    if (colon == std::string_view::npos || colon == 0 || colon > 2) return false;
    const std::string_view hours = v.substr(0, colon);
    // The length is tested before the minutes are cut out: "9:5" has its colon at 1 and 3
    // characters where 4 are needed, so it is refused.
    if (!digits(hours) || v.size() < colon + 3 || !digits(v.substr(colon + 1, 2))) return false;
    const int h = std::stoi(std::string(hours)), m = std::stoi(std::string(v.substr(colon + 1, 2)));
    if (m > 59) return false;
    const std::string_view rest = v.substr(colon + 3);
    // With nothing after the minutes the hour is 0 to 23. "14:30" passes here, but "14:30 PM"
    // fails below because 14 is over 12.
    if (rest.empty()) return h <= 23;
    return (rest == " AM" || rest == " PM") && h >= 1 && h <= 12;
}

std::string given_or(const std::optional<std::string>& v, const char* fallback) {
    const std::string t = v ? trim(*v) : std::string();
    return t.empty() ? fallback : t;
}

}  // namespace

Outcome<std::string> book_appointment(CommandContext& ctx, const Booking& b) {
    AppointmentRecord r;
    r.patient_id = b.patient_id;
    r.doctor_id = b.doctor_id;
    r.date = trim(b.date);
    r.time = trim(b.time);
    if (!is_calendar_date(r.date)) return invalid("The date must be a calendar date written YYYY-MM-DD.");
    if (!is_time_of_day(r.time)) return invalid("The time must be written like 09:30 AM or 14:30.");
    r.type = given_or(b.type, "Consultation");
    r.status = given_or(b.status, "Booked");
    if (r.status != "Booked")
        return invalid("A new appointment is \"Booked\"; later statuses follow as the visit goes on.");
    r.token_number.clear();  // the store takes the date's next token
    r.notes = b.notes;
    return ctx.write(audit_of("book_appointment", "appointment", "", r.patient_id),
                     [&](Database& db, AuditRecord& audit) -> Outcome<std::string> {
        const OpResult booked = db.add_appointment(r);
        if (!booked.ok) return refused_by_store(booked);
        // The ID exists only once the store has added the record, so the audit row gets it here.
        audit.entity_id = booked.text;
        audit.summary = r.type + " on " + r.date + " at " + r.time + ", " + r.status;
        return booked.text;
    });
}

std::optional<std::string> next_appointment_status(const std::string& status) {
    if (status == "Booked") return "Checked-in";
    if (status == "Checked-in") return "In Consultation";
    if (status == "In Consultation") return "Completed";
    return std::nullopt;
}

Outcome<Done> change_appointment_status(CommandContext& ctx, const std::string& appointment_id,
                                        const std::string& from, const std::string& to) {
    // A visit on the chain may be cancelled until it is completed.
    const bool step = next_appointment_status(from) == to;
    const bool cancel = to == "Cancelled" && next_appointment_status(from).has_value();
    if (!step && !cancel)
        return invalid("An appointment that is \"" + from + "\" cannot become \"" + to + "\".");
    return ctx.write(audit_of("change_appointment_status", "appointment", appointment_id),
                     [&](Database& db, AuditRecord& audit) -> Outcome<Done> {
        // Read only to name the patient in the audit row; for an unknown appointment the refusal
        // is left to the store call below.
        if (const OptRow visit = db.get_appointment_by_id(appointment_id)) audit.patient_id = visit->text("patient_id");
        audit.summary = changes({{"status", from, to}});
        const OpResult r = db.change_appointment_status(appointment_id, from, to);
        if (!r.ok) return refused_by_store(r);
        return Done{};
    });
}

}  // namespace medivane
