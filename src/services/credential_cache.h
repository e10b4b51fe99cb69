#pragma once
// Checks HTTP Basic credentials as the sign-in does, without paying the
// ~36 ms key derivation on every request.
//
// A verified password is remembered per user name as an HMAC-SHA256 under a
// random key made for this cache (never the password itself), together with
// the account's password_hash and salt as they were when it was verified. The
// account row is read on every check, so a reset password or a deactivated
// account takes effect on the very next request. Failures are not remembered.
//
// A name without an active account costs the same derivation as a wrong
// password, against a hash made for this cache, so the time of a refusal does
// not tell whether the name exists.
#include <array>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/row.h"

namespace medivane {

class CredentialCache {
public:
    CredentialCache();
    CredentialCache(const CredentialCache&) = delete;
    CredentialCache& operator=(const CredentialCache&) = delete;

    // Whether the password is the account's; account is the active account
    // read for the user name, nothing when there is none (always false then).
    // Records no sign-in time.
    bool verify(const OptRow& account, const std::string& password);
    // Whether the password is the one last verified for the account, as it
    // stands: no key derivation, so a refusal here says nothing and the caller
    // goes on to verify.
    bool remembered(const Row& account, const std::string& password) const;

private:
    using Mac = std::array<unsigned char, 32>;
    struct Entry {
        std::string password_hash;
        std::string salt;
        Mac mac;
    };
    Mac mac_of(const std::string& password) const;
    bool remembered(const Row& account, const Mac& mac) const;

    std::array<unsigned char, 32> key_;
    std::string dummy_salt_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace medivane
