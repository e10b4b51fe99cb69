/*
 * Checks a password in two steps: its MAC is compared with the entry kept for the user name, and
 * on a miss verify_password runs the slow derivation and a success is stored for the next request.
 * key_ and dummy_salt_ are set in the constructor and afterwards read without a lock; lock_ guards
 * entries_ alone.
 */
#include "services/credential_cache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "core/text.h"
#include "db/database.h"

namespace medivane {

namespace {

// A hash no password derives to: as long as a real one, so the comparison
// after the derivation takes the same time too.
const std::string kNoHash(64, '0');

}  // namespace

CredentialCache::CredentialCache() {
    std::array<unsigned char, 16> salt{};
    // A failing random source throws, so no cache object exists without a random key and salt.
    if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1 ||
        RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw std::runtime_error("no secure random source for the credential cache key");
    dummy_salt_ = lower_hex(salt.data(), salt.size());
}

CredentialCache::Mac CredentialCache::mac_of(const std::string& password) const {
    Mac mac{};
    unsigned int len = 0;
    HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
         reinterpret_cast<const unsigned char*>(password.data()), password.size(), mac.data(), &len);
    return mac;
}

bool CredentialCache::remembered(const Row& account, const Mac& mac) const {
    std::lock_guard lock(lock_);
    auto it = entries_.find(account.text("username"));
    // A stale entry is not removed: it stops matching once the row's hash or salt differs.
    // CRYPTO_memcmp takes the same time wherever the two MACs first differ.
    return it != entries_.end() && it->second.password_hash == account.text("password_hash") &&
           it->second.salt == account.text("salt") && CRYPTO_memcmp(it->second.mac.data(), mac.data(), mac.size()) == 0;
}

bool CredentialCache::remembered(const Row& account, const std::string& password) const {
    return remembered(account, mac_of(password));
}

bool CredentialCache::verify(const OptRow& account, const std::string& password) {
    if (!account) {
        // The result is dropped, as the call is made for its cost alone.
        verify_password(password, dummy_salt_, kNoHash);
        return false;
    }
    const Mac mac = mac_of(password);
    if (remembered(*account, mac)) return true;
    // Derived outside every lock: other requests and the store go on meanwhile.
    const std::string hash = account->text("password_hash");
    const std::string salt = account->text("salt");
    if (!verify_password(password, salt, hash)) return false;
    {
        std::lock_guard lock(lock_);
        // Replaces an earlier entry, so a user name holds one at most. Two requests that miss
        // together both derive, and the later store stands.
        entries_[account->text("username")] = Entry{hash, salt, mac};
    }
    return true;
}

}  // namespace medivane
