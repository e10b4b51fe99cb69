#pragma once
// The audit trail, for administrators.
#include "services/routes/route_kit.h"

namespace medivane::routes {

ApiResponse get_audit(Context& ctx, const Call& call);

}  // namespace medivane::routes
