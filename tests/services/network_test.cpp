/*
 * Runs the address choice, the address listing and the origin checks over tables of inputs with
 * their expected results. The address functions take the interface list as plain data, so no case
 * depends on the network of the machine that runs it. A failed table check prints the label or the
 * origin of its case.
 */
#include <gtest/gtest.h>

#include "services/network.h"

using namespace medivane;

namespace {

InterfaceAddress up(const char* name, const char* address) { return {name, address, true, false}; }
InterfaceAddress down(const char* name, const char* address) { return {name, address, false, false}; }
InterfaceAddress loop(const char* address) { return {"lo", address, true, true}; }

TEST(LocalAddressChoice, FallsBackToTheFirstUpLanInterfaceNotToLoopback) {
    struct Case {
        const char* what;
        std::string routed;
        std::vector<InterfaceAddress> interfaces;
        std::string chosen;
        std::vector<std::string> listed;
    } cases[] = {
        {"routed wins", "192.0.2.7", {loop("127.0.0.1"), up("eth0", "10.0.0.5"), up("wlan0", "192.0.2.7")},
         "192.0.2.7", {"10.0.0.5", "192.0.2.7"}},
        {"no default route", "", {loop("127.0.0.1"), down("eth0", "10.0.0.5"), up("wlan0", "192.168.1.20")},
         "192.168.1.20", {"192.168.1.20"}},
        {"a route through loopback is none", "127.0.0.1", {loop("127.0.0.1"), up("eth0", "10.0.0.5")}, "10.0.0.5",
         {"10.0.0.5"}},
        {"loopback not flagged as such", "", {up("lo2", "127.0.1.1"), up("eth0", "10.0.0.5")}, "10.0.0.5",
         {"10.0.0.5"}},
        {"self-assigned after assigned", "", {up("eth1", "169.254.3.4"), up("eth0", "10.0.0.5")}, "10.0.0.5",
         {"10.0.0.5", "169.254.3.4"}},
        {"only self-assigned", "", {loop("127.0.0.1"), up("eth1", "169.254.3.4")}, "169.254.3.4", {"169.254.3.4"}},
        {"an address on two interfaces is listed once", "",
         {up("eth0", "10.0.0.5"), up("br0", "10.0.0.5"), up("eth1", "10.0.1.5")}, "10.0.0.5",
         {"10.0.0.5", "10.0.1.5"}},
        {"nothing but loopback", "", {loop("127.0.0.1"), down("eth0", "10.0.0.5")}, "127.0.0.1", {}},
        {"no interfaces at all", "", {}, "127.0.0.1", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_local_ip(c.routed, c.interfaces), c.chosen) << c.what;
        EXPECT_EQ(lan_addresses(c.interfaces), c.listed) << c.what;
    }
}

TEST(AllowedOrigins, SplitOnCommasAndBlanksAndRefuseWhatIsNoOrigin) {
    EXPECT_EQ(split_origins(" https://a.lan,http://b.lan:8080\n\thttps://a.lan ,, "),
              (std::vector<std::string>{"https://a.lan", "http://b.lan:8080"}));
    EXPECT_TRUE(split_origins("  , ").empty());

    struct Case {
        const char* origin;
        bool ok;
    } cases[] = {
        {"https://portal.hospital.lan", true},
        {"http://10.0.0.5:8080", true},
        {"https://[fe80::1]:8443", true},
        {"*", false},
        {"https://*.hospital.lan", false},
        {"portal.hospital.lan", false},
        {"ftp://portal.hospital.lan", false},
        {"https://", false},
        {"https://portal.hospital.lan/", false},
        {"https://user@portal.hospital.lan", false},
        {"https://portal.hospital.lan:0", false},
        {"https://portal.hospital.lan:65536", false},
        {"https://portal.hospital.lan:", false},
        {"https://a:1:2", false},
        {"null", false},
    };
    // An empty text means no problem was found. Ports 0 and 65536 are the values just outside the
    // accepted range.
    for (const Case& c : cases) EXPECT_EQ(origin_problem(c.origin).empty(), c.ok) << c.origin;
}

}  // namespace
