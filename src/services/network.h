#pragma once
#include <string>
#include <vector>

namespace medivane {

// The IPv4 address under which other devices on the network reach this
// computer: the one of the interface that leads outside, or on a network
// without a way out the first LAN address; "127.0.0.1" only when the
// computer has no LAN address at all.
std::string get_local_ip();

// The same, finding the outward interface through a route to probe_address
// (an IPv4 address in dotted form).
std::string get_local_ip(const std::string& probe_address);

// One IPv4 address of a network interface, as the system lists them.
struct InterfaceAddress {
    std::string name;     // "eth0"
    std::string address;  // dotted form
    bool up = false;
    bool loopback = false;
};

// Every IPv4 address of this computer's interfaces, in the system's order.
std::vector<InterfaceAddress> list_interfaces();

// The addresses other devices may use: those of up, non-loopback interfaces,
// in the system's order, each once. Self-assigned link-local ones
// (169.254.x.x) come after the others.
std::vector<std::string> lan_addresses(const std::vector<InterfaceAddress>& interfaces);
std::vector<std::string> get_lan_addresses();

// The address to show: the routed one when there is one, otherwise the first
// LAN address, otherwise "127.0.0.1".
std::string choose_local_ip(const std::string& routed, const std::vector<InterfaceAddress>& interfaces);

// The origins named in the lan_allowed_origins setting: separated by commas
// and/or white space, empty pieces dropped.
std::vector<std::string> split_origins(const std::string& text);
// Why an origin cannot be allowed ("" when it can): it must be
// http:// or https:// with a host and an optional port, nothing after.
std::string origin_problem(const std::string& origin);

}  // namespace medivane
