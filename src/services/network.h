#pragma once
#include <string>

namespace medivane {

// The IPv4 address under which other devices on the network reach this
// computer, or "127.0.0.1" when there is no route out.
std::string get_local_ip();

// The same, finding the outward interface through a route to probe_address
// (an IPv4 address in dotted form).
std::string get_local_ip(const std::string& probe_address);

}  // namespace medivane
