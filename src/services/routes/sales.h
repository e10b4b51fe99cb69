#pragma once
// The point of sale's checkout.
#include "services/routes/route_kit.h"

namespace medivane::routes {

ApiResponse post_checkout(Context& ctx, const Call& call);

// invoice_id, patient_name and cashier_name are still read as texts from older
// clients, but the sale takes its number and names from the file and the account.
inline constexpr Field kCheckoutFields[] = {
    {"items", Kind::Items, Need::Required}, {"payment_method", Kind::Text},
    {"discount", Kind::Number}, {"tendered", Kind::Number}, {"patient_id", Kind::Text},
    {"tax_rate", Kind::Number}, {"subtotal", Kind::Number}, {"tax", Kind::Number},
    {"total", Kind::Number},    {"change_amount", Kind::Number},
    {"invoice_id", Kind::Text}, {"patient_name", Kind::Text}, {"cashier_name", Kind::Text},
};

}  // namespace medivane::routes
