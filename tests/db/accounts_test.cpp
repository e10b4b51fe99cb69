#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "support/temp_store.h"

using namespace medivane;
using medivane::testing::kAdminPassword;
using medivane::testing::TempStore;

class AccountsTest : public TempStore {
protected:
    Json nurse(const std::string& username, const std::string& password = "pw-1") {
        return {{"username", username}, {"full_name", " Nina Nurse "}, {"role", "NURSE"},
                {"department", "Ward A"}, {"password", password}};
    }
};

TEST(PasswordHash, MatchesStandardPbkdf2) {
    // hashlib.pbkdf2_hmac('sha256', b'pw', b'00112233445566778899aabbccddeeff', 100000, 32).hex()
    auto [hash, salt] = hash_seed_password("pw", "00112233445566778899aabbccddeeff");
    EXPECT_EQ(salt, "00112233445566778899aabbccddeeff");
    EXPECT_EQ(hash, "56e1de9d5d9cfc86bac6a70f979627d40ad270b955068707a97552d6447e60ef");
    auto [h1, s1] = hash_seed_password("same");
    auto [h2, s2] = hash_seed_password("same");
    EXPECT_EQ(s1.size(), 32u);
    EXPECT_NE(s1, s2);
    EXPECT_NE(h1, h2);
    EXPECT_TRUE(verify_password("same", s1, h1));
}

TEST_F(AccountsTest, SignInChecksNameExactlyAfterTrimming) {
    struct Case { const char* user; const char* pw; const char* message; } cases[] = {
        {" admin ", kAdminPassword, "Success"},
        {"Admin", kAdminPassword, "Invalid username or account deactivated."},
        {"nobody", kAdminPassword, "Invalid username or account deactivated."},
        {"admin", "wrong", "Incorrect password."},
        {"admin", "Admin-Pass-1 ", "Incorrect password."},
    };
    for (const auto& c : cases) {
        auto [user, message] = store().authenticate_user(c.user, c.pw);
        EXPECT_EQ(message, c.message) << c.user;
        EXPECT_EQ(user.has_value(), std::string(c.message) == "Success") << c.user;
    }
}

TEST_F(AccountsTest, RepeatedFailuresLockTheNameWithoutCheckingThePassword) {
    clock::FixedClock fixed(medivane::testing::kFixedMs);
    store().create_user(nurse("nina"));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(store().authenticate_user("nina", "wrong").second, "Incorrect password.");
    // Locked: even the right password is refused, without a key derivation.
    auto [locked, message] = store().authenticate_user(" nina ", "pw-1");
    EXPECT_FALSE(locked);
    EXPECT_EQ(message, "Too many failed attempts. Try again in 5 s.");
    // From elsewhere the name is not locked.
    EXPECT_TRUE(store().authenticate_user("nina", "pw-1", "10.0.0.9").first);
    fixed.advance(5000);
    EXPECT_TRUE(store().authenticate_user("nina", "pw-1").first);
    // The success cleared the count: one more failure does not lock.
    store().authenticate_user("nina", "wrong");
    EXPECT_TRUE(store().authenticate_user("nina", "pw-1").first);
}

TEST(PasswordHash, DerivesAtMostOneKeyPerCoreAtATime) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    auto [hash, salt] = hash_seed_password("pw");
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < cores * 4; ++i) threads.emplace_back([&] { EXPECT_TRUE(verify_password("pw", salt, hash)); });
    for (auto& t : threads) t.join();
    EXPECT_GE(key_derivations_at_once_peak(), 1u);
    EXPECT_LE(key_derivations_at_once_peak(), cores);
}

TEST_F(AccountsTest, LastLoginShowsThePreviousSignIn) {
    clock::FixedClock fixed(medivane::testing::kFixedMs);
    auto id = store().create_user(nurse("nina")).text;
    auto [first, m1] = store().authenticate_user("nina", "pw-1");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->is_null("last_login"));
    EXPECT_TRUE(first->has("password_hash"));
    store().authenticate_user("nina", "wrong");  // a failure keeps last_login
    fixed.advance(60000);
    auto [second, m2] = store().authenticate_user("nina", "pw-1");
    EXPECT_EQ(second->text("last_login"), clock::moment_text_at(medivane::testing::kFixedMs));
}

