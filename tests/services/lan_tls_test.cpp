// The HTTPS listener beside the plain one, on 127.0.0.1, with a self-signed
// certificate that the client trusts.
#include <httplib.h>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "support/held_store.h"
#include "lan_fixture.h"
#include "ports.h"
#include "services/lan_server.h"
#include "tls_fixture.h"

using namespace medivane;
using namespace medivane::testing;

class LanTlsTest : public LanStore {
protected:
    LANServer& start(LanTls tls) {
        server_ = std::make_unique<LANServer>(store(), free_port(), "127.0.0.1");
        server_->enable_tls(std::move(tls));
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(server_->start());
        printed_ = ::testing::internal::GetCapturedStdout();
        return *server_;
    }
    httplib::Result plain_status() {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        c.set_basic_auth("nina", password_of("nina").c_str());
        return c.Get("/api/status");
    }
    void TearDown() override {
        ::testing::internal::CaptureStdout();
        server_.reset();
        ::testing::internal::GetCapturedStdout();
        LanStore::TearDown();
    }
    std::unique_ptr<LANServer> server_;
    std::string printed_;
};

TEST_F(LanTlsTest, ServesTheApiOverHttpsWithTheCertificateGiven) {
    TestCertificate cert;
    ASSERT_TRUE(cert.ok());
    PortHolder taken(0);  // the HTTPS port asked for is taken: the next free one serves
    LANServer& server = start({cert.cert_pem(), cert.key_pem(), taken.port()});
    ASSERT_TRUE(server.tls_running()) << server.start_error();
    EXPECT_GT(server.tls_port(), taken.port());
    EXPECT_LE(server.tls_port(), taken.port() + 9);
    EXPECT_EQ(server.start_error(), "");
    EXPECT_NE(printed_.find("https://" + server.host_ip() + ":" + std::to_string(server.tls_port())), std::string::npos)
        << printed_;

    httplib::SSLClient https("127.0.0.1", server.tls_port());
    https.set_ca_cert_path(cert.cert_path().c_str());
    https.enable_server_certificate_verification(true);
    https.set_connection_timeout(5);
    https.set_read_timeout(10);
    https.set_keep_alive(true);
    https.set_basic_auth("nina", password_of("nina").c_str());
    // Two requests on the one connection: the second needs no new handshake.
    for (int i = 0; i < 2; ++i) {
        auto status = https.Get("/api/status");
        ASSERT_TRUE(status) << httplib::to_string(status.error());
        EXPECT_EQ(status->status, 200);
        EXPECT_EQ(status->get_header_value("Server"), "HospitalLAN/1.0");
        EXPECT_EQ(Json::parse(status->body)["port"], server.port());
    }
    auto written = https.Post("/api/patients", json_text(Json{{"name", "Over TLS"}}), "application/json");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->status, 200);
    EXPECT_EQ(store().get_patients().size(), 1u);
    EXPECT_EQ(server.get_revision(), 2);

    // A client that does not trust the certificate gets no answer.
    httplib::SSLClient stranger("127.0.0.1", server.tls_port());
    stranger.enable_server_certificate_verification(true);
    stranger.set_ca_cert_path(TestCertificate().cert_path().c_str());
    EXPECT_FALSE(stranger.Get("/api/status"));

    // Plain HTTP on its own port is unaffected, and plain text on the HTTPS port gets nothing.
    auto plain = plain_status();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
    EXPECT_EQ(raw_exchange(server.tls_port(), "GET /api/status HTTP/1.1\r\nHost: x\r\n\r\n", 3).find("HTTP/1.1 200"),
              std::string::npos);
}

