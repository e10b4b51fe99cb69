// The real server on 127.0.0.1, talked to with an HTTP client.
#include <httplib.h>

#include <chrono>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "support/held_store.h"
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

// Registrations sent at once, ten from each of four addresses (the server
// keeps at most 16 connections from one): more than the server has workers.
constexpr int kAtOnce = 40;

std::string registration(int n) {
    const std::string body = "{\"name\": \"Walk-in " + std::to_string(n) + "\"}";
    return "POST /api/patients HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
           "application/json\r\nAuthorization: " + basic("nina") + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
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
    // Sends kAtOnce registrations while this thread holds the store, so that
    // each request that reaches the handler waits in it for the store to
    // write; returns, the store still held, once `in_handler` do.
    bool send_all_while_held(std::vector<std::thread>& tablets, std::vector<std::string>& answers, int in_handler) {
        answers.assign(kAtOnce, "unsent");
        for (int n = 0; n < kAtOnce; ++n) {
            const std::string source = "127.0.0." + std::to_string(2 + n % 4);
            tablets.emplace_back([this, &answers, n, source] {
                answers[n] = raw_exchange_from(source.c_str(), server_->port(), registration(n), 30);
            });
        }
        return eventually([&] { return store().writes_waiting() >= in_handler; });
    }
    std::unique_ptr<LANServer> server_;
};

TEST_F(LanServerTest, ManyWritesAtOnceWaitInTheHandlerTogetherAndAreAllAnswered) {
    ::testing::internal::CaptureStdout();
    start_at(free_port());
    ::testing::internal::GetCapturedStdout();
    const auto before = store().commit_counts();
    std::vector<std::thread> tablets;
    std::vector<std::string> answers;
    bool waited_together;
    {
        const HeldStore held(store());
        // Far more than the four threads that move the listener's bytes.
        waited_together = send_all_while_held(tablets, answers, 32);
    }
    for (auto& t : tablets) t.join();
    EXPECT_TRUE(waited_together) << store().writes_waiting() << " requests were in the handler at once";
    for (const std::string& answer : answers) EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_EQ(store().get_patients().size(), static_cast<std::size_t>(kAtOnce));
    EXPECT_EQ(store().commit_counts().writes - before.writes, kAtOnce + 1);  // and the holding write
}

TEST_F(LanServerTest, StopDropsRequestsStillWithTheWorkersWithoutWaitingForThem) {
    ::testing::internal::CaptureStdout();
    LANServer& server = start_at(free_port());
    std::vector<std::thread> tablets;
    std::vector<std::string> answers;
    std::thread stopping;
    {
        const HeldStore held(store());
        // Every worker waits for the store, and the rest of the requests for a worker.
        EXPECT_TRUE(send_all_while_held(tablets, answers, 32));
        stopping = std::thread([&] { server.stop(); });
        // Each connection ends while the store is still held: stop() closed
        // them without waiting for their answers.
        for (auto& t : tablets) t.join();
    }
    stopping.join();
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(server.is_running());
    for (const std::string& answer : answers) EXPECT_EQ(answer, "");
    // The workers that had begun finished their writes; those still queued never ran.
    EXPECT_LE(store().get_patients().size(), 32u);
    EXPECT_TRUE(store().add_patient(patient_record({{"name", "After the stop"}})).ok);

    // The server starts again and serves.
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(server.start());
    ::testing::internal::GetCapturedStdout();
    const std::string answer = raw_exchange(server.port(), registration(kAtOnce));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
}

