#pragma once
// The live bed-board page that tablets open at "/": the ward beds as a table,
// redrawn whenever the LAN revision counter moves.
#include <string>

namespace medivane {

// The whole HTML document. Every text is HTML-escaped here; the bed values
// the page's script inserts are escaped by the script.
std::string bed_board_page(const std::string& hospital_name, const std::string& host_ip, int port);

}  // namespace medivane
