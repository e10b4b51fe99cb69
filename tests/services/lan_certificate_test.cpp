/*
 * Checks how the certificate and key a workstation serves over TLS are made, loaded, chosen and
 * renewed. The first fixture works on plain files: make_certificate writes a pair into a temporary
 * directory, load_certificate reads it back, and OpenSSL's library and command-line tool act as
 * the independent judges. The second goes through workstation_certificate, which takes its pair
 * from the paths in the store's settings or from its own files beside the database. Its tests call
 * that function repeatedly on one store, so what one call leaves on disk is the input of the next.
 * Whether two calls gave the same certificate is judged by fingerprint.
 */
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "services/lan_certificate.h"
#include "support/temp_store.h"

using namespace medivane;

namespace {

constexpr std::time_t kDay = 24 * 60 * 60;

// An X509 has to be released with X509_free, not delete.
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using Cert = std::unique_ptr<X509, X509Free>;

// Gives null when the text holds no readable certificate, so callers assert on the result first.
// The BIO reads straight from pem's memory without copying it, while the returned X509 is an
// allocation of its own and outlives both.
Cert parse(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// What the openssl tool prints for the certificate in a file.
std::string tool_fingerprint(const std::string& path) {
    // The tool's errors are discarded, so a failure shows only as an empty result.
    const std::string command = "openssl x509 -noout -fingerprint -sha256 -in '" + path + "' 2>/dev/null";
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return "";
    char line[512] = {};
    if (!fgets(line, sizeof line, pipe.get())) return "";
    std::string text = line;
    const auto eq = text.find('=');
    if (eq == std::string::npos) return "";
    // The tool prints a label, "=" and then the colon-separated hex; only the part after "=" is
    // comparable with LanCertificate's fingerprint.
    text = text.substr(eq + 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    // The mask drops the file type and the setuid, setgid and sticky bits. A file that cannot be
    // examined gives 0, which fails a comparison with 0600 just as wrong permissions would.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class LanCertificateTest : public ::testing::Test {
protected:
    std::string file(const char* name) const { return dir_.filePath(name).toStdString(); }
    const CertificateNames names_{"ward-pc", {"192.0.2.10", "10.1.2.3"}};
    QTemporaryDir dir_;
};

TEST_F(LanCertificateTest, MakesAServableSelfSignedCertificateThatVerifiesAsItself) {
    // With no umask to help, the key must still be owner-only from its creation.
    const mode_t previous = ::umask(0);
    const LanCertificate made = make_certificate(file("c.crt"), file("c.key"), names_, std::time(nullptr));
    ::umask(previous);
    // The umask belongs to the whole process and a failed ASSERT leaves the test at once, so it
    // had to be restored before this line.
    ASSERT_TRUE(made.usable()) << made.problem;
    EXPECT_EQ(mode_of(file("c.key")), 0600u);

    // The fingerprint is the one the openssl tool shows, and a reload reads the same certificate.
    EXPECT_EQ(made.fingerprint.size(), 32u * 3 - 1);
    // A SHA-256 digest is 32 bytes: two hex digits each and a colon between neighbours make 32 * 3
    // - 1 = 95 characters. The empty string tool_fingerprint returns on failure therefore cannot
    // match a well-formed fingerprint.
    EXPECT_EQ(made.fingerprint, tool_fingerprint(file("c.crt")));
    const LanCertificate again = load_certificate(file("c.crt"), file("c.key"));
    EXPECT_TRUE(again.usable()) << again.problem;
    EXPECT_EQ(again.fingerprint, made.fingerprint);
    EXPECT_EQ(again.cert_pem, made.cert_pem);

    Cert cert = parse(made.cert_pem);
    ASSERT_TRUE(cert);
    // The key is borrowed from cert and must not be freed here.
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    ASSERT_TRUE(key);
    EXPECT_TRUE(EVP_PKEY_is_a(key, "EC"));
    char group[64] = {};
    std::size_t group_len = 0;
    // If the lookup fails, the zeroed buffer stays empty and the comparison below fails. OpenSSL's
    // name for the P-256 curve is prime256v1.
    EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &group_len);
    EXPECT_STREQ(group, "prime256v1");
    int days = 0, seconds = 0;
    // The span is split into whole days and leftover seconds. Its 730 days (2 * 365) are what the
    // start dates in the expiry and renewal cases further down are reckoned from.
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get())), 1);
    EXPECT_EQ(days, 730);

    // The names a tablet connects with are in the certificate, and no others.
    EXPECT_EQ(X509_check_host(cert.get(), "ward-pc", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(cert.get(), "192.0.2.10", 0), 1);
    EXPECT_EQ(X509_check_ip_asc(cert.get(), "10.1.2.3", 0), 1);
    // A mismatch gives 0 and an error a negative number, so expecting exactly 0 also shows that
    // the address was parsed and compared.
    EXPECT_EQ(X509_check_ip_asc(cert.get(), "192.0.2.11", 0), 0);
    EXPECT_EQ(X509_check_host(cert.get(), "other-pc", 0, 0, nullptr), 0);

    // Trusted as itself (what curl --cacert does), it verifies for a server at its address.
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    // The store takes its own reference, so cert still frees its own as usual.
    ASSERT_EQ(X509_STORE_add_cert(store.get(), cert.get()), 1);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    // No intermediates are passed: the certificate is both the one checked and its own trust
    // anchor. As ctx is declared after store, it is destroyed first, while the store it points to
    // still exists.
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), nullptr), 1);
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    // Without the purpose and the address, verification would cover the chain and dates but not
    // whether the certificate suits a server at this address.
    X509_VERIFY_PARAM_set1_ip_asc(X509_STORE_CTX_get0_param(ctx.get()), "192.0.2.10");
    EXPECT_EQ(X509_verify_cert(ctx.get()), 1)
        << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
}

