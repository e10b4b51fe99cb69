#include "services/routes/pharmacy.h"

#include <utility>

#include "core/lots.h"
#include "services/commands/pharmacy.h"

namespace medivane::routes {

ApiResponse get_medications(Context& ctx, const Call& call) {
    const auto page = page_of(call.query);
    if (!page) return bad_page();
    auto [total, rows] = ctx.store([&](Database& db) {
        return std::pair{db.count_medications(""),
                         db.get_medications_page("", static_cast<int>(page->offset), static_cast<int>(page->limit))};
    });
    return page_response(ctx, "/api/medications", "medications", "", *page, total, rows);
}

// The recipient is the patient of patient_id, and the name journaled is the one
// on record. A body with only a patient_name (as older tablets send) names no
// patient the rules can check, so it is refused like a missing recipient.
ApiResponse post_dispense(Context& ctx, const Call& call) {
    const Json& b = call.body;
    Dispense d;
    d.med_id = b.at("med_id").get<std::string>();
    d.qty = given_whole(b, "qty").value_or(1);
    d.patient_id = given_text(b, "patient_id").value_or("");
    d.allergy_override = b.value("allergy_override", false);
    auto r = run_command(ctx, call, [&](CommandContext& cc) { return dispense(cc, d); });
    if (!r) return refusal(r.refused());
    return json_response(200, Json{{"success", true}, {"message", r.value()}});
}

// A delivery into a lot, with the names the dispense route uses.
ApiResponse post_restock(Context& ctx, const Call& call) {
    const Json& b = call.body;
    Restock r;
    r.med_id = b.at("med_id").get<std::string>();
    r.lot_number = b.at("lot_number").get<std::string>();
    r.expiry_date = b.at("expiry_date").get<std::string>();
    r.qty = given_whole(b, "qty").value_or(0);
    if (auto it = b.find("unit_cost"); it != b.end() && !it->is_null())
        r.unit_cost = to_cents_clamped(*json_real(*it)).value_or(-1);
    r.supplier = given_text(b, "supplier").value_or("");
    auto done = run_command(ctx, call, [&](CommandContext& cc) { return restock(cc, r); });
    if (!done) return refusal(done.refused());
    return json_response(200, Json{{"success", true},
                                   {"message", "Added " + std::to_string(r.qty) + " units to " + done.value().med_name +
                                                   " (" + lot_line(trim(r.lot_number), trim(r.expiry_date)) + ")."}});
}

ApiResponse post_write_off(Context& ctx, const Call& call) {
    const Json& b = call.body;
    WriteOff w;
    w.lot_id = given_whole(b, "lot_id").value_or(0);
    w.qty = given_whole(b, "qty").value_or(0);
    w.reason = b.at("reason").get<std::string>();
    auto done = run_command(ctx, call, [&](CommandContext& cc) { return write_off(cc, w); });
    if (!done) return refusal(done.refused());
    return json_response(200, Json{{"success", true}, {"message", done.value()}});
}

// Who received a lot: each dispense and sale, oldest first. Reading it is audited.
ApiResponse get_lot_recipients(Context& ctx, const Call& call) {
    const std::string lot = form_decode(call.id, false);
    auto done = run_command(ctx, call, [&](CommandContext& cc) { return lot_recipients(cc, lot); });
    if (!done) return refusal(done.refused());
    Json body = Json::object();
    body["success"] = true;
    body["lot_number"] = lot;
    body["count"] = done.value().size();
    body["recipients"] = to_json(done.value());
    return json_response(200, body);
}

}  // namespace medivane::routes
