// The bed board in a real browser: headless Chromium opens it from the real
// server, the test admits a patient through the API and reads the redrawn table.
#include <httplib.h>

#include "headless_browser.h"
#include "lan_fixture.h"
#include "ports.h"
#include "services/lan_server.h"
#include "tls_fixture.h"

using namespace medivane;
using namespace medivane::testing;

namespace {

// Every row of the bed area's table as a list of cell texts.
const char* const kRows =
    "Array.from(document.querySelectorAll('#beds tr')).map(r => Array.from(r.cells).map(c => c.textContent))";

}  // namespace

// The empty subclass gives the browser tests a suite name of their own, so a test filter can pick
// them out or leave them out.
class BedBoardBrowserTest : public LanStore {};

TEST_F(BedBoardBrowserTest, RedrawsAfterALanAdmission) {
    HeadlessBrowser browser;
    // GTEST_SKIP returns from the test body, so on a machine without the browser no bed is stored
    // and no server is started.
    if (!browser.ok()) GTEST_SKIP() << "Chromium is not installed (scripts/install-deps installs it)";

    // The angle brackets here and in the patient's name would turn into elements if the page
    // inserted them as markup. The later checks compare the literal characters.
    store().set_setting("hospital_name", "Sarovan <General>");
    auto [bed, patient] = bed_and_patient("ICU 1", "<b>Asha</b> & Co");
    store().add_bed(bed_record({{"ward", "ICU"}, {"number", "ICU 2"}}));
    ::testing::internal::CaptureStdout();
    LANServer server(store(), free_port(), "127.0.0.1");
    ASSERT_TRUE(server.start());
    ::testing::internal::GetCapturedStdout();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";

    const std::string tab = browser.open(url, basic("nina"));
    using Rows = std::vector<std::vector<std::string>>;
    // Waits until the table satisfies done, then returns it. is_array() is tested first because
    // converting any other JSON value to Rows would throw. A result that is not an array becomes
    // an empty Rows, which the callers' checks then report.
    auto rows = [&](const std::function<bool(const Rows&)>& done) {
        Json value = browser.wait_for(tab, kRows, [&](const Json& v) { return v.is_array() && done(v.get<Rows>()); });
        return value.is_array() ? value.get<Rows>() : Rows{};
    };
    // Three rows are the header and the two beds.
    const Rows before = rows([](const Rows& r) { return r.size() == 3; });
    EXPECT_EQ(before, (Rows{{"Number", "Ward", "Status", "Patient", "NEWS2"},
                           {"ICU 1", "ICU", "Available", "--", "--"},
                           {"ICU 2", "ICU", "Available", "--", "--"}}));
    EXPECT_EQ(browser.evaluate(tab, "document.title"), "Sarovan <General> - LAN Clinical Portal");
    EXPECT_EQ(browser.evaluate(tab, "document.querySelector('.badge').textContent"),
              "● Local Area Network Active: " + server.host_ip() + ":" + std::to_string(server.port()));

    // The admission goes through a separate HTTP client and the tab is not reloaded, so the page
    // can show it only by fetching from the server itself.
    httplib::Client client("127.0.0.1", server.port());
    client.set_basic_auth("nina", password_of("nina").c_str());
    auto admitted = client.Post(
        "/api/beds/admit",
        json_text(Json{{"bed_id", bed}, {"patient_id", patient}, {"patient_name", "<b>Asha</b> & Co"}}),
        "application/json");
    // The result converts to false when no response arrived, and dereferencing it would then be
    // invalid; the status is read only after this.
    ASSERT_TRUE(admitted);
    ASSERT_EQ(admitted->status, 200);

    // Row 0 is the header, so r[1][2] is the status of ICU 1. The size test stands first to keep
    // the indexes in range.
    const Rows after = rows([](const Rows& r) { return r.size() == 3 && r[1][2] == "Occupied"; });
    // An assertion rather than an expectation, because the next line indexes after[1].
    ASSERT_EQ(after.size(), 3u);
    // The last cell is still "--": she has a bed now but no recording yet.
    EXPECT_EQ(after[1], (std::vector<std::string>{"ICU 1", "ICU", "Occupied", "<b>Asha</b> & Co", "--"}));
    EXPECT_EQ(browser.evaluate(tab, "document.querySelectorAll('#beds tr')[1].cells[2].className"), "occupied");
    // The patient's name stayed text: the only bold elements are the two bed numbers.
    EXPECT_EQ(browser.evaluate(tab, "document.querySelectorAll('#beds b').length"), 2);

    // A recording that scores 6 shows at once, in the medium band's colour.
    auto vitals = client.Post("/api/patients/" + patient + "/vitals",
                              json_text(Json{{"bp", "120/80"}, {"pulse", 112}, {"spo2", 93}, {"temp", "37.0°C"},
                                             {"rr", 22}, {"oxygen", false}, {"consciousness", "A"}}),
                              "application/json");
    ASSERT_TRUE(vitals);
    ASSERT_EQ(vitals->status, 200) << vitals->body;
    const Rows scored = rows([](const Rows& r) { return r.size() == 3 && r[1][4] != "--"; });
    ASSERT_EQ(scored.size(), 3u);
    // Pulse 112, SpO2 93 and a respiratory rate of 22 give 2 points each under NEWS2. Pressure,
    // temperature, room air and alertness give 0, so the sum is 6, in the medium band of 5 to 6.
    EXPECT_EQ(scored[1][4], "6 medium");
    const std::string badge = "document.querySelector('#beds .news2')";
    EXPECT_EQ(browser.evaluate(tab, badge + ".className"), "news2 news2-medium");
    // The computed style proves that a stylesheet rule really matched the class, which the class
    // name alone would not.
    EXPECT_EQ(browser.evaluate(tab, "getComputedStyle(" + badge + ").backgroundColor"), "rgb(67, 20, 7)");

    // A browser without valid credentials gets no bed list.
    const std::string stranger = browser.open(url, basic("nina", "wrong"));
    EXPECT_EQ(browser.wait_for(stranger, "document.getElementById('beds').textContent",
                               [](const Json& v) { return v == "Error loading LAN data"; }),
              "Error loading LAN data");
}

