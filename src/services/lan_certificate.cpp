/*
 * Makes, loads and renews the certificate and key with which the workstation serves HTTPS on the
 * LAN. workstation_certificate picks between a pair named in the settings, which is only loaded,
 * and the workstation's own pair beside the database, which is created when a file is missing and
 * replaced when it nears expiry or lacks a current address. Making a pair runs from
 * new_self_signed through temporary files and renames, then back through load_certificate, so a
 * new pair passes the same checks as an old one. Helpers report OpenSSL and file failures by
 * throwing; made_or_problem turns these into the problem text of a LanCertificate.
 */
#include "services/lan_certificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "core/audit_chain.h"
#include "core/paths.h"
#include "db/database.h"
#include "services/network.h"

namespace medivane {

namespace {

// The free function is a template argument, not a stored pointer, so the deleter has no state and
// each smart pointer below stays the size of a plain one.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Freer<GENERAL_NAMES, GENERAL_NAMES_free>>;

// Takes the earliest entry of this thread's OpenSSL error queue, usually the root cause, and drops
// the rest so that a later failure does not report a stale one.
std::string openssl_error() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// On failure the message uses up the OpenSSL error queue, so call this straight after the call it
// judges, before another OpenSSL call can change the queue.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + openssl_error());
}

// The pointer from BIO_get_mem_data belongs to the BIO, so the text is copied out before the BIO
// is freed.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// An empty file gives an empty string, not nullopt, so load_certificate reports it as holding no
// PEM rather than as unreadable.
std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

std::string time_text(const ASN1_TIME* t) {
    std::tm tm{};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return "";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
    return text;
}

// The bytes 0x0A 0xFF become "0A:FF"; a SHA-256 digest of 32 bytes gives 95 characters.
std::string colon_hex(const unsigned char* bytes, unsigned int size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        if (i) out += ':';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xf];
    }
    return out;
}

void add_extension(X509* cert, X509V3_CTX& ctx, int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "certificate extension");
    // X509_add_ext stores a copy, so ours is freed whether or not the call succeeded, and only
    // then is the result checked. Position -1 appends.
    const int added = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    check(added == 1, "certificate extension");
}

// The names built one by one, so that no host name can inject another entry.
void add_subject_alt_names(X509* cert, const CertificateNames& names) {
    NamesPtr list(sk_GENERAL_NAME_new_null());
    check(list != nullptr, "subject alternative names");
    // The list owns a name once it is pushed. A failed push leaves it with us, so it is freed here
    // before check throws.
    const auto push = [&](GENERAL_NAME* name) {
        if (sk_GENERAL_NAME_push(list.get(), name) <= 0) {
            GENERAL_NAME_free(name);
            check(false, "subject alternative names");
        }
    };
    if (!names.host_name.empty()) {
        ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
        check(dns && ASN1_STRING_set(dns, names.host_name.data(), static_cast<int>(names.host_name.size())) == 1,
              "host name");
        GENERAL_NAME* name = GENERAL_NAME_new();
        check(name != nullptr, "host name");
        // set0 hands the string over to the name, which is why nothing here frees it afterwards.
        // The address below is handed over in the same way.
        GENERAL_NAME_set0_value(name, GEN_DNS, dns);
        push(name);
    }
    for (const std::string& address : names.addresses) {
        ASN1_OCTET_STRING* ip = a2i_IPADDRESS(address.c_str());
        if (!ip) {  // not an address: leave it out rather than fail the certificate
            ERR_clear_error();
            continue;
        }
        GENERAL_NAME* name = GENERAL_NAME_new();
        check(name != nullptr, "address");
        GENERAL_NAME_set0_value(name, GEN_IPADD, ip);
        push(name);
    }
    // With no names the extension is left out altogether, because X.509 requires at least one
    // entry when it is present.
    if (sk_GENERAL_NAME_num(list.get()) == 0) return;
    check(X509_add1_ext_i2d(cert, NID_subject_alt_name, list.get(), 0, X509V3_ADD_DEFAULT) == 1,
          "subject alternative names");
}

struct Pem {
    std::string cert;
    std::string key;
};

