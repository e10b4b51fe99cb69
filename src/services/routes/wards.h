/*
 * Declares the handlers that list, fill and empty beds, with the body fields for the two that
 * change one.
 */
#pragma once
// Beds: the board's list, admissions and discharges.
#include "services/routes/route_kit.h"

namespace medivane::routes {

ApiResponse get_beds(Context& ctx, const Call&);
ApiResponse post_admit(Context& ctx, const Call& call);
ApiResponse post_discharge(Context& ctx, const Call& call);

// The two Required fields are read in post_admit with at(), which throws on a missing key.
inline constexpr Field kAdmitFields[] = {{"bed_id", Kind::Text, Need::Required},
                                  {"patient_id", Kind::Text, Need::Required},
                                  {"patient_name", Kind::Scalar}};
inline constexpr Field kDischargeFields[] = {{"bed_id", Kind::Text, Need::Required}};

}  // namespace medivane::routes
