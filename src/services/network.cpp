/*
 * Works out which IPv4 address other devices can use to reach this computer, and splits and checks
 * the web origins a setting allows. For the address, get_local_ip asks the routing table which
 * local address leads to a probe and hands it, with the interface list, to choose_local_ip, which
 * falls back to the LAN addresses and then to loopback. The system calls sit in routed_address and
 * list_interfaces; when one fails, the empty string or list it leads to moves the choice on to the
 * next fallback. The filtering and choosing functions work on their arguments alone, and nothing
 * here shares state.
 */
#include "services/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace medivane {

namespace {
constexpr const char* kLoopback = "127.0.0.1";
// It need not answer: only the route towards it counts.
constexpr const char* kPublicProbe = "8.8.8.8";

bool is_loopback(const std::string& address) { return address.rfind("127.", 0) == 0; }
bool is_link_local(const std::string& address) { return address.rfind("169.254.", 0) == 0; }

// The address of the interface that routes to the probe; "" when there is no route.
std::string routed_address(const std::string& probe_address) {
    // Connecting a UDP socket sends nothing; it only makes the system choose
    // the interface that leads to the probe address.
    sockaddr_in probe{};
    probe.sin_family = AF_INET;
    probe.sin_port = htons(80);
    if (inet_pton(AF_INET, probe_address.c_str(), &probe.sin_addr) != 1) return "";

    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    std::string answer;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    // The order matters: getsockname can tell the source address only after connect has picked
    // one. The wildcard address would mean that none was picked. Whichever step fails, the answer
    // stays empty and the socket is still closed.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&probe), sizeof probe) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
        local.sin_addr.s_addr != htonl(INADDR_ANY) &&
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
        answer = text;
    ::close(fd);
    return answer;
}

}  // namespace

std::string get_local_ip() { return get_local_ip(kPublicProbe); }

std::string get_local_ip(const std::string& probe_address) {
    return choose_local_ip(routed_address(probe_address), list_interfaces());
}

std::vector<InterfaceAddress> list_interfaces() {
    std::vector<InterfaceAddress> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // The system may list an interface without an address, so the pointer is tested before the
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        found.push_back({i->ifa_name ? i->ifa_name : "", text, (i->ifa_flags & IFF_UP) != 0,
                         (i->ifa_flags & IFF_LOOPBACK) != 0});
    }
    ::freeifaddrs(list);
    return found;
}

std::vector<std::string> lan_addresses(const std::vector<InterfaceAddress>& interfaces) {
    std::vector<std::string> usual, link_local;
    for (const InterfaceAddress& i : interfaces) {
        // list_interfaces also reports interfaces that are down or loopback, so they are dropped
        // here. The address is tested as well as the flag, because a 127 address can be set on an
        // ordinary interface.
        if (!i.up || i.loopback || i.address.empty() || is_loopback(i.address) || i.address == "0.0.0.0") continue;
        auto& into = is_link_local(i.address) ? link_local : usual;
        if (std::find(usual.begin(), usual.end(), i.address) == usual.end() &&
            std::find(link_local.begin(), link_local.end(), i.address) == link_local.end())
            into.push_back(i.address);
    }
    // A link-local address that the system lists first still ends up behind a usual one listed
    // second. choose_local_ip takes the front, so it gets a self-assigned address only when there
    // is no other.
    usual.insert(usual.end(), link_local.begin(), link_local.end());
    return usual;
}

std::vector<std::string> get_lan_addresses() { return lan_addresses(list_interfaces()); }

std::string choose_local_ip(const std::string& routed, const std::vector<InterfaceAddress>& interfaces) {
    // A loopback route, as a probe address on this computer gives, is no use to other devices and
    // counts as no route.
    if (!routed.empty() && !is_loopback(routed)) return routed;
    const std::vector<std::string> found = lan_addresses(interfaces);
    return found.empty() ? kLoopback : found.front();
}

std::vector<std::string> split_origins(const std::string& text) {
    std::vector<std::string> out;
    std::string piece;
    const auto flush = [&] {
        // Two separators in a row flush an empty piece, which is dropped; a repeat is dropped by
        // exact text. So "a, b,,a" gives a and b.
        if (!piece.empty() && std::find(out.begin(), out.end(), piece) == out.end()) out.push_back(piece);
        piece.clear();
    };
    for (char ch : text) {
        if (ch == ',' || std::isspace(static_cast<unsigned char>(ch))) flush();
        else piece += ch;
    }
    // The last piece has no separator after it to flush it.
    flush();
    return out;
}

std::string origin_problem(const std::string& origin) {
    std::string rest;
    if (origin.rfind("http://", 0) == 0) rest = origin.substr(7);
    else if (origin.rfind("https://", 0) == 0) rest = origin.substr(8);
    else return origin + " must begin with http:// or https://.";
    if (rest.empty()) return origin + " names no host.";
    // What a browser sends as Origin: scheme, host and port, never a path, user or wildcard.
    for (char ch : rest)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == ':' || ch == '[' ||
              ch == ']'))
            return origin + " may hold only a scheme, a host and a port.";
    const auto colon = rest.rfind(':');
    if (colon != std::string::npos && rest.find(']') == std::string::npos) {
        const std::string port = rest.substr(colon + 1);
        // The length and digit tests come before std::stoi, which throws on text without a number
        // or on one too large for an int. "70000" passes them and is refused by the range.
        if (colon == 0 || port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
            std::stoi(port) < 1 || std::stoi(port) > 65535)
            return origin + " has no valid port.";
        // In "host:1:2" the text after the last colon is a valid port, but the first colon lies
        // elsewhere, so the host part itself holds one.
        if (rest.find(':') != colon) return origin + " may hold only a scheme, a host and a port.";
    }
    return "";
}

}  // namespace medivane
