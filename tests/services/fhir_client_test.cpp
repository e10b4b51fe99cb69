// A FHIR client others wrote (npm fhir-kit-client) against the real server
// over HTTPS: the CapabilityStatement, patient searches, 250 vital-signs
// Observations paged by their next links, and a MedicationRequest. All it
// receives is validated against the HL7 FHIR R4 JSON schema.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "fhir_fixture.h"
#include "ports.h"
#include "services/lan_server.h"
#include "tls_fixture.h"

using namespace medivane;
using namespace medivane::testing;

namespace {

// Holds the server as a member, so a test that ends early on a failed ASSERT still has it stopped
// in TearDown.
class FhirClientTest : public LanStore {
protected:
    // The server was built on store(), so it is destroyed before LanStore::TearDown runs. The
    // capture keeps anything printed during the stop out of the test output.
    void TearDown() override {
        ::testing::internal::CaptureStdout();
        server_.reset();
        ::testing::internal::GetCapturedStdout();
        LanStore::TearDown();
    }
    std::unique_ptr<LANServer> server_;
};

TEST_F(FhirClientTest, AThirdPartyClientReadsSearchesAndPagesOverHttps) {
    if (!npm_checks_installed()) GTEST_SKIP() << "no npm packages in " << npm_dir() << " (scripts/install-deps --test)";
    OpResult made = store().add_patient(patient_record({{"name", "Lakshmi Narayan"}, {"mrn", "MRN-7788"}}));
    ASSERT_TRUE(made.ok) << made.text;
    const std::string patient = made.text;
    // A second patient, so that the searches by name and by MRN below show that they filter: each
    // must return the first patient alone.
    store().add_patient(patient_record({{"name", "Someone Else"}}));
    // 250 recordings a few minutes apart, a heart rate each.
    for (int i = 0; i < 250; ++i)
        add_recording(store(), patient,
                      clock::moment_text_at(1'765'000'000'000 + static_cast<std::int64_t>(i) * 300'000),
                      {{"pulse", 60 + i % 40}});
    PrescriptionRecord rx;
    rx.patient_id = patient;
    rx.patient_name = "Lakshmi Narayan";
    rx.doctor_id = "doc-1";
    rx.doctor_name = "Dr. Rao";
    rx.diagnosis = "Hypertension";
    rx.items = {{"Amlodipine 5mg", "AML5", "1 tablet", "OD", "30 days"}};
    const std::string prescription = store().add_prescription(rx);

    TestCertificate cert;
    ASSERT_TRUE(cert.ok());
    server_ = std::make_unique<LANServer>(store(), free_port(), "127.0.0.1");
    // TLS is set up before start() and gets a port of its own besides the plain one.
    server_->enable_tls({cert.cert_pem(), cert.key_pem(), free_port()});
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(server_->start());
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(server_->tls_running()) << server_->start_error();

    const std::string base = "https://127.0.0.1:" + std::to_string(server_->tls_port()) + "/fhir";
    // Node accepts the certificate made above because NODE_EXTRA_CA_CERTS names its file. The
    // prescription has one item, and its MedicationRequest is asked for under the prescription's
    // id with -0 added.
    const CheckRun run = run_fhir_check(
        {"client", QString::fromStdString(base), "dr.rao", QString::fromStdString(password_of("dr.rao")),
         QString::fromStdString(patient), "MRN-7788", "lakshmi", QString::fromStdString(prescription + "-0")},
        {"NODE_EXTRA_CA_CERTS=" + QString::fromStdString(cert.cert_path())});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    // The script's two output streams arrive merged, so the summary is read from the last line
    // that starts with a brace, or from the very beginning when there is no such line break.
    // Parsing does not throw: bad text gives a value that fails the next check.
    const Json summary = Json::parse(
        run.out.substr(run.out.rfind("\n{") == std::string::npos ? 0 : run.out.rfind("\n{") + 1), nullptr, false);
    ASSERT_TRUE(summary.is_object()) << run.out;
    EXPECT_EQ(summary["capability"], "CapabilityStatement");
    EXPECT_EQ(summary["byName"], Json::array({patient}));
    EXPECT_EQ(summary["byIdentifier"], Json::array({patient}));
    EXPECT_EQ(summary["total"], 250);
    EXPECT_EQ(summary["observations"], 250);
    EXPECT_EQ(summary["distinct"], 250);
    // 250 Observations over five pages make 50 to a page on average.
    EXPECT_EQ(summary["pages"], 5);
    EXPECT_EQ(summary["medicationRequest"],
              Json({{"id", prescription + "-0"}, {"status", "active"}, {"subject", "Patient/" + patient}}));
    EXPECT_EQ(summary["problems"], Json::array()) << "Not valid FHIR R4:\n" << summary["problems"].dump(2);
}

}  // namespace
