/*
 * Answers a page of audit entries, for one patient or for all; the count and the page share one
 * filter, so total matches what is listed.
 */
#include "services/routes/audit.h"

#include <algorithm>
#include <utility>

namespace medivane::routes {

// The audit trail, newest first, one page at a time; the route lets administrators only.
ApiResponse get_audit(Context& ctx, const Call& call) {
    AuditFilter filter;
    filter.patient_id = query_param(call.query, "patient_id");
    // Bad paging values are adjusted here, not refused: limit 9999 becomes 500, limit 0 becomes 1,
    // and an offset of -5 becomes 0.
    const std::int64_t limit = std::clamp<std::int64_t>(parse_int(query_param(call.query, "limit")).value_or(50), 1, 500);
    const std::int64_t offset = std::max<std::int64_t>(parse_int(query_param(call.query, "offset")).value_or(0), 0);
    auto [total, rows] = ctx.store([&](Database& db) {
        return std::pair{db.count_audit(filter), db.get_audit_page(filter, offset, limit)};
    });
    Json body = Json::object();
    body["total"] = total;
    body["limit"] = limit;
    body["offset"] = offset;
    body["count"] = rows.size();
    body["audit"] = to_json(rows);
    return json_response(200, body);
}

}  // namespace medivane::routes