TEST_F(BedBoardBrowserTest, DrawsOverHttpsWithAPinnedCertificate) {
    TestCertificate cert;
    ASSERT_TRUE(cert.ok());
    // Trusted by its public key's hash only, as a tablet that pinned the
    // fingerprint shown at the desk would be.
    HeadlessBrowser browser({"--ignore-certificate-errors-spki-list=" + cert.spki_sha256()});
    if (!browser.ok()) GTEST_SKIP() << "Chromium is not installed (scripts/install-deps installs it)";

    store().set_setting("hospital_name", "Sarovan General");
    store().add_bed(bed_record({{"ward", "ICU"}, {"number", "ICU 7"}}));
    LANServer server(store(), free_port(), "127.0.0.1");
    // TLS is enabled before start() and gets a port of its own beside the plain one.
    server.enable_tls({cert.cert_pem(), cert.key_pem(), free_port()});
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(server.start());
    ::testing::internal::GetCapturedStdout();
    // Checked apart from start(), so a server that came up without TLS fails here with its reason.
    ASSERT_TRUE(server.tls_running()) << server.start_error();

    const std::string tab = browser.open("https://127.0.0.1:" + std::to_string(server.tls_port()) + "/", basic("nina"));
    const Json rows = browser.wait_for(tab, kRows, [](const Json& v) { return v.is_array() && v.size() == 2; });
    EXPECT_EQ(rows, Json::parse(R"([["Number", "Ward", "Status", "Patient", "NEWS2"], ["ICU 7", "ICU", "Available", "--", "--"]])"));
    // Shows that the page was not sent on to the plain HTTP address.
    EXPECT_EQ(browser.evaluate(tab, "location.protocol"), "https:");
    EXPECT_EQ(browser.evaluate(tab, "document.title"), "Sarovan General - LAN Clinical Portal");
    ::testing::internal::CaptureStdout();
    server.stop();
    ::testing::internal::GetCapturedStdout();
}
