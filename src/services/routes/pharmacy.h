#pragma once
// The pharmacy's routes: the medication list, dispensing, deliveries into lots, write-offs and recalls.
#include "services/routes/route_kit.h"

namespace medivane::routes {

ApiResponse get_medications(Context& ctx, const Call& call);
ApiResponse post_dispense(Context& ctx, const Call& call);
ApiResponse post_restock(Context& ctx, const Call& call);
ApiResponse post_write_off(Context& ctx, const Call& call);
ApiResponse get_lot_recipients(Context& ctx, const Call& call);

// The quantity's range is the command's to check, as at the desk.
inline constexpr Field kDispenseFields[] = {{"med_id", Kind::Text, Need::Required}, {"qty", Kind::Whole},
                                     {"patient_id", Kind::Text}, {"patient_name", Kind::Text},
                                     {"allergy_override", Kind::Flag}};
inline constexpr Field kRestockFields[] = {{"med_id", Kind::Text, Need::Required},     {"lot_number", Kind::Text, Need::Required},
                                    {"expiry_date", Kind::Text, Need::Required}, {"qty", Kind::Whole, Need::Required},
                                    {"unit_cost", Kind::Number},                 {"supplier", Kind::Text}};
inline constexpr Field kWriteOffFields[] = {{"lot_id", Kind::Whole, Need::Required},
                                     {"qty", Kind::Whole, Need::Required},
                                     {"reason", Kind::Text, Need::Required}};

}  // namespace medivane::routes
