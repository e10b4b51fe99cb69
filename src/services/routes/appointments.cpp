/*
 * Lists appointments a page at a time and books new ones. The list reads its count and rows in one
 * store turn and leaves headers and next link to page_response. A booking is copied from the body
 * into a Booking and handed to book_appointment through run_command, whose refusal becomes the
 * error answer.
 */
#include "services/routes/appointments.h"

#include <utility>

#include "services/commands/appointments.h"

namespace medivane::routes {

ApiResponse get_appointments(Context& ctx, const Call& call) {
    const auto page = page_of(call.query);
    if (!page) return bad_page();
    auto [total, rows] = ctx.store([&](Database& db) {
        return std::pair{db.count_appointments(), db.get_appointments_page({}, page->offset, static_cast<int>(page->limit))};
    });
    return page_response(ctx, "/api/appointments", "appointments", "", *page, total, rows);
}

// Names, MRN, specialty and token sent along are not read: the booking takes
// them from the records and the date's next token.
ApiResponse post_appointment(Context& ctx, const Call& call) {
    const Json& b = call.body;
    // The four fields read with at() throw when absent, so kAppointmentFields must keep them
    // required. An absent type or status stays empty for book_appointment to see.
    Booking booking;
    booking.patient_id = b.at("patient_id").get<std::string>();
    booking.doctor_id = b.at("doctor_id").get<std::string>();
    booking.date = b.at("date").get<std::string>();
    booking.time = b.at("time").get<std::string>();
    booking.type = given_text(b, "type");
    booking.status = given_text(b, "status");
    booking.notes = given_text(b, "notes").value_or("");
    auto r = run_command(ctx, call, [&](CommandContext& cc) { return book_appointment(cc, booking); });
    if (!r) return refusal(r.refused());
    return json_response(200, Json{{"success", true}, {"appointment_id", r.value()}});
}

}  // namespace medivane::routes