TEST_F(LanTlsTest, ANewCertificateIsServedOnTheSamePortWithoutARestart) {
    TestCertificate first, second, expired(-1);
    ASSERT_TRUE(first.ok() && second.ok() && expired.ok());
    LANServer& server = start({first.cert_pem(), first.key_pem(), free_port()});
    ASSERT_TRUE(server.tls_running()) << server.start_error();
    const int port = server.tls_port();
    const auto status_trusting = [&](const TestCertificate& trusted) {
        httplib::SSLClient c("127.0.0.1", port);
        c.set_ca_cert_path(trusted.cert_path().c_str());
        c.enable_server_certificate_verification(true);
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        c.set_basic_auth("nina", password_of("nina").c_str());
        auto r = c.Get("/api/status");
        return r ? r->status : 0;
    };
    EXPECT_EQ(status_trusting(first), 200);

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(server.replace_certificate(expired.cert_pem(), expired.key_pem()));
    EXPECT_TRUE(server.replace_certificate(second.cert_pem(), second.key_pem())) << server.start_error();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(server.tls_port(), port);
    EXPECT_EQ(server.start_error(), "");
    EXPECT_EQ(status_trusting(second), 200);
    EXPECT_EQ(status_trusting(first), 0);
    auto plain = plain_status();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
}

TEST_F(LanTlsTest, ACertificateThatCannotBeServedLeavesPlainHttpRunning) {
    TestCertificate cert, other, expired(-1);
    ASSERT_TRUE(cert.ok() && other.ok() && expired.ok());
    struct Case {
        const char* what;
        std::string cert_pem, key_pem;
        const char* reason;  // part of start_error()
    } cases[] = {
        {"not a certificate", "-----BEGIN CERTIFICATE-----\nnonsense\n-----END CERTIFICATE-----\n", cert.key_pem(),
         "could not be read"},
        {"no key", cert.cert_pem(), "", "could not be served"},
        {"the key of another certificate", cert.cert_pem(), other.key_pem(), "could not be served"},
        {"expired", expired.cert_pem(), expired.key_pem(), "expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LANServer& server = start({c.cert_pem, c.key_pem, free_port()});
        EXPECT_TRUE(server.is_running());
        EXPECT_FALSE(server.tls_running());
        EXPECT_EQ(server.tls_port(), 0);
        EXPECT_NE(server.start_error().find(c.reason), std::string::npos) << server.start_error();
        EXPECT_EQ(printed_.find("https://"), std::string::npos);
        auto plain = plain_status();
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->status, 200);
        ::testing::internal::CaptureStdout();
        server_.reset();
        ::testing::internal::GetCapturedStdout();
    }
}

TEST_F(LanTlsTest, RequestsWaitingForTheStoreNeitherStallHandshakesNorOtherConnections) {
    TestCertificate cert;
    ASSERT_TRUE(cert.ok());
    server_ = std::make_unique<LANServer>(store(), free_port(), "127.0.0.1");
    server_->enable_tls({cert.cert_pem(), cert.key_pem(), free_port()});
    server_->set_handler_limits(2, 64);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(server_->start());
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(server_->tls_running()) << server_->start_error();
    const auto https = [&] {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", server_->tls_port());
        c->set_ca_cert_path(cert.cert_path().c_str());
        c->enable_server_certificate_verification(true);
        c->set_connection_timeout(5);
        c->set_read_timeout(30);
        c->set_basic_auth("nina", password_of("nina").c_str());
        return c;
    };
    constexpr int kWaiting = 12;  // three for each of the listener's polling threads
    std::vector<std::thread> tablets;
    std::vector<int> statuses(kWaiting, 0);
    int preflight = 0;
    {
        const HeldStore held(store());
        for (int n = 0; n < kWaiting; ++n)
            tablets.emplace_back([&, n] {
                const std::string body = "{\"name\": \"Walk-in " + std::to_string(n) + "\"}";
                if (auto r = https()->Post("/api/patients", body, "application/json")) statuses[n] = r->status;
            });
        // Two writes hold the handler threads, the rest wait for them.
        ASSERT_TRUE(eventually([&] { return server_->requests_waiting() == kWaiting - 2; }));
        // A new client's handshake, and an answer that needs no store, come meanwhile.
        auto fresh = https();
        fresh->set_read_timeout(5);
        if (auto r = fresh->Options("/api/beds")) preflight = r->status;
    }
    for (auto& t : tablets) t.join();
    EXPECT_EQ(preflight, 200);
    for (int status : statuses) EXPECT_EQ(status, 200);
}