TEST_F(AccountsTest, CreateUserTrimsDefaultsAndRecordsOutbox) {
    auto r = store().create_user({{"username", " nina "}, {"full_name", " Nina "}, {"password", "pw"}});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text.rfind("usr-", 0), 0u);
    Rows users = store().get_users();
    ASSERT_EQ(users.size(), 2u);
    const Row& u = users.front();  // newest first
    EXPECT_EQ(u.text("username"), "nina");
    EXPECT_EQ(u.text("full_name"), "Nina");
    EXPECT_EQ(u.text("role"), "NURSE");
    EXPECT_EQ(u.text("department"), "General");
    EXPECT_FALSE(u.has("password_hash"));
    EXPECT_FALSE(u.has("salt"));
    SQLite::Database db(path(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT payload_json FROM sync_outbox").getString(),
              "{\"username\": \" nina \", \"role\": null}");
}

TEST_F(AccountsTest, RefusalsWriteNothing) {
    ASSERT_TRUE(store().create_user(nurse("nina")).ok);
    const auto before = outbox_rows();
    auto dup = store().create_user(nurse(" nina"));
    EXPECT_FALSE(dup.ok);
    EXPECT_EQ(dup.text, "Username ' nina' already exists. Please pick another.");
    EXPECT_FALSE(store().create_user(nurse("other", "")).ok);
    Json no_pw = nurse("other");
    no_pw.erase("password");
    EXPECT_FALSE(store().create_user(no_pw).ok);
    auto doc = store().create_doctor_with_credentials({{"name", "Dr. A"}, {"department", "ENT"}},
                                                      {{"username", "nina"}, {"password", "x"}});
    EXPECT_EQ(doc.text, "Username 'nina' already exists.");
    // Only a taken user name reads "already exists"; any other constraint is
    // the store's failure, with SQLite's own words.
    Json no_role = nurse("other");
    no_role["role"] = nullptr;
    EXPECT_THROW(store().create_user(no_role), StoreError);
    EXPECT_THROW(store().create_doctor_with_credentials({{"name", "Dr. B"}, {"department", nullptr}},
                                                        {{"username", "drb"}, {"password", "x"}}),
                 StoreError);
    EXPECT_EQ(outbox_rows(), before);
    EXPECT_EQ(store().get_doctors().size(), 0u);
}

TEST_F(AccountsTest, DeactivationAndResetTakeEffect) {
    auto id = store().create_user(nurse("nina")).text;
    store().update_user_status(id, false);
    EXPECT_EQ(store().authenticate_user("nina", "pw-1").second, "Invalid username or account deactivated.");
    store().update_user_status(id, true);
    const auto before = outbox_rows();
    EXPECT_FALSE(store().reset_user_password(id, ""));
    EXPECT_TRUE(store().reset_user_password(id, "new-pw"));
    EXPECT_EQ(outbox_rows(), before);
    EXPECT_EQ(store().authenticate_user("nina", "pw-1").second, "Incorrect password.");
    EXPECT_EQ(store().authenticate_user("nina", "new-pw").second, "Success");
    EXPECT_TRUE(store().update_user_status("no-such-id", false).ok);
    EXPECT_EQ(outbox_rows(), before + 1);
}

TEST_F(AccountsTest, DoctorGetsAccountProfileAndOneOutboxRow) {
    Json doctor = {{"name", " Dr. Meera "}, {"department", "Cardiology"}, {"specialty", ""}, {"fee", 250}};
    auto r = store().create_doctor_with_credentials(doctor, {{"username", "meera"}, {"password", "pw"}});
    ASSERT_TRUE(r.ok) << r.text;
    Rows docs = store().get_doctors();
    ASSERT_EQ(docs.size(), 1u);
    const Row& d = docs[0];
    EXPECT_EQ(d.text("id"), r.text);
    EXPECT_EQ(d.text("name"), "Dr. Meera");
    EXPECT_EQ(d.text("specialty"), "");
    EXPECT_EQ(d.text("room"), "OPD-101");
    EXPECT_EQ(d.real("fee"), 250.0);
    EXPECT_EQ(d.text("qualifications"), "MD");
    auto account = store().get_active_account("meera");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->text("role"), "DOCTOR");
    EXPECT_EQ(account->text("id"), d.text("user_id"));
    EXPECT_EQ(account->text("id").rfind("usr-doc-", 0), 0u);
    SQLite::Database db(path(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sync_outbox").getInt64(), 1);
    EXPECT_EQ(db.execAndGet("SELECT payload_json FROM sync_outbox").getString(),
              "{\"name\": \" Dr. Meera \", \"department\": \"Cardiology\", \"specialty\": \"\", \"fee\": 250, "
              "\"id\": \"" + r.text + "\", \"user_id\": \"" + account->text("id") + "\"}");
}
