#pragma once
// The audit trail keeps one span row per stretch of rows written on the same
// day (audit_log_spans), so a period's rows are found as an id range instead
// of through an index on `at` that every audit row would have to write.
#include <string>
#include <string_view>

namespace medivane {

// A condition on audit_log's id that holds for every row of the days that
// `days` (a condition on the spans' `day`) selects: from the first id of their
// first span to the last id before the span after their last one. `at` must
// still decide each row, since a clock set back can interleave days.
inline std::string audit_ids_of_days(std::string_view days) {
    const std::string d(days);
    return "id >= (SELECT COALESCE(MIN(first_id), 0) FROM audit_log_spans WHERE " + d + ")"
           " AND id <= (SELECT CASE WHEN last IS NULL THEN -1 ELSE COALESCE((SELECT MIN(first_id) FROM audit_log_spans "
           "WHERE first_id > last) - 1, 9223372036854775807) END FROM (SELECT MAX(first_id) AS last FROM "
           "audit_log_spans WHERE " + d + "))";
}

}  // namespace medivane
