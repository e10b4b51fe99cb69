#include "services/network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace medivane {

namespace {
constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kPublicProbe = "8.8.8.8";
}  // namespace

std::string get_local_ip() { return get_local_ip(kPublicProbe); }

std::string get_local_ip(const std::string& probe_address) {
    // Connecting a UDP socket sends nothing; it only makes the system choose
    // the interface that leads to the probe address.
    sockaddr_in probe{};
    probe.sin_family = AF_INET;
    probe.sin_port = htons(80);
    if (inet_pton(AF_INET, probe_address.c_str(), &probe.sin_addr) != 1) return kLoopback;

    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return kLoopback;
    std::string answer = kLoopback;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&probe), sizeof probe) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
        local.sin_addr.s_addr != htonl(INADDR_ANY) &&
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
        answer = text;
    ::close(fd);
    return answer;
}

}  // namespace medivane
