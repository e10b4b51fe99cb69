#include "services/credential_cache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "core/text.h"
#include "db/database.h"

namespace medivane {

CredentialCache::CredentialCache() {
    if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1)
        throw std::runtime_error("no secure random source for the credential cache key");
}

CredentialCache::Mac CredentialCache::mac_of(const std::string& password) const {
    Mac mac{};
    unsigned int len = 0;
    HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
         reinterpret_cast<const unsigned char*>(password.data()), password.size(), mac.data(), &len);
    return mac;
}

std::pair<OptRow, std::string> CredentialCache::verify(const AccountReader& active_account,
                                                       const std::string& username, const std::string& password) {
    const std::string name = trim(username);
    OptRow account = active_account(name);
    if (!account) {
        std::lock_guard lock(lock_);
        entries_.erase(name);
        return {std::nullopt, "Invalid username or account deactivated."};
    }
    const std::string hash = account->text("password_hash");
    const std::string salt = account->text("salt");
    const Mac mac = mac_of(password);
    {
        std::lock_guard lock(lock_);
        auto it = entries_.find(name);
        if (it != entries_.end() && it->second.password_hash == hash && it->second.salt == salt &&
            CRYPTO_memcmp(it->second.mac.data(), mac.data(), mac.size()) == 0)
            return {std::move(account), "Success"};
    }
    // Derived outside every lock: other requests and the store go on meanwhile.
    if (!verify_password(password, salt, hash)) return {std::nullopt, "Incorrect password."};
    {
        std::lock_guard lock(lock_);
        entries_[name] = Entry{hash, salt, mac};
    }
    return {std::move(account), "Success"};
}

}  // namespace medivane
