/*
 * Serves the patient list, the picker's lookup, single charts and vital signs, and registers
 * patients. Plain lists and lookups go straight to ctx.store, while writes, and the chart read
 * that leaves an audit entry, go through run_command so that they carry the account. Bodies are
 * copied into command structs with an absent field kept apart from a given one, and the commands
 * decide what is acceptable. Both vital signs routes shape their rows with vital_signs_json, so a
 * new recording and a listed one look alike.
 */
#include "services/routes/registry.h"

#include <tuple>
#include <utility>

#include "core/news2.h"
#include "services/commands/registry.h"

namespace medivane::routes {

namespace {

// The lookup sends neither a total nor a next link, so matches beyond this number are simply not
// shown.
constexpr std::size_t kLookupRows = 20;

// Score and band are each null when News2 holds none, and missing names the parameters that were
// not there, so a client can tell an incomplete score from a low one.
Json news2_json(const News2& n) {
    Json missing = Json::array();
    for (News2Parameter p : n.missing) missing.push_back(news2_parameter_field(p));
    return Json{{"score", n.score ? Json(*n.score) : Json(nullptr)},
                {"band", n.band ? Json(news2_band_name(*n.band)) : Json(nullptr)},
                {"missing", std::move(missing)}};
}

// One recording as the LAN writes it: the readings in the body's own form
// ("bp" "120/80", "temp" "37.2°C", "oxygen" true/false) and its NEWS2.
Json vital_signs_json(const Row& row) {
    Json j = Json::object();
    for (const char* key : {"id", "patient_id", "recorded_at", "entered_at", "entered_by", "entered_by_name"})
        j[key] = to_json(row.get(key));
    // Half a blood pressure is not written: unless both numbers are stored, bp is null.
    j["bp"] = row.is_null("systolic") || row.is_null("diastolic")
                  ? Json(nullptr)
                  : Json(row.text("systolic") + "/" + row.text("diastolic"));
    j["pulse"] = to_json(row.get("pulse"));
    j["spo2"] = to_json(row.get("spo2"));
    // The number goes through json_text so it reads as it does elsewhere in the JSON; 37.2 with
    // unit C gives "37.2°C".
    j["temp"] = row.is_null("temperature")
                    ? Json(nullptr)
                    : Json(json_text(Json(row.real("temperature"))) + "\u00b0" + row.text("temp_unit"));
    j["rr"] = to_json(row.get("rr"));
    // Null means oxygen was not recorded, which is different from false, recorded as not on
    // oxygen.
    j["oxygen"] = row.is_null("oxygen") ? Json(nullptr) : Json(row.integer("oxygen") != 0);
    j["o2_flow"] = to_json(row.get("o2_flow"));
    j["consciousness"] = to_json(row.get("consciousness"));
    j["spo2_scale"] = row.integer("spo2_scale");
    j["migrated"] = row.integer("migrated") != 0;
    j["news2"] = news2_json(news2_of(row));
    return j;
}

}  // namespace

ApiResponse get_patients(Context& ctx, const Call& call) {
    const auto page = page_of(call.query);
    if (!page) return bad_page();
    Database::PatientQuery q;
    // The same query drives the count and the page, and its search text is repeated in the next
    // link so that later pages keep the filter.
    q.search = query_param(call.query, "q");
    auto [total, rows] = ctx.store([&](Database& db) {
        return std::pair{db.count_patients(q), db.get_patients_page(q, page->offset, static_cast<int>(page->limit))};
    });
    return page_response(ctx, "/api/patients", "patients", q.search, *page, total, rows);
}

// A picker's narrow read for every role: the first matches, with no more of
// each patient than a picker shows.
ApiResponse get_patient_lookup(Context& ctx, const Call& call) {
    const std::string search = query_param(call.query, "q");
    const Rows rows = ctx.store([&](Database& db) { return db.find_patients(search, kLookupRows); });
    Json list = Json::array();
    for (const Row& row : rows)
        list.push_back(Json{{"id", to_json(row.get("id"))}, {"name", to_json(row.get("name"))},
                            {"mrn", to_json(row.get("mrn"))}});
    Json body = Json::object();
    body["count"] = list.size();
    body["patients"] = std::move(list);
    return json_response(200, body);
}

// One patient's chart; each read is recorded in the audit trail as a chart opened.
ApiResponse get_patient(Context& ctx, const Call& call) {
    const std::string id(call.id);
    OptRow patient = run_command(ctx, call, [&](CommandContext& cc) {
        // The audit entry is recorded only for a patient that was found, so an unknown id answers
        // 404 and leaves no chart-opened entry.
        OptRow row = cc.db().get_patient_by_id(id);
        if (row) cc.record(chart_opened("patient", id, id));
        return row;
    });
    if (!patient) return api_failure(404, "Patient not found.");
    return json_response(200, Json{{"success", true}, {"patient", to_json(*patient)}});
}

ApiResponse post_vitals(Context& ctx, const Call& call) {
    const Json& b = call.body;
    const std::string patient_id(call.id);
    VitalSigns v;
    v.recorded_at = given_text(b, "recorded_at");
    // The five readings are filled by position. Pulse and spo2 are both whole numbers, so swapping
    // them would still compile and store each under the other's name.
    v.vitals = {given_text(b, "bp"), given_whole(b, "pulse"), given_whole(b, "spo2"), given_text(b, "temp"),
                given_whole(b, "rr")};
    // Absent and null both leave the value unset. The conversions here and below rely on
    // kVitalsFields having checked the kinds first.
    if (auto it = b.find("oxygen"); it != b.end() && !it->is_null()) v.oxygen = it->get<bool>();
    if (auto it = b.find("o2_flow"); it != b.end() && !it->is_null()) v.o2_flow = json_real(*it);
    v.consciousness = given_text(b, "consciousness");
    auto r = run_command(ctx, call, [&](CommandContext& cc) -> Outcome<Json> {
        auto done = record_vital_signs(cc, patient_id, v);
        if (!done) return done.refused();
        // The recording is read back in the same store turn, so the answer shows what was stored,
        // with its NEWS2, rather than what was sent.
        return vital_signs_json(*cc.db().get_vital_signs_by_id(done.value().id));
    });
    if (!r) return refusal(r.refused());
    return json_response(200, Json{{"success", true}, {"vital_signs", r.value()}});
}

ApiResponse get_vitals(Context& ctx, const Call& call) {
    const auto page = page_of(call.query);
    if (!page) return bad_page();
    const std::string patient_id(call.id);
    auto [found, total, rows] = ctx.store([&](Database& db) {
        Database::ReadTogether together(db);
        // Existence is checked along with the count and the page, so an unknown patient gets 404
        // while a known one without recordings gets an empty list.
        const bool exists = db.get_patient_by_id(patient_id).has_value();
        return std::tuple{exists, db.count_vital_signs(patient_id),
                          db.get_vital_signs_page(patient_id, page->offset, static_cast<int>(page->limit))};
    });
    if (!found) return api_failure(404, "Patient not found.");
    Json list = Json::array();
    for (const Row& row : rows) list.push_back(vital_signs_json(row));
    Json body = Json::object();
    body["count"] = list.size();
    body["vital_signs"] = std::move(list);
    body["revision"] = ctx.revision.get();
    ApiResponse r = json_response(200, body);
    // The paging headers are built here because page_response would send the raw rows instead of
    // the vital_signs_json form.
    r.headers.emplace_back("X-Total-Count", std::to_string(total));
    const std::int64_t next = page->offset + static_cast<std::int64_t>(rows.size());
    // With limit 200 and 250 recordings, the first page links to offset 200; the second holds 50
    // rows, so next is 250 and there is no link. An empty page never links, since its link would
    // point back to itself.
    if (!rows.empty() && next < total)
        r.headers.emplace_back("Link", "</api/patients/" + form_encode(patient_id) + "/vitals?limit=" +
                                           std::to_string(page->limit) + "&offset=" + std::to_string(next) +
                                           ">; rel=\"next\"");
    return r;
}

// Gender, blood_group, allergies, chronic_conditions and status stay unset when absent, so
// register_patient can tell that from an empty text; mrn, phone, email, emergency_contact and
// notes become "".
ApiResponse post_patient(Context& ctx, const Call& call) {
    const Json& b = call.body;
    NewPatient p;
    p.name = b.at("name").get<std::string>();
    p.mrn = given_text(b, "mrn").value_or("");
    p.age = given_whole(b, "age");
    p.gender = given_text(b, "gender");
    p.phone = given_text(b, "phone").value_or("");
    p.email = given_text(b, "email").value_or("");
    p.blood_group = given_text(b, "blood_group");
    p.allergies = given_text(b, "allergies");
    p.chronic_conditions = given_text(b, "chronic_conditions");
    p.emergency_contact = given_text(b, "emergency_contact").value_or("");
    p.status = given_text(b, "status");
    p.vitals = {given_text(b, "bp"), given_whole(b, "pulse"), given_whole(b, "spo2"), given_text(b, "temp"),
                given_whole(b, "rr")};
    p.notes = given_text(b, "notes").value_or("");
    auto r = run_command(ctx, call, [&](CommandContext& cc) { return register_patient(cc, p); });
    if (!r) return refusal(r.refused());
    return json_response(200, Json{{"success", true}, {"patient_id", r.value()}});
}

}  // namespace medivane::routes