// Builds the pair in memory and touches no file. The order matters: the public key goes in before
// the key identifier is derived from it, and the signature comes last because it covers everything
// set before it.
Pem new_self_signed(const CertificateNames& names, std::time_t not_before, int days) {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");

    X509Ptr cert(X509_new());
    check(cert != nullptr, "certificate");
    check(X509_set_version(cert.get(), X509_VERSION_3) == 1, "certificate version");
    // A random positive 127-bit serial, so two certificates of one host never share one.
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
    // Clears the top bit, so a first byte of 0xC3 becomes 0x43 and the encoded number needs no
    // extra leading zero byte.
    serial[0] &= 0x7f;
    std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>> bn(BN_bin2bn(serial, sizeof serial, nullptr));
    check(bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())) != nullptr, "serial number");
    std::time_t start = not_before;
    check(X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, 0, &start) != nullptr, "validity");
    // Both ends are counted from the same start, so the lifetime is exactly the given number of
    // days.
    check(X509_time_adj_ex(X509_getm_notAfter(cert.get()), days, 0, &start) != nullptr, "validity");

    X509_NAME* subject = X509_get_subject_name(cert.get());
    const std::string common = names.host_name.empty() ? std::string("Medivane workstation") : names.host_name;
    check(X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>("Medivane workstation"), -1, -1, 0) == 1,
          "subject");
    check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(common.c_str()), -1, -1, 0) == 1,
          "subject");
    // Copies the subject as it is now, so both entries must already be in it; issuer and subject
    // must match for the certificate to be self-signed.
    check(X509_set_issuer_name(cert.get(), subject) == 1, "issuer");
    check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate stands as both issuer and subject. The "hash" value below needs the subject
    // here to find the public key it digests.
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    // A server certificate that clients trust as itself (pinned or given to
    // curl --cacert), never one that may sign others. No key usage list: one
    // without certificate signing would stop verifiers treating it as
    // self-signed, and so as its own trust anchor.
    add_extension(cert.get(), ctx, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), ctx, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), ctx, NID_subject_key_identifier, "hash");
    add_subject_alt_names(cert.get(), names);
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

    BioPtr cert_bio(BIO_new(BIO_s_mem()));
    BioPtr key_bio(BIO_new(BIO_s_mem()));
    check(cert_bio && key_bio, "memory");
    check(PEM_write_bio_X509(cert_bio.get(), cert.get()) == 1, "certificate text");
    // No cipher is given, so the key text is unencrypted and can be loaded without a passphrase.
    // Its protection is the file mode set in write_beside.
    check(PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "key text");
    return {bio_text(cert_bio.get()), bio_text(key_bio.get())};
}

// Writes a file's new content beside it under ".new"; the caller renames it
// into place. The key's file is created owner-only before a byte is written.
void write_beside(const std::string& path, const std::string& content, bool secret) {
    const std::string temp = path + ".new";
    ::unlink(temp.c_str());  // a leftover of an interrupted run
    int fd = -1;
    if (secret) {
        fd = create_private_file(temp);
    } else {
        // O_EXCL makes the open fail if something has appeared under this name since the unlink,
        // rather than write into it or through a link.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }
    if (fd < 0) throw std::runtime_error(temp + ": " + std::strerror(errno));
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from what is done. An interrupted
    // call wrote nothing and is simply repeated.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // close and unlink can overwrite errno, so the cause is saved first.
            const int why = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw std::runtime_error(temp + ": " + std::strerror(why));
        }
        done += static_cast<std::size_t>(n);
    }
    // The content must reach the disk before the caller renames the file; otherwise a power cut
    // could leave the final name on an empty or partial file.
    const bool synced = ::fsync(fd) == 0;
    const int why = errno;
    ::close(fd);
    if (!synced) {
        ::unlink(temp.c_str());
        throw std::runtime_error(temp + ": " + std::strerror(why));
    }
}

// The temporary file is in the same directory, so rename swaps it in as one step: a reader opens
// either the old file or the new one, not a mixture. Call it only after write_beside for the same
// path.
void move_into_place(const std::string& path) {
    const std::string temp = path + ".new";
    if (::rename(temp.c_str(), path.c_str()) != 0)
        throw std::runtime_error(path + ": " + std::strerror(errno));
}

// Uses the overload that does not throw, so a path that cannot be examined counts as missing.
bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The permission bits of a file, or nothing when it cannot be looked at.
std::optional<mode_t> mode_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // Drops the file type bits: 0100640 becomes 0640.
    return st.st_mode & 07777;
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

// "" when the key file is owner-only; otherwise what to tell the administrator.
std::string wide_key_warning(const std::string& key_path) {
    const std::optional<mode_t> mode = mode_of(key_path);
    // 077 covers the group and other bits: 0640 leaves 040 and warns, 0600 leaves nothing. A file
    // that cannot be examined gives no warning here; load_certificate reports a key it cannot
    // read.
    if (!mode || (*mode & 077) == 0) return "";
    return "The key file " + key_path + " can be read by other accounts (mode " + octal(*mode) +
           "). Make it readable by its owner only (chmod 600).";
}

