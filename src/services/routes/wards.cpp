#include "services/routes/wards.h"

#include "services/bed_board.h"
#include "services/commands/wards.h"

namespace medivane::routes {

// Each occupied bed carries news2: its patient's latest complete score, band
// and when it was measured (null while there is none); free beds read as before.
// One read joins each bed to its kept score; the body is written as text
// straight from those rows (bed_list_json).
ApiResponse get_beds(Context& ctx, const Call&) {
    const Rows beds = ctx.store([](Database& db) { return db.get_beds_with_news2(); });
    return json_text_response(200, bed_list_json(beds, ctx.revision.get()));
}

// A patient_name sent along is not read: the bed takes the name the patient's row holds.
ApiResponse post_admit(Context& ctx, const Call& call) {
    const Json& b = call.body;
    auto r = run_command(ctx, call, [&](CommandContext& cc) {
        return admit(cc, b.at("bed_id").get<std::string>(), b.at("patient_id").get<std::string>());
    });
    if (!r) return refusal(r.refused());
    return json_response(200, Json{{"success", true}, {"message", "Patient admitted"}});
}

// The bed alone: a LAN client discharges whoever the bed holds.
ApiResponse post_discharge(Context& ctx, const Call& call) {
    auto r = run_command(ctx, call,
                         [&](CommandContext& cc) { return discharge(cc, call.body.at("bed_id").get<std::string>()); });
    if (!r) return refusal(r.refused());
    return json_response(200, Json{{"success", true}, {"message", "Bed discharged"}});
}

}  // namespace medivane::routes
