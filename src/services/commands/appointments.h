#pragma once
// Booking outpatient appointments and moving them along their statuses.
#include <optional>
#include <string>

#include "services/commands/command_context.h"

namespace medivane {

struct Booking {
    std::string patient_id;
    std::string doctor_id;
    std::string date;  // YYYY-MM-DD
    std::string time;  // "09:30 AM", or 24-hour "14:30"
    std::optional<std::string> type;    // nothing or blank: "Consultation"
    std::optional<std::string> status;  // nothing, blank or "Booked": every visit starts on the chain's first step
    std::string notes;
};

// Every status an appointment may have, in the order a visit goes through them.
inline constexpr const char* kAppointmentStatuses[] = {"Booked", "Checked-in", "In Consultation", "Completed",
                                                       "Cancelled"};

// The new appointment's ID. Patient name and MRN come from the patient's row,
// doctor name and specialty from the doctor's, and the token is the date's
// next one, all inside the write. A booking is always "Booked": later statuses
// are reached only through change_appointment_status.
Outcome<std::string> book_appointment(CommandContext& ctx, const Booking& booking);

// The status after this one on Booked → Checked-in → In Consultation →
// Completed; nothing for "Completed", "Cancelled" or a status off the chain.
std::optional<std::string> next_appointment_status(const std::string& status);

// Moves an appointment from the status the caller saw to `to`: the next step
// of the chain, or "Cancelled" while the visit has not finished. Refused when
// the appointment is unknown or its status changed meanwhile.
Outcome<Done> change_appointment_status(CommandContext& ctx, const std::string& appointment_id,
                                        const std::string& from, const std::string& to);

}  // namespace medivane
