#include "services/credential_cache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "db/database.h"

namespace medivane {

namespace {

// A hash no password derives to: as long as a real one, so the comparison
// after the derivation takes the same time too.
const std::string kNoHash(64, '0');

}  // namespace

CredentialCache::CredentialCache() {
    std::array<unsigned char, 16> salt{};
    if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1 ||
        RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw std::runtime_error("no secure random source for the credential cache key");
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char b : salt) {
        dummy_salt_ += kHex[b >> 4];
        dummy_salt_ += kHex[b & 15];
    }
}

CredentialCache::Mac CredentialCache::mac_of(const std::string& password) const {
    Mac mac{};
    unsigned int len = 0;
    HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
         reinterpret_cast<const unsigned char*>(password.data()), password.size(), mac.data(), &len);
    return mac;
}

bool CredentialCache::verify(const OptRow& account, const std::string& password) {
    if (!account) {
        verify_password(password, dummy_salt_, kNoHash);
        return false;
    }
    const std::string name = account->text("username");
    const std::string hash = account->text("password_hash");
    const std::string salt = account->text("salt");
    const Mac mac = mac_of(password);
    {
        std::lock_guard lock(lock_);
        auto it = entries_.find(name);
        if (it != entries_.end() && it->second.password_hash == hash && it->second.salt == salt &&
            CRYPTO_memcmp(it->second.mac.data(), mac.data(), mac.size()) == 0)
            return true;
    }
    // Derived outside every lock: other requests and the store go on meanwhile.
    if (!verify_password(password, salt, hash)) return false;
    {
        std::lock_guard lock(lock_);
        entries_[name] = Entry{hash, salt, mac};
    }
    return true;
}

}  // namespace medivane