TEST_F(LanCertificateTest, ReportsWhatKeepsACertificateFromBeingServed) {
    const std::time_t now = std::time(nullptr);
    // Made 3 * 365 = 1095 days ago with a life of 730, this one ran out 365 days ago.
    make_certificate(file("old.crt"), file("old.key"), names_, now - 3 * 365 * kDay);
    make_certificate(file("soon.crt"), file("soon.key"), names_, now + 10 * kDay);
    make_certificate(file("a.crt"), file("a.key"), names_, now);
    // Two sound pairs made alike, so that crossing a.crt with b.key fails for the mismatch alone.
    make_certificate(file("b.crt"), file("b.key"), names_, now);
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // loaded.
    std::ofstream(file("junk.crt")) << "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n";

    // The fingerprint depends on the certificate file alone: it is expected in each row whose
    // certificate parses, even when the key is missing, foreign or no key at all.
    struct Case {
        const char* cert;
        const char* key;
        const char* problem;
        bool fingerprint;  // still shown, so the administrator can tell which one it is
    } cases[] = {
        {"old.crt", "old.key", "expired on", true},
        {"soon.crt", "soon.key", "not valid before", true},
        {"a.crt", "b.key", "does not belong to the certificate", true},
        {"missing.crt", "a.key", "cannot be read", false},
        {"junk.crt", "a.key", "holds no certificate", false},
        {"a.crt", "missing.key", "cannot be read", true},
        {"a.crt", "a.crt", "holds no private key", true},
    };
    for (const Case& c : cases) {
        // Passing the same now that dated the files keeps the validity results independent of how
        // long the test takes.
        const LanCertificate got = load_certificate(file(c.cert), file(c.key), now);
        EXPECT_FALSE(got.usable()) << c.cert << " " << c.key;
        EXPECT_NE(got.problem.find(c.problem), std::string::npos) << c.cert << " " << c.key << ": " << got.problem;
        EXPECT_EQ(!got.fingerprint.empty(), c.fingerprint) << c.cert << " " << c.key;
    }
}

class WorkstationCertificateTest : public medivane::testing::TempStore {};

