#include "services/routes/wards.h"

#include <unordered_map>
#include <utility>

#include "services/commands/wards.h"

namespace medivane::routes {

// Each occupied bed carries news2: its patient's latest complete score, band
// and when it was measured (null while there is none); free beds read as before.
ApiResponse get_beds(Context& ctx, const Call&) {
    auto [beds, scores] = ctx.store([](Database& db) {
        Database::ReadTogether together(db);
        return std::pair{db.get_beds(), db.get_bed_news2()};
    });
    std::unordered_map<std::string, Json> by_bed;
    for (const Row& s : scores)
        by_bed[s.text("bed_id")] = Json{{"score", to_json(s.get("news2_score"))},
                                        {"band", to_json(s.get("news2_band"))},
                                        {"recorded_at", to_json(s.get("recorded_at"))}};
    Json list = Json::array();
    for (const Row& b : beds) {
        Json bed = to_json(b);
        if (b.text("status") == "Occupied") {
            auto it = by_bed.find(b.text("id"));
            bed["news2"] = it == by_bed.end() ? Json(nullptr) : std::move(it->second);
        }
        list.push_back(std::move(bed));
    }
    return list_response(ctx, "beds", std::move(list));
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
