#pragma once
// The live bed-board page that tablets open at "/": the ward beds as a table,
// redrawn whenever the LAN revision counter moves.
#include <cstdint>
#include <string>

#include "core/row.h"

namespace medivane {

// The whole HTML document. Every text is HTML-escaped here; the bed values
// the page's script inserts are escaped by the script.
std::string bed_board_page(const std::string& hospital_name, const std::string& host_ip, int port);

// The body of GET /api/beds: {"count", "beds", "revision"}, each bed with its
// columns in the table's order; an occupied bed also carries "news2", its
// patient's latest complete score (score, band, recorded_at) or null while
// there is none. scores holds bed_id, news2_score, news2_band, recorded_at.
// Written straight as JSON text: the same bytes as json_text of the tree.
std::string bed_list_json(const Rows& beds, const Rows& scores, std::int64_t revision);
// The same body from one read (get_beds_with_news2): each row is the bed's
// columns followed by its score's three, news2_score null for none.
std::string bed_list_json(const Rows& beds_with_scores, std::int64_t revision);

}  // namespace medivane
