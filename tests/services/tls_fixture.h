#pragma once
// Self-signed certificates for tests of the HTTPS listener: ECDSA P-256 for
// 127.0.0.1, made with OpenSSL, and written out for clients to trust.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <string>

#include <QTemporaryDir>

namespace medivane::testing {

class TestCertificate {
public:
    // Valid from a day ago for `days` days; days < 0 makes one that expired
    // -days days ago.
    explicit TestCertificate(int days = 30) {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        if (key && cert && dir_.isValid()) {
            X509_set_version(cert, 2);
            ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
            const long day = 24 * 60 * 60;
            X509_gmtime_adj(X509_getm_notBefore(cert), days > 0 ? -day : (days - 1) * day);
            X509_gmtime_adj(X509_getm_notAfter(cert), days * day);
            X509_set_pubkey(cert, key);
            X509_NAME* name = X509_get_subject_name(cert);
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                       -1, -1, 0);
            X509_set_issuer_name(cert, name);
            X509V3_CTX ctx;
            X509V3_set_ctx_nodb(&ctx);
            X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
            if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
                X509_add_ext(cert, san, -1);
                X509_EXTENSION_free(san);
            }
            if (X509_sign(cert, key, EVP_sha256()) > 0) {
                cert_pem_ = pem([&](BIO* b) { return PEM_write_bio_X509(b, cert); });
                key_pem_ = pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
                spki_ = spki_sha256(key);
                std::ofstream(cert_path()) << cert_pem_;
            }
        }
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    bool ok() const { return !cert_pem_.empty() && !key_pem_.empty(); }
    const std::string& cert_pem() const { return cert_pem_; }
    const std::string& key_pem() const { return key_pem_; }
    // The certificate as a file, for a client to trust.
    std::string cert_path() const { return dir_.filePath("cert.pem").toStdString(); }
    // The base64 SHA-256 of the public key, as browsers pin it.
    const std::string& spki_sha256() const { return spki_; }

private:
    template <class Write>
    static std::string pem(Write write) {
        BIO* bio = BIO_new(BIO_s_mem());
        std::string text;
        if (bio && write(bio) == 1) {
            char* data = nullptr;
            const long n = BIO_get_mem_data(bio, &data);
            text.assign(data, static_cast<std::size_t>(n));
        }
        BIO_free(bio);
        return text;
    }

    static std::string spki_sha256(EVP_PKEY* key) {
        unsigned char* der = nullptr;
        const int n = i2d_PUBKEY(key, &der);
        if (n <= 0) return "";
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(der, static_cast<std::size_t>(n), digest);
        OPENSSL_free(der);
        unsigned char text[64];
        const int length = EVP_EncodeBlock(text, digest, sizeof digest);
        return std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(length));
    }

    QTemporaryDir dir_;
    std::string cert_pem_, key_pem_, spki_;
};

}  // namespace medivane::testing
