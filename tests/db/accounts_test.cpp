/*
 * Runs staff accounts end to end against the store TempStore opens: hashing, sign-in and its lock,
 * account creation, refusals, deactivation, password resets and doctors with logins. Tests where
 * time matters hold a FixedClock, so waits and sign-in moments are exact. Tests of refusals
 * compare outbox_rows() before and after the call, and those that care about the journal's text
 * read it over a second, read-only SQLite connection.
 */
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "support/records.h"
#include "support/temp_store.h"

using namespace medivane;
using medivane::testing::kAdminPassword;
using medivane::testing::password_record;
using medivane::testing::staff_record;
using medivane::testing::TempStore;

class AccountsTest : public TempStore {
protected:
    // Creates nothing by itself: the record goes to create_user. Its default password is the one
    // the sign-in tests type back, so the two must change together.
    StaffAccountRecord nurse(const std::string& username, const std::string& password = "pw-1") {
        return staff_record({{"username", username}, {"full_name", "Nina Nurse"}, {"role", "NURSE"},
                             {"department", "Ward A"}, {"password", password}});
    }
    // The department doubles as the specialty, so a test that needs them to differ overwrites one
    // after the call.
    static DoctorRecord doctor(const std::string& name, const std::string& department) {
        DoctorRecord d;
        d.name = name;
        d.department = department;
        d.specialty = department;
        return d;
    }
};

// The pinned hash holds the derivation to 100000 rounds of SHA-256 with the salt's 32 characters
// used as text, not decoded from hex. A change to either would leave existing hashes unverifiable.
// With no salt given, each call draws its own, so equal passwords get different hashes and
// verifying needs the stored salt.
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

// Only the name is trimmed: a blank after the password makes it wrong, and "Admin" is not "admin".
// The table gives admin two wrong passwords in a row, below the five that lock a name, so further
// such cases could turn the expected message into the lock's.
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

// The fifth failure still answers "Incorrect password." because it was checked before it set the
// lock; the sixth attempt is the first to be refused. The blanks around the name there show that
// it is counted under its trimmed form.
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
    // Exactly the 5 s of the first lock: at 5000 ms the wait is already 0, with no extra
    // millisecond needed.
    fixed.advance(5000);
    EXPECT_TRUE(store().authenticate_user("nina", "pw-1").first);
    // The success cleared the count: one more failure does not lock.
    store().authenticate_user("nina", "wrong");
    // Had the count survived the success, the failure just before would have set the next lock, 10
    // s, and this sign-in would be refused.
    EXPECT_TRUE(store().authenticate_user("nina", "pw-1").first);
}

// hardware_concurrency() may return 0, hence the floor of one. Four threads per core give the
// limit something to hold back. The lower bound is only 1, since nothing guarantees that the
// threads overlap.
TEST(PasswordHash, DerivesAtMostOneKeyPerCoreAtATime) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    auto [hash, salt] = hash_seed_password("pw");
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < cores * 4; ++i) threads.emplace_back([&] { EXPECT_TRUE(verify_password("pw", salt, hash)); });
    // The threads use salt and hash by reference and raise the peak as they run, so they must all
    // end before it is read.
    for (auto& t : threads) t.join();
    EXPECT_GE(key_derivations_at_once_peak(), 1u);
    EXPECT_LE(key_derivations_at_once_peak(), cores);
}

// authenticate_user returns the account as it stood before this sign-in was stamped: null the
// first time, the earlier moment the second.
TEST_F(AccountsTest, LastLoginShowsThePreviousSignIn) {
    clock::FixedClock fixed(medivane::testing::kFixedMs);
    auto id = store().create_user(nurse("nina")).text;
    auto [first, m1] = store().authenticate_user("nina", "pw-1");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->is_null("last_login"));
    EXPECT_TRUE(first->has("password_hash"));
    store().authenticate_user("nina", "wrong");  // a failure keeps last_login
    // Sets the two sign-ins a minute apart, so that a row read after the new stamp would show the
    // later moment and fail.
    fixed.advance(60000);
    auto [second, m2] = store().authenticate_user("nina", "pw-1");
    EXPECT_EQ(second->text("last_login"), clock::moment_text_at(medivane::testing::kFixedMs));
}

TEST_F(AccountsTest, CreateUserStoresTheRecordAndRecordsOutbox) {
    StaffAccountRecord account = nurse("nina");
    account.department = "";  // not given: stored as not recorded
    auto r = store().create_user(account);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text.rfind("usr-", 0), 0u);
    Rows users = store().get_users();
    // The account made here and the admin already in a new store.
    ASSERT_EQ(users.size(), 2u);
    const Row& u = users.front();  // newest first
    EXPECT_EQ(u.text("username"), "nina");
    EXPECT_EQ(u.text("full_name"), "Nina Nurse");
    EXPECT_EQ(u.text("role"), "NURSE");
    EXPECT_EQ(u.text("department"), "");
    // The list leaves out the hash and salt, while the row from authenticate_user carries the
    // hash.
    EXPECT_FALSE(u.has("password_hash"));
    EXPECT_FALSE(u.has("salt"));
    // execAndGet reads the first row, so this also relies on the admin of a new store having no
    // outbox row. The whole text is compared, so an added field, such as one from the password,
    // would fail.
    SQLite::Database db(path(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT payload_json FROM sync_outbox").getString(),
              "{\"username\": \"nina\", \"role\": \"NURSE\"}");
}