TEST_F(LanServerTest, AnswersClientsOnTheMachine) {
    ::testing::internal::CaptureStdout();
    LANServer& server = start_at(free_port());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), running_line(server));

    auto status = client("nina").Get("/api/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    EXPECT_EQ(status->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(status->get_header_value("Content-Length"), std::to_string(status->body.size()));
    EXPECT_FALSE(status->has_header("Access-Control-Allow-Origin"));  // no page's origin, no cross-site headers
    EXPECT_EQ(Json::parse(status->body)["port"], server.port());

    auto page = client().Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_FALSE(page->has_header("Access-Control-Allow-Origin"));
    EXPECT_NE(page->body.find(":" + std::to_string(server.port()) + "</span>"), std::string::npos);

    // A page of the workstation's own is answered; CORS is the handler's, tested there.
    auto options = client().Options("/api/patients", {{"Origin", "http://127.0.0.1:" + std::to_string(server.port())}});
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
    const std::string bare = raw_exchange(server.port(), "POST /api/beds/discharge HTTP/1.0\r\nContent-Type: application/json\r\n"
                                                             "Authorization: " + basic("nina") + "\r\n\r\n");
    EXPECT_EQ(bare.rfind("HTTP/1.1 400", 0), 0u) << bare;
    EXPECT_NE(bare.find("{\"success\": false, \"message\": \"Missing required field 'bed_id'.\"}"), std::string::npos);

    // An oversized body is refused from its Content-Length: the answer comes
    // without the client sending any of it.
    const std::string big = raw_exchange(server.port(), "POST /api/patients HTTP/1.1\r\nAuthorization: " +
                                                            basic("nina") + "\r\nContent-Length: " +
                                                            std::to_string(kMaxRequestBody + 10) + "\r\n\r\n");
    ASSERT_EQ(big.rfind("HTTP/1.1 413", 0), 0u) << big;
    EXPECT_TRUE(big.ends_with("{\"success\": false, \"message\": \"Request body is larger than 1 MiB.\"}")) << big;
    EXPECT_EQ(server.get_revision(), 1);

    // Keep-alive: two requests sent at once on one connection are both answered, in order.
    const std::string twice = raw_exchange(
        server.port(), "GET /api/status HTTP/1.1\r\nHost: x\r\nAuthorization: " + basic("nina") +
                           "\r\n\r\nGET /index.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const auto second = twice.find("HTTP/1.1 200", 1);
    EXPECT_EQ(twice.rfind("HTTP/1.1 200", 0), 0u) << twice;
    ASSERT_NE(second, std::string::npos) << twice;
    EXPECT_LT(twice.find("\"port\""), second);
    EXPECT_NE(twice.find("<html", second), std::string::npos);
    EXPECT_EQ(status->get_header_value_count("Date"), 1u);
    EXPECT_EQ(status->get_header_value("Server"), "HospitalLAN/1.0");
}

TEST_F(LanServerTest, BodiesThatMustNotBeReadAreRefusedFromTheHeaders) {
    ::testing::internal::CaptureStdout();
    LANServer& server = start_at(free_port());
    ::testing::internal::GetCapturedStdout();
    const std::string json = "{\"name\": \"Sent anyway\"}";
    // {"name": "Zipped"}, gzip-compressed.
    const std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\xca\x4b\xcc\x4d\x55\xb2\x52\x50\x8a\xca"
                           "\x2c\x28\x48\x4d\x51\xaa\x05\x00\x1e\x22\x4b\x5c\x12\x00\x00\x00", 38);
    // Connection: close, so that each exchange ends with its answer rather
    // than when the idle connection times out.
    const std::string head =
        "POST /api/patients HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n";
    const std::string signed_in = head + "Authorization: " + basic("nina") + "\r\n";
    const char* const kNeedLength = "Content-Length required.";
    const char* const kEncoded = "Content-Encoding is not supported.";
    const char* const kTooLarge = "Request body is larger than 1 MiB.";
    const char* const kBadLength = "Invalid Content-Length header.";
    struct Case {
        const char* what;
        std::string request;
        int status;
        const char* message;
    } cases[] = {
        {"chunked", signed_in + "Transfer-Encoding: chunked\r\n\r\n17\r\n" + json + "\r\n0\r\n\r\n", 411, kNeedLength},
        {"chunked, without credentials", head + "Transfer-Encoding: chunked\r\n\r\n17\r\n" + json + "\r\n0\r\n\r\n",
         411, kNeedLength},
        // Another transfer coding is read until the client closes: the client here never does.
        {"read until close", signed_in + "Transfer-Encoding: gzip\r\n\r\n", 411, kNeedLength},
        {"transfer coding with a length", signed_in + "Transfer-Encoding: chunked\r\nContent-Length: 23\r\n\r\n", 411,
         kNeedLength},
        {"gzip body", signed_in + "Content-Encoding: gzip\r\nContent-Length: 38\r\n\r\n" + gzip, 415, kEncoded},
        {"identity", signed_in + "Content-Encoding: identity\r\nContent-Length: 23\r\n\r\n" + json, 415, kEncoded},
        {"brotli, not sent", signed_in + "Content-Encoding: br\r\nContent-Length: 65000\r\n\r\n", 415, kEncoded},
        {"over the limit, not sent", signed_in + "Content-Length: " + std::to_string(kMaxRequestBody + 1) + "\r\n\r\n",
         413, kTooLarge},
        {"over the limit, without credentials", head + "Content-Length: 5000000\r\n\r\n", 413, kTooLarge},
        {"a length of fourteen digits", signed_in + "Content-Length: 99999999999999\r\n\r\n", 413, kTooLarge},
        // Past any 64-bit number: refused by the HTTP layer before the API sees it, with a page of its own.
        {"a length past any number", signed_in + "Content-Length: 99999999999999999999999999\r\n\r\n", 413, nullptr},
        {"a GET with a long body", "GET /api/beds HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n", 413, kTooLarge},
        {"two lengths", signed_in + "Content-Length: 2\r\nContent-Length: 23\r\n\r\n" + json, 400, kBadLength},
    };
    for (const Case& c : cases) {
        // The answer comes from the headers alone, long before the server
        // would give up waiting for a body (5 s).
        const std::string answer = raw_exchange(server.port(), c.request, 3);
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << c.what << ": " << answer;
        if (c.message)
            EXPECT_TRUE(answer.ends_with("{\"success\": false, \"message\": \"" + std::string(c.message) + "\"}"))
                << c.what << ": " << answer;
    }
    // A plain body of the length stated goes through.
    const std::string at_limit = raw_exchange(server.port(), signed_in + "Content-Length: 23\r\n\r\n" + json);
    EXPECT_EQ(at_limit.rfind("HTTP/1.1 200", 0), 0u) << at_limit;
    EXPECT_EQ(store().get_patients().size(), 1u);
    EXPECT_EQ(server.get_revision(), 2);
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

TEST_F(LanServerTest, AFullQueueIsAnsweredBusyAtOnceAndTheQueuedAreServedLater) {
    ::testing::internal::CaptureStdout();
    server_ = std::make_unique<LANServer>(store(), free_port(), "127.0.0.1");
    server_->set_handler_limits(2, 1);
    ASSERT_TRUE(server_->start());
    ::testing::internal::GetCapturedStdout();
    std::vector<std::thread> tablets;
    std::vector<std::string> answers(3);
    std::string refused;
    {
        const HeldStore held(store());
        // Two requests hold both threads (each waits for the store), a third waits in the queue.
        for (int n = 0; n < 3; ++n)
            tablets.emplace_back([&, n] { answers[n] = raw_exchange(server_->port(), registration(n), 30); });
        EXPECT_TRUE(eventually([&] { return server_->requests_waiting() == 1; }));
        // The queue is full: the next request is refused at once, the store still held.
        refused = raw_exchange(server_->port(), registration(3), 5);
    }
    for (auto& t : tablets) t.join();
    EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
    EXPECT_NE(refused.find("Retry-After: 2\r\n"), std::string::npos) << refused;
    for (const std::string& answer : answers) EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_EQ(store().get_patients().size(), 3u);
}
