/*
 * Declares the appointment handlers with the field rules a booking's body must meet before
 * post_appointment runs.
 */
#pragma once
// The OPD's bookings.
#include "services/routes/route_kit.h"

namespace medivane::routes {

ApiResponse get_appointments(Context& ctx, const Call& call);
ApiResponse post_appointment(Context& ctx, const Call& call);

// The names, mrn, specialty and token_number are listed so a body carrying them fits the rules,
// though post_appointment ignores them.
inline constexpr Field kAppointmentFields[] = {
    {"patient_id", Kind::Text, Need::Required}, {"doctor_id", Kind::Text, Need::Required},
    {"date", Kind::Text, Need::Required},       {"time", Kind::Text, Need::Required},
    {"patient_name", Kind::Scalar}, {"doctor_name", Kind::Scalar}, {"mrn", Kind::Scalar},
    {"specialty", Kind::Scalar}, {"token_number", Kind::Scalar}, {"type", Kind::Scalar},
    {"status", Kind::Scalar}, {"notes", Kind::Scalar},
};

}  // namespace medivane::routes