TEST_F(WorkstationCertificateTest, IsMadeOnceBesideTheDatabaseAndReplacedOnlyOnRequest) {
    const LanCertificate first = workstation_certificate(store());
    ASSERT_TRUE(first.usable()) << first.problem;
    EXPECT_TRUE(first.own);
    EXPECT_EQ(first.cert_path, own_certificate_path(path()));
    EXPECT_EQ(mode_of(own_key_path(path())), 0600u);

    // A later start serves the same certificate, so pinned tablets keep working.
    EXPECT_EQ(workstation_certificate(store()).fingerprint, first.fingerprint);

    const LanCertificate fresh = make_new_workstation_certificate(store());
    ASSERT_TRUE(fresh.usable()) << fresh.problem;
    EXPECT_NE(fresh.fingerprint, first.fingerprint);
    EXPECT_EQ(workstation_certificate(store()).fingerprint, fresh.fingerprint);
    EXPECT_EQ(mode_of(own_key_path(path())), 0600u);
    // No ".new" file may stay beside the key once the replacement is done.
    EXPECT_FALSE(std::filesystem::exists(own_key_path(path()) + ".new"));

    // A pair that lost its key is made again rather than reported for ever.
    std::filesystem::remove(own_key_path(path()));
    // Only the key was removed; the certificate still on disk is no use without it, so both are
    // replaced and the fingerprint changes.
    const LanCertificate remade = workstation_certificate(store());
    EXPECT_TRUE(remade.usable()) << remade.problem;
    EXPECT_NE(remade.fingerprint, fresh.fingerprint);
}

TEST_F(WorkstationCertificateTest, IsRenewedWhenExpiryIsNearOrAnAddressIsNewAndTheRenewalIsAudited) {
    const std::time_t now = std::time(nullptr);
    const CertificateNames host{"ward-pc", {"192.0.2.10", "10.1.2.3"}};
    // Newest first.
    const auto renewals = [&] { return store().get_audit_page({.action = "renew_certificate"}, 0, 100); };
    // With a life of 730 days, a start 699 days ago leaves 31 days and one 701 days ago leaves 29,
    // either side of the 30-day limit; 800 days ago is 70 days past the end. Addresses count in
    // one direction: one the certificate lacks forces a renewal, one the host no longer has does
    // not.
    struct Case {
        const char* what;
        std::time_t made_at;                 // the kept certificate's start
        std::vector<std::string> addresses;  // the host's addresses now
        const char* reason;                  // "" when it is kept
    } cases[] = {
        {"fresh, same addresses", now - kDay, {"192.0.2.10", "10.1.2.3"}, ""},
        {"an address went away", now - kDay, {"10.1.2.3"}, ""},
        {"31 days left", now - 699 * kDay, {"192.0.2.10"}, ""},
        {"29 days left", now - 701 * kDay, {"192.0.2.10"}, "expires within 30 days"},
        {"expired", now - 800 * kDay, {"192.0.2.10"}, "expired"},
        {"a new address", now - kDay, {"192.0.2.10", "198.51.100.7"}, "198.51.100.7 is new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Overwrites the pair the previous case left, so each case starts from a certificate of
        // known age and names.
        const LanCertificate kept = make_certificate(own_certificate_path(path()), own_key_path(path()), host, c.made_at);
        // Audit rows pile up over the cases in one store, so each case compares with the count
        // before its own call.
        const std::size_t audited = renewals().size();
        const LanCertificate got = workstation_certificate(store(), {"ward-pc", c.addresses}, now);
        ASSERT_TRUE(got.usable()) << got.problem;
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(got.fingerprint, kept.fingerprint);
            EXPECT_EQ(got.renewed, "");
            EXPECT_EQ(renewals().size(), audited);
            continue;
        }
        EXPECT_NE(got.fingerprint, kept.fingerprint);
        EXPECT_NE(got.renewed.find(c.reason), std::string::npos) << got.renewed;
        // The new one is what the next start serves, and it names today's addresses.
        EXPECT_EQ(load_certificate(own_certificate_path(path()), own_key_path(path())).fingerprint, got.fingerprint);
        // Asking again with the same addresses and time must not renew a second time. The audit
        // rows are read after this call, so the count of exactly one more covers it too.
        EXPECT_EQ(workstation_certificate(store(), {"ward-pc", c.addresses}, now).fingerprint, got.fingerprint);
        const auto rows = renewals();
        ASSERT_EQ(rows.size(), audited + 1);
        EXPECT_NE(rows.front().text("summary").find(got.fingerprint), std::string::npos) << rows.front().text("summary");
    }
}