// Why a servable certificate of our own should be replaced now; "" when it need not be.
std::string renewal_reason(const std::string& cert_pem, const CertificateNames& host, std::time_t now) {
    BioPtr bio(BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size())));
    X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert) return "";
    // The limit is now plus the margin. If the margin were 30 days, a certificate with 29 days
    // left would be renewed and one with 31 would not.
    std::time_t soon = now + static_cast<std::time_t>(kRenewDaysBeforeExpiry) * 24 * 60 * 60;
    if (X509_cmp_time(X509_get0_notAfter(cert.get()), &soon) < 0)
        return "it expires within " + std::to_string(kRenewDaysBeforeExpiry) + " days";
    NamesPtr named(static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr)));
    // Only an address the certificate does not name calls for a new one: one
    // that went away (a cable out at start) leaves the certificate valid for
    // the rest, and a new one every time would break every pinned tablet.
    for (const std::string& address : host.addresses) {
        std::unique_ptr<ASN1_OCTET_STRING, Freer<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>> ip(
            a2i_IPADDRESS(address.c_str()));
        // add_subject_alt_names leaves out such text too, so treating it as new would ask for
        // another certificate on every call.
        if (!ip) {
            ERR_clear_error();
            continue;
        }
        bool found = false;
        // A certificate without the extension gives a null list; the loop is then skipped and the
        // first address that parses counts as new.
        for (int i = 0; named && i < sk_GENERAL_NAME_num(named.get()) && !found; ++i) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(named.get(), i);
            // The type is tested first because d is a union, and iPAddress is its valid member
            // only for GEN_IPADD. Comparing bytes makes two spellings of one IPv6 address equal.
            found = name->type == GEN_IPADD && ASN1_STRING_cmp(name->d.iPAddress, ip.get()) == 0;
        }
        if (!found) return "the LAN address " + address + " is new";
    }
    return "";
}

// Turns an exception into a result with a problem, so own_certificate can fall back on the
// certificate it already has.
LanCertificate made_or_problem(const std::string& cert_path, const std::string& key_path,
                               const CertificateNames& host, std::time_t now) {
    try {
        return make_certificate(cert_path, key_path, host, now);
    } catch (const std::exception& e) {
        LanCertificate failed;
        failed.cert_path = cert_path;
        failed.key_path = key_path;
        failed.problem = std::string("A certificate could not be made: ") + e.what();
        return failed;
    }
}

// A fresh request or a missing file leads straight to a new pair. Otherwise the existing pair is
// loaded and replaced only when there is a reason, and only this renewal is written to the audit
// log here.
LanCertificate own_certificate(Database& db, bool fresh, const CertificateNames& host, std::time_t now) {
    const std::string cert_path = own_certificate_path(db.path());
    const std::string key_path = own_key_path(db.path());
    LanCertificate made;
    // A pair that lost one of its files cannot be served anyway: make a new one.
    if (fresh || !exists(cert_path) || !exists(key_path)) {
        made = made_or_problem(cert_path, key_path, host, now);
    } else {
        // The key is ours: one found readable by others (restored from a
        // backup, copied with another umask) is narrowed before it is used.
        std::string narrowing = wide_key_warning(key_path);
        // The warning is dropped only when chmod succeeds; otherwise it goes out with the result.
        if (!narrowing.empty() && ::chmod(key_path.c_str(), 0600) == 0) narrowing.clear();
        made = load_certificate(cert_path, key_path, now);
        std::string why = made.usable() ? renewal_reason(made.cert_pem, host, now) : "";
        // Expiry is known only from the wording of load_certificate's message, so the word
        // "expired" must stay in it or expired certificates would no longer be replaced. A
        // mismatched key gives no reason here, and its problem is passed on.
        if (why.empty() && made.problem.find("expired") != std::string::npos) why = "it has expired";
        if (!why.empty()) {
            LanCertificate renewed = made_or_problem(cert_path, key_path, host, now);
            // If renewal fails, the loaded certificate is returned as it was, since one that is
            // merely near expiry can still be served.
            if (renewed.usable()) {
                renewed.renewed = why;
                AuditRecord r;
                r.door = "desk";
                r.action = "renew_certificate";
                r.entity = "settings";
                r.summary = "LAN certificate renewed because " + why + ", SHA-256 " + renewed.fingerprint;
                db.record_audit(std::move(r));
                made = std::move(renewed);
            }
        }
        made.key_warning = narrowing;
    }
    made.own = true;
    return made;
}

}  // namespace

CertificateNames this_host_names() {
    CertificateNames names;
    char host[256] = {};
    // The zeroed last byte is kept out of the call, so a cut-off name still ends in a null. On
    // failure the name stays empty, and the certificate gets the fallback common name and no DNS
    // entry.
    if (::gethostname(host, sizeof host - 1) == 0) names.host_name = host;
    names.addresses = get_lan_addresses();
    return names;
}

