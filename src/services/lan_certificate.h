#pragma once
// The certificate the LAN server's HTTPS listener serves. Either the files an
// administrator named in the settings lan_tls_cert and lan_tls_key, or a
// self-signed one the workstation makes on its first start and keeps beside
// the database (key readable by its owner only), reused on later starts.
#include <ctime>
#include <string>
#include <vector>

namespace medivane {

class Database;

struct LanCertificate {
    std::string cert_path;
    std::string key_path;
    bool own = false;         // made by the workstation, not named in the settings
    std::string cert_pem;     // "" when the files could not be read
    std::string key_pem;
    std::string fingerprint;  // SHA-256 of the DER form, "AB:CD:..."; "" when unreadable
    std::string not_after;    // "YYYY-MM-DD HH:MM UTC"
    std::string problem;      // why it cannot be served; "" when it can
    // Set when the key file can be read by other accounts and was left so
    // (an administrator's file is theirs to change); "" otherwise.
    std::string key_warning;
    // Why the workstation's own certificate was just replaced; "" when it was not.
    std::string renewed;

    bool usable() const { return problem.empty() && !cert_pem.empty() && !key_pem.empty(); }
};

// What a new certificate names: its host name and the addresses it answers on.
struct CertificateNames {
    std::string host_name;
    std::vector<std::string> addresses;  // IPv4 or IPv6 in text form
};

// This machine's host name and its LAN addresses.
CertificateNames this_host_names();

// Makes a self-signed ECDSA P-256 certificate valid for `days` from not_before,
// with the names as subject alternative names, and writes it to cert_path and
// key_path (the key created with mode 0600). Existing files are replaced only
// once both new ones are complete. Gives what load_certificate would read back.
LanCertificate make_certificate(const std::string& cert_path, const std::string& key_path,
                                const CertificateNames& names, std::time_t not_before, int days = 730);

// Reads a certificate and its key and says what is wrong with them at `now`:
// unreadable, not yet valid, expired, or a key that does not belong to it.
LanCertificate load_certificate(const std::string& cert_path, const std::string& key_path,
                                std::time_t now = std::time(nullptr));

// Where the workstation keeps its own certificate: beside the database.
std::string own_certificate_path(const std::string& db_path);
std::string own_key_path(const std::string& db_path);

// A certificate of its own is replaced this long before it expires.
inline constexpr int kRenewDaysBeforeExpiry = 30;

// The certificate to serve: the files named in the settings when both are
// set, otherwise the workstation's own, made now when it has none yet. Its
// own key is narrowed to owner-only if it is found wider, and its own
// certificate is renewed (and the renewal audited) when it expires within
// kRenewDaysBeforeExpiry days or does not name one of the host's current
// LAN addresses.
LanCertificate workstation_certificate(Database& db, const CertificateNames& host = this_host_names(),
                                       std::time_t now = std::time(nullptr));

// Replaces the workstation's own certificate with a new one.
LanCertificate make_new_workstation_certificate(Database& db);

}  // namespace medivane