TEST_F(WorkstationCertificateTest, ItsOwnKeyIsNarrowedToTheOwnerANamedOneIsOnlyReported) {
    const LanCertificate own = workstation_certificate(store());
    ASSERT_TRUE(own.usable()) << own.problem;
    // Widens the key behind the program's back; the next call has to narrow it again without
    // replacing the pair.
    ASSERT_EQ(::chmod(own_key_path(path()).c_str(), 0644), 0);
    const LanCertificate again = workstation_certificate(store());
    EXPECT_EQ(again.fingerprint, own.fingerprint);
    EXPECT_EQ(mode_of(own_key_path(path())), 0600u);
    EXPECT_EQ(again.key_warning, "");

    QTemporaryDir elsewhere;
    const std::string cert = elsewhere.filePath("site.crt").toStdString();
    const std::string key = elsewhere.filePath("site.key").toStdString();
    make_certificate(cert, key, {"ward-pc", {}}, std::time(nullptr));
    store().set_setting("lan_tls_cert", cert);
    store().set_setting("lan_tls_key", key);
    // The baseline: a key as make_certificate leaves it draws no warning, so the one below comes
    // from the chmod alone.
    EXPECT_EQ(workstation_certificate(store()).key_warning, "");
    ASSERT_EQ(::chmod(key.c_str(), 0640), 0);
    const LanCertificate named = workstation_certificate(store());
    EXPECT_TRUE(named.usable()) << named.problem;
    // The warning quotes the mode in octal, and the certificate stays usable in spite of it.
    EXPECT_NE(named.key_warning.find("0640"), std::string::npos) << named.key_warning;
    // The mode is as the test set it: a key named in the settings is not altered.
    EXPECT_EQ(mode_of(key), 0640u);
}

TEST_F(WorkstationCertificateTest, FilesNamedInTheSettingsAreServedAsTheyAre) {
    QTemporaryDir elsewhere;
    const std::string cert = elsewhere.filePath("site.crt").toStdString();
    const std::string key = elsewhere.filePath("site.key").toStdString();
    const LanCertificate site = make_certificate(cert, key, {"ward-pc", {}}, std::time(nullptr));

    store().set_setting("lan_tls_cert", cert);
    store().set_setting("lan_tls_key", key);
    const LanCertificate got = workstation_certificate(store());
    EXPECT_TRUE(got.usable()) << got.problem;
    EXPECT_FALSE(got.own);
    EXPECT_EQ(got.fingerprint, site.fingerprint);
    // Nothing of the workstation's own is made while the settings name files.
    EXPECT_FALSE(std::filesystem::exists(own_certificate_path(path())));

    // Named files that cannot be used are reported, never replaced by a certificate of our own.
    std::filesystem::remove(key);
    // The certificate setting still names a good file; the missing key alone makes the pair
    // unusable.
    EXPECT_NE(workstation_certificate(store()).problem.find("cannot be read"), std::string::npos);
    store().set_setting("lan_tls_key", "");
    // Half a pair in the settings is a problem of its own, not a reason to fall back on the
    // workstation's own files.
    const LanCertificate half = workstation_certificate(store());
    EXPECT_FALSE(half.usable());
    EXPECT_NE(half.problem.find("both"), std::string::npos) << half.problem;
    EXPECT_FALSE(std::filesystem::exists(own_certificate_path(path())));
}

}  // namespace
