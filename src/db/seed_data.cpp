/*
 * Derives salted password hashes with PBKDF2-HMAC-SHA256, checks a typed password against a stored
 * hash and inserts the first administrator's row. Hashing and checking both go through one
 * derivation function, which holds one of a limited number of shared slots while it computes, so a
 * caller may block there until another thread finishes. Hash and salt travel as hex text and must
 * be stored together, because a check repeats the derivation with the same salt text.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/text.h"
#include "db/connection.h"

namespace medivane {

namespace {

// A stored row carries neither the iteration count nor the key length, so changing either makes
// verify_password reject the hashes stored before.
constexpr int kIterations = 100000;
constexpr int kKeyLength = 32;
constexpr int kSaltBytes = 16;

// At most one derivation per core: more at once only makes each slower, and
// a flood of wrong passwords would starve everything else on the machine.
class DerivationSlots {
public:
    // hardware_concurrency may return 0 when the count is unknown; the minimum of 1 keeps acquire
    // from waiting forever.
    DerivationSlots() : free_(std::max(1u, std::thread::hardware_concurrency())) {}
    void acquire() {
        std::unique_lock lock(m_);
        freed_.wait(lock, [this] { return free_ > 0; });
        --free_;
        peak_ = std::max(peak_, ++running_);
    }
    void release() {
        {
            std::lock_guard lock(m_);
            ++free_;
            --running_;
        }
        freed_.notify_one();
    }
    std::size_t peak() {
        std::lock_guard lock(m_);
        return peak_;
    }

private:
    std::mutex m_;
    std::condition_variable freed_;
    std::size_t free_;
    std::size_t running_ = 0;
    std::size_t peak_ = 0;
};

DerivationSlots& slots() {
    static DerivationSlots s;
    return s;
}

std::string derive(const std::string& password, const std::string& salt) {
    // Tied to the scope so that the slot also goes back when the derivation throws; a slot lost
    // here would lower the limit until the program ends.
    struct Slot {
        Slot() { slots().acquire(); }
        ~Slot() { slots().release(); }
    } slot;
    unsigned char key[kKeyLength];
    // The salt input is the salt's hex text itself, not the bytes it spells.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          kIterations, EVP_sha256(), kKeyLength, key) != 1)
        throw std::runtime_error("password key derivation failed");
    return lower_hex(key, kKeyLength);
}

}  // namespace

std::pair<std::string, std::string> hash_seed_password(const std::string& password, const std::string& salt) {
    std::string s = salt;
    // An empty salt asks for a new random one: 16 bytes become 32 hex characters. The salt used is
    // returned beside the hash, since the caller cannot know it otherwise.
    if (s.empty()) {
        unsigned char bytes[kSaltBytes];
        if (RAND_bytes(bytes, kSaltBytes) != 1) throw std::runtime_error("secure random source failed");
        s = lower_hex(bytes, kSaltBytes);
    }
    return {derive(password, s), s};
}

std::size_t key_derivations_at_once_peak() { return slots().peak(); }

bool verify_password(const std::string& password, const std::string& salt, const std::string& password_hash) {
    std::string h = derive(password, salt);
    // The sizes are compared first because CRYPTO_memcmp reads h.size() bytes from both sides; its
    // running time does not depend on where they differ.
    return h.size() == password_hash.size() && CRYPTO_memcmp(h.data(), password_hash.data(), h.size()) == 0;
}

void Database::insert_first_run_admin(Connection& c, const std::string& password) {
    auto [hash, salt] = hash_seed_password(password);
    c.exec("INSERT INTO users (id, username, password_hash, salt, full_name, role, department, is_active, "
           "created_at, last_login) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, NULL)",
           "usr-adm", "admin", hash, salt, "Hospital Administrator", "ADMIN", "Administration",
           "2026-09-17 08:00:00");
}

}  // namespace medivane