TEST_F(AccountsTest, RefusalsWriteNothing) {
    ASSERT_TRUE(store().create_user(nurse("nina")).ok);
    // Taken after the first account is made, so that only the refused calls are measured.
    const auto before = outbox_rows();
    auto dup = store().create_user(nurse("nina"));
    EXPECT_FALSE(dup.ok);
    EXPECT_EQ(dup.refusal, Refusal::Conflict);
    EXPECT_EQ(dup.text, "Username 'nina' already exists. Please pick another.");
    auto doc = store().create_doctor_with_credentials(doctor("Dr. A", "ENT"), "nina", password_record("x"));
    EXPECT_EQ(doc.refusal, Refusal::Conflict);
    EXPECT_EQ(doc.text, "Username 'nina' already exists.");
    EXPECT_EQ(outbox_rows(), before);
    // The name conflict must stop the doctor's profile as well as the account, or a doctor would
    // be left with no login.
    EXPECT_EQ(store().get_doctors().size(), 0u);
}

TEST_F(AccountsTest, DeactivationAndResetTakeEffect) {
    auto id = store().create_user(nurse("nina")).text;
    store().update_user_status(id, false);
    EXPECT_EQ(store().authenticate_user("nina", "pw-1").second, "Invalid username or account deactivated.");
    store().update_user_status(id, true);
    // Taken after both status changes, so the comparison covers the reset alone: a new password
    // leaves no trace in the outbox.
    const auto before = outbox_rows();
    EXPECT_TRUE(store().reset_user_password(id, password_record("new-pw")).ok);
    EXPECT_EQ(outbox_rows(), before);
    EXPECT_EQ(store().authenticate_user("nina", "pw-1").second, "Incorrect password.");
    EXPECT_EQ(store().authenticate_user("nina", "new-pw").second, "Success");
}

TEST_F(AccountsTest, UnknownAccountsAreRefusedAndJournalNothing) {
    const auto before = outbox_rows();
    // The list is built in full before the loop starts, so all three calls have run by the first
    // check.
    for (const OpResult& r : {store().update_user_status("no-such-id", false),
                              store().update_user_status("no-such-id", true),
                              store().reset_user_password("no-such-id", password_record("pw"))}) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.refusal, Refusal::NotFound);
        EXPECT_EQ(r.text, "User not found.");
    }
    EXPECT_EQ(outbox_rows(), before);
}

TEST_F(AccountsTest, DoctorGetsAccountProfileAndOneOutboxRow) {
    DoctorRecord d = doctor("Dr. Meera", "Cardiology");
    // Blanked to show that a missing specialty stays empty and is not filled from the department.
    d.specialty = "";
    d.room = "OPD-3";
    // The fee goes in as hundredths and reads back in whole units: 25050 becomes 250.5.
    d.fee = 25050;
    auto r = store().create_doctor_with_credentials(d, "meera", password_record("pw"));
    ASSERT_TRUE(r.ok) << r.text;
    Rows docs = store().get_doctors();
    ASSERT_EQ(docs.size(), 1u);
    const Row& row = docs[0];
    EXPECT_EQ(row.text("id"), r.text);
    EXPECT_EQ(row.text("name"), "Dr. Meera");
    EXPECT_EQ(row.text("specialty"), "");
    EXPECT_EQ(row.text("room"), "OPD-3");
    EXPECT_EQ(row.real("fee"), 250.5);
    EXPECT_EQ(row.text("qualifications"), "");
    auto account = store().get_active_account("meera");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->text("role"), "DOCTOR");
    EXPECT_EQ(account->text("full_name"), "Dr. Meera");
    EXPECT_EQ(account->text("department"), "Cardiology");
    // The profile points to its account through user_id; the returned id is the doctor's, not the
    // account's.
    EXPECT_EQ(account->text("id"), row.text("user_id"));
    EXPECT_EQ(account->text("id").rfind("usr-doc-", 0), 0u);
    SQLite::Database db(path(), SQLite::OPEN_READONLY);
    // Account and profile are two records but share one journal row, which carries both ids.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sync_outbox").getInt64(), 1);
    // Neither the user name nor anything of the password reaches the journal.
    EXPECT_EQ(db.execAndGet("SELECT payload_json FROM sync_outbox").getString(),
              "{\"name\": \"Dr. Meera\", \"department\": \"Cardiology\", \"specialty\": \"\", \"room\": \"OPD-3\", "
              "\"fee\": 250.5, \"phone\": \"\", \"qualifications\": \"\", "
              "\"id\": \"" + r.text + "\", \"user_id\": \"" + account->text("id") + "\"}");
}