// Both new files are complete on disk before either rename, so a failure while generating or
// writing leaves the old pair in place. Throws on such failures; problems found on reading back
// are returned in the result.
LanCertificate make_certificate(const std::string& cert_path, const std::string& key_path,
                                const CertificateNames& names, std::time_t not_before, int days) {
    const Pem pem = new_self_signed(names, not_before, days);
    write_beside(key_path, pem.key, true);
    write_beside(cert_path, pem.cert, false);
    // Key first: a pair interrupted between the two renames reads as mismatched, never as a wrong key served.
    move_into_place(key_path);
    move_into_place(cert_path);
    // Checks what is really on disk, taking the start of validity as the current time, so a start
    // date in the future does not count as a problem here.
    return load_certificate(cert_path, key_path, not_before);
}

// Checks in steps and returns at the first problem. The PEM texts are filled in only after every
// check has passed, while the fingerprint and expiry date are set early so that a rejected pair
// can still be described.
LanCertificate load_certificate(const std::string& cert_path, const std::string& key_path, std::time_t now) {
    LanCertificate c;
    c.cert_path = cert_path;
    c.key_path = key_path;
    const std::optional<std::string> cert_text = read_text(cert_path);
    if (!cert_text) {
        c.problem = "The certificate file " + cert_path + " cannot be read.";
        return c;
    }
    BioPtr cert_bio(BIO_new_mem_buf(cert_text->data(), static_cast<int>(cert_text->size())));
    // Reads only the first certificate in the file, and the checks below apply to that one. The
    // whole text is handed on at the end, so any further certificates stay in it.
    X509Ptr cert(cert_bio ? PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert) {
        ERR_clear_error();
        c.problem = "The file " + cert_path + " holds no certificate in PEM form.";
        return c;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The digest covers the encoded certificate, not the PEM text, so line breaks or extra text in
    // the file do not change the fingerprint.
    if (X509_digest(cert.get(), EVP_sha256(), digest, &size) == 1) c.fingerprint = colon_hex(digest, size);
    c.not_after = time_text(X509_get0_notAfter(cert.get()));

    const std::optional<std::string> key_text = read_text(key_path);
    if (!key_text) {
        c.problem = "The key file " + key_path + " cannot be read.";
        return c;
    }
    BioPtr key_bio(BIO_new_mem_buf(key_text->data(), static_cast<int>(key_text->size())));
    KeyPtr key(key_bio ? PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) {
        ERR_clear_error();
        c.problem = "The file " + key_path + " holds no private key in PEM form (or it is protected by a passphrase).";
        return c;
    }
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        c.problem = "The key in " + key_path + " does not belong to the certificate in " + cert_path + ".";
        return c;
    }
    std::time_t at = now;
    // X509_cmp_time gives -1 for an equal time as well, so a certificate is valid from the very
    // second it starts, and counts as expired in the very second it ends.
    if (X509_cmp_time(X509_get0_notBefore(cert.get()), &at) > 0) {
        c.problem = "The certificate is not valid before " + time_text(X509_get0_notBefore(cert.get())) + ".";
        return c;
    }
    if (X509_cmp_time(X509_get0_notAfter(cert.get()), &at) < 0) {
        c.problem = "The certificate expired on " + c.not_after + ".";
        return c;
    }
    c.cert_pem = *cert_text;
    c.key_pem = *key_text;
    return c;
}

// The file sits in the database's directory: "/data/a.db" gives "/data/medivane-lan.crt". A bare
// file name has no parent, so the result is relative to the working directory.
std::string own_certificate_path(const std::string& db_path) {
    return (std::filesystem::path(db_path).parent_path() / "medivane-lan.crt").string();
}

std::string own_key_path(const std::string& db_path) {
    return (std::filesystem::path(db_path).parent_path() / "medivane-lan.key").string();
}

// Two empty settings choose the workstation's own pair, and one alone is reported as a problem
// rather than guessed at. A pair named by the administrator is not renewed and its key's mode is
// not changed; a wide mode only gives a warning.
LanCertificate workstation_certificate(Database& db, const CertificateNames& host, std::time_t now) {
    const std::string cert_path = db.get_setting("lan_tls_cert", "");
    const std::string key_path = db.get_setting("lan_tls_key", "");
    if (cert_path.empty() && key_path.empty()) return own_certificate(db, false, host, now);
    if (cert_path.empty() || key_path.empty()) {
        LanCertificate c;
        c.cert_path = cert_path;
        c.key_path = key_path;
        c.problem = "Set both lan_tls_cert and lan_tls_key, or neither to use the workstation's own certificate.";
        return c;
    }
    LanCertificate named = load_certificate(cert_path, key_path, now);
    named.key_warning = wide_key_warning(key_path);
    return named;
}

// Replaces the workstation's own pair even when it is still valid, so clients that pinned the old
// certificate must be given the new one. It does not look at the lan_tls_cert and lan_tls_key
// settings.
LanCertificate make_new_workstation_certificate(Database& db) {
    return own_certificate(db, true, this_host_names(), std::time(nullptr));
}

}  // namespace medivane
