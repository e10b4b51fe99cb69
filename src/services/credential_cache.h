#pragma once
// Checks HTTP Basic credentials as the sign-in does, without paying the
// ~36 ms key derivation on every request.
//
// A verified password is remembered per user name as an HMAC-SHA256 under a
// random key made for this cache (never the password itself), together with
// the account's password_hash and salt as they were when it was verified. The
// account row is read on every check, so a reset password or a deactivated
// account takes effect on the very next request. Failures are not remembered.
#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/row.h"

namespace medivane {

class CredentialCache {
public:
    CredentialCache();
    CredentialCache(const CredentialCache&) = delete;
    CredentialCache& operator=(const CredentialCache&) = delete;

    // Reads the active account with this exact user name (get_active_account).
    using AccountReader = std::function<OptRow(const std::string& username)>;

    // (the active account row, "Success") or (nothing, the sign-in's refusal
    // message). Records no sign-in time.
    std::pair<OptRow, std::string> verify(const AccountReader& active_account, const std::string& username,
                                          const std::string& password);

private:
    using Mac = std::array<unsigned char, 32>;
    struct Entry {
        std::string password_hash;
        std::string salt;
        Mac mac;
    };
    Mac mac_of(const std::string& password) const;

    std::array<unsigned char, 32> key_;
    std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace medivane
