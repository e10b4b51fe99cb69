// The real server on 127.0.0.1, talked to with an HTTP client.
#include <httplib.h>

#include <latch>
#include <thread>

#include "lan_fixture.h"
#include "ports.h"
#include "services/lan_server.h"

using namespace medivane;
using namespace medivane::testing;

namespace {

std::string running_line(const LANServer& s) {
    return "[LAN SERVER] Hospital live sync server running on http://" + s.host_ip() + ":" +
           std::to_string(s.port()) + "\n";
}

}  // namespace

class LanServerTest : public LanStore {
protected:
    void TearDown() override {
        server_.reset();
        LanStore::TearDown();
    }
    LANServer& start_at(int port) {
        server_ = std::make_unique<LANServer>(store(), port, "127.0.0.1");
        EXPECT_TRUE(server_->start());
        return *server_;
    }
    httplib::Client client(const std::string& user = "") {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        if (!user.empty()) c.set_basic_auth(user.c_str(), password_of(user).c_str());
        return c;
    }
    std::unique_ptr<LANServer> server_;
};

TEST_F(LanServerTest, AnswersClientsOnTheMachine) {
    ::testing::internal::CaptureStdout();
    LANServer& server = start_at(free_port());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), running_line(server));

    auto status = client("nina").Get("/api/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    EXPECT_EQ(status->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(status->get_header_value("Content-Length"), std::to_string(status->body.size()));
    EXPECT_EQ(status->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(Json::parse(status->body)["port"], server.port());

    auto page = client().Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_FALSE(page->has_header("Access-Control-Allow-Origin"));
    EXPECT_NE(page->body.find(":" + std::to_string(server.port()) + "</span>"), std::string::npos);

    auto options = client().Options("/api/patients");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->status, 200);
    EXPECT_EQ(options->body, "");
    EXPECT_EQ(options->get_header_value("Access-Control-Allow-Headers"), "Content-Type, Authorization");

    auto put = client("nina").Put("/api/patients", "{}", "application/json");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 501);

    auto unauthorized = client().Get("/api/beds");
    ASSERT_TRUE(unauthorized);
    EXPECT_EQ(unauthorized->status, 401);
    EXPECT_EQ(unauthorized->get_header_value("WWW-Authenticate").rfind("Basic ", 0), 0u);

    auto bad = client("nina").Post("/api/patients", "{\"name\": ", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);

    // Without Content-Length the body is empty: answered at once, not when the client gives up.
    const std::string bare = raw_exchange(server.port(), "POST /api/beds/discharge HTTP/1.0\r\nAuthorization: " +
                                                             basic("nina") + "\r\n\r\n");
    EXPECT_EQ(bare.rfind("HTTP/1.1 400", 0), 0u) << bare;
    EXPECT_NE(bare.find("{\"success\": false, \"message\": \"Missing required field 'bed_id'.\"}"), std::string::npos);

    auto big = client("nina").Post("/api/patients", std::string(kMaxRequestBody + 10, ' '), "application/json");
    if (big) {  // the server may close before the client has sent it all
        EXPECT_EQ(big->status, 413);
        EXPECT_EQ(Json::parse(big->body)["success"], false);
    }
    EXPECT_EQ(server.get_revision(), 1);
}

TEST_F(LanServerTest, TakesTheNextFreePortAndGivesItBackOnStop) {
    PortHolder taken(0);
    ASSERT_TRUE(taken.held());
    ::testing::internal::CaptureStdout();
    LANServer& server = start_at(taken.port());
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const int bound = server.port();
    EXPECT_GT(bound, taken.port());
    EXPECT_LE(bound, taken.port() + 9);
    EXPECT_EQ(printed, running_line(server));
    auto status = client("nina").Get("/api/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(Json::parse(status->body)["port"], bound);
    auto page = client().Get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find(":" + std::to_string(bound) + "</span>"), std::string::npos);

    ::testing::internal::CaptureStdout();
    server.stop();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[LAN SERVER] Stopped.\n");
    EXPECT_FALSE(server.is_running());
    // Free again at once: a new server asking for exactly that port gets it.
    LANServer again(store(), bound, "127.0.0.1");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(again.start());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(again.port(), bound);
}

TEST_F(LanServerTest, WithoutAFreePortItStaysQuietAndCountsFromOne) {
    // Ten neighbouring ports, all held.
    std::vector<std::unique_ptr<PortHolder>> held;
    for (int attempt = 0; attempt < 20 && held.size() < 10; ++attempt) {
        held.clear();
        const int first = free_port();
        for (int p = first; p < first + 10; ++p) {
            auto h = std::make_unique<PortHolder>(p);
            if (!h->held()) break;
            held.push_back(std::move(h));
        }
    }
    ASSERT_EQ(held.size(), 10u);
    LANServer server(store(), held.front()->port(), "127.0.0.1");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(server.start());
    server.stop();  // no start succeeded: nothing to do
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(server.is_running());
    EXPECT_EQ(server.get_revision(), 1);
}

TEST_F(LanServerTest, TwoWritesAtOnceAreBothStoredAndCounted) {
    ::testing::internal::CaptureStdout();
    LANServer& server = start_at(free_port());
    ::testing::internal::GetCapturedStdout();
    std::latch go(2);
    int statuses[2] = {0, 0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 2; ++i)
        clients.emplace_back([&, i] {
            auto c = client(i == 0 ? "nina" : "dr.rao");
            go.arrive_and_wait();
            auto res = c.Post("/api/patients", json_text(Json{{"name", "Patient " + std::to_string(i)}}),
                              "application/json");
            statuses[i] = res ? res->status : -1;
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(statuses[0], 200);
    EXPECT_EQ(statuses[1], 200);
    EXPECT_EQ(store().get_patients().size(), 2u);
    EXPECT_EQ(server.get_revision(), 3);
}
