// Clients that connect and then send slowly, or never, against the real
// server on 127.0.0.1. Each group comes from its own loopback address, as
// separate machines on the ward network would.
#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "lan_fixture.h"
#include "ports.h"
#include "services/lan_server.h"

using namespace medivane;
using namespace medivane::testing;

namespace {

void send_text(int fd, const std::string& text) { (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// What the server sent until it closed the connection or 3 s passed without
// a byte; `closed` says which.
std::string read_answer(int fd, bool& closed) {
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
    closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    return answer;
}

}  // namespace

class LanSlowClientTest : public LanStore {};

TEST_F(LanSlowClientTest, SlowAndIdleClientsNeitherDelayOthersNorHoldUpStop) {
    ::testing::internal::CaptureStdout();
    LANServer server(store(), free_port(), "127.0.0.1");
    ASSERT_TRUE(server.start());
    ::testing::internal::GetCapturedStdout();
    const int port = server.port();

    // Slowloris: 40 connections from one address, each sending a header line
    // a second and never ending its headers; only 16 are kept.
    std::vector<int> trickling;
    for (int i = 0; i < 40; ++i)
        if (int fd = connect_from("127.0.0.2", port); fd >= 0) trickling.push_back(fd);
    for (int fd : trickling) send_text(fd, "GET /api/status HTTP/1.1\r\nHost: x\r\n");
    // Idle: 16 connections from another address that never send a byte.
    std::vector<int> idle;
    for (int i = 0; i < 16; ++i)
        if (int fd = connect_from("127.0.0.3", port); fd >= 0) idle.push_back(fd);
    // A body a byte a second, from a third address.
    const int slow_body = connect_from("127.0.0.4", port);
    ASSERT_GE(slow_body, 0);
    send_text(slow_body, "POST /api/patients HTTP/1.1\r\nHost: x\r\nAuthorization: " + basic("nina") +
                             "\r\nContent-Type: application/json\r\nContent-Length: 23\r\n\r\n");
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        const std::string body = "{\"name\": \"Drip, drip.\"}";
        for (std::size_t i = 0; feeding; ++i) {
            for (int fd : trickling) send_text(fd, "X-Wait: " + std::to_string(i) + "\r\n");
            if (i < body.size()) send_text(slow_body, body.substr(i, 1));
            for (int tick = 0; tick < 10 && feeding; ++tick) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    // A tablet's request is answered meanwhile.
    httplib::Client tablet("127.0.0.1", port);
    tablet.set_connection_timeout(5);
    tablet.set_read_timeout(10);
    tablet.set_basic_auth("nina", password_of("nina").c_str());
    auto status = tablet.Get("/api/status");
    ASSERT_TRUE(status) << httplib::to_string(status.error());
    EXPECT_EQ(status->status, 200);

    // The trickling address has its 16 connections: one more is closed unanswered.
    bool closed = false;
    const int one_more = connect_from("127.0.0.2", port);
    if (one_more >= 0) {
        send_text(one_more, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(read_answer(one_more, closed), "");
        EXPECT_TRUE(closed);
        ::close(one_more);
    }

    // The body that trickles is cut off once it has taken too long (it
    // would take 23 s), and nothing is stored.
    timeval patient{15, 0};
    ::setsockopt(slow_body, SOL_SOCKET, SO_RCVTIMEO, &patient, sizeof patient);
    EXPECT_EQ(read_answer(slow_body, closed), "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(store().get_patients().empty());

    // stop() closes every connection it holds, though their clients still send.
    ::testing::internal::CaptureStdout();
    server.stop();
    ::testing::internal::GetCapturedStdout();
    std::size_t open = 0;
    for (int fd : trickling) {
        read_answer(fd, closed);
        if (!closed) ++open;
    }
    EXPECT_EQ(open, 0u);
    feeding = false;
    feeder.join();
    for (int fd : trickling) ::close(fd);
    for (int fd : idle) ::close(fd);
    ::close(slow_body);
}