// An outside scanner looks at the live HTTPS listener: protocols, cipher
// categories and the known TLS attacks. Any protocol it calls deprecated and
// any finding it calls vulnerable fails the test.
//
// The scanner's own renegotiation probe closes its input right after asking
// to renegotiate, so whether it sees the server hang up depends on which side
// is quicker, and on a busy machine it reports a server that refuses as one
// that renegotiates. The listener's answer to renegotiation is checked below
// with the input kept open until the server has answered.
TEST_F(LanTlsTest, AScannerFindsOnlyCurrentProtocolsAndNoWeakness) {
    const QString scanner = QStandardPaths::findExecutable("testssl");
    if (scanner.isEmpty()) GTEST_SKIP() << "testssl.sh is not installed (scripts/install-deps --test installs it)";
    TestCertificate cert;
    ASSERT_TRUE(cert.ok());
    LANServer& server = start({cert.cert_pem(), cert.key_pem(), free_port()});
    ASSERT_TRUE(server.tls_running()) << server.start_error();
    const QString target = QString("127.0.0.1:%1").arg(server.tls_port());

    QProcess scan;
    scan.setProcessChannelMode(QProcess::MergedChannels);
    // Protocols (-p), standard cipher categories (-s) and every vulnerability
    // check of -U but renegotiation: Heartbleed, CCS, Ticketbleed, ROBOT, CRIME,
    // BREACH, POODLE, fallback, SWEET32, FREAK, DROWN, LOGJAM, BEAST, LUCKY13,
    // RC4. No DNS, no colour, no banner, no waiting between checks.
    scan.start(scanner, {"--quiet", "--color", "0", "--warnings", "off", "--nodns", "none", "--fast", "--sneaky",
                         "-p", "-s", "-H", "-I", "-T", "-BB", "-C", "-B", "-O", "-Z", "-W", "-F", "-D", "-J", "-A",
                         "-L", "-4", target});
    ASSERT_TRUE(scan.waitForStarted(10000));
    const bool finished = scan.waitForFinished(480000);
    if (!finished) scan.kill();
    const std::string report = scan.readAll().toStdString();
    ASSERT_TRUE(finished) << "the scan did not end within eight minutes:\n" << report;

    // The scan reached the server: both current protocols were seen.
    EXPECT_NE(report.find("TLS 1.2    offered"), std::string::npos) << report;
    EXPECT_NE(report.find("TLS 1.3    offered"), std::string::npos) << report;
    EXPECT_NE(report.find("LUCKY13"), std::string::npos) << report;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        for (const char* finding : {"offered (deprecated)", "VULNERABLE"})
            EXPECT_EQ(line.find(finding), std::string::npos) << line;
    }

    // A TLS 1.2 client asks to renegotiate (s_client's "R") and keeps its
    // input open: the server hangs up rather than run a second handshake.
    // Both sides still announce safe renegotiation (RFC 5746).
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start("openssl", {"s_client", "-tls1_2", "-connect", target});
    ASSERT_TRUE(client.waitForStarted(10000));
    std::string seen;
    const auto read_until = [&](const std::string& text) {
        for (int i = 0; i < 100 && seen.find(text) == std::string::npos; ++i) {
            client.waitForReadyRead(100);
            seen += client.readAll().toStdString();
        }
        return seen.find(text) != std::string::npos;
    };
    ASSERT_TRUE(read_until("Verify return code")) << seen;
    EXPECT_NE(seen.find("Secure Renegotiation IS supported"), std::string::npos) << seen;
    client.write("R\n");
    EXPECT_TRUE(read_until("RENEGOTIATING")) << seen;
    EXPECT_TRUE(client.waitForFinished(10000)) << "the server kept the connection after a renegotiation request\n" << seen;
    seen += client.readAll().toStdString();
    EXPECT_NE(seen.find("\nclosed"), std::string::npos) << seen;
    client.closeWriteChannel();
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished();
    }
}
