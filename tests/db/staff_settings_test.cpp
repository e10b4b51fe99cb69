/*
 * Exercises staff accounts, settings and storage counts against a temporary store, reading the
 * tables directly where the store's own answer is not enough. Accounts are made through the store,
 * so each test begins with the first-run administrator already present and adds to it. Several
 * checks compare outbox rows before and after, since a refused change must leave no trace there.
 */
#include <SQLiteCpp/SQLiteCpp.h>

#include "support/records.h"
#include "support/temp_store.h"

using namespace medivane;
using medivane::testing::TempStore;
using medivane::testing::invoice_record;
using medivane::testing::patient_record;
using medivane::testing::staff_record;

namespace {

class StaffSettingsTest : public TempStore {
protected:
    // Hands back the new account's id, which the store returns as the result's text; on failure
    // that text is the error, and the test is marked failed but goes on.
    std::string user_id(const std::string& username, const std::string& role = "NURSE") {
        auto r = store().create_user(
            staff_record({{"username", username}, {"full_name", username}, {"role", role}, {"password", "pw"}}));
        EXPECT_TRUE(r.ok) << r.text;
        return r.text;
    }
    bool active(const std::string& id) {
        return count("SELECT is_active FROM users WHERE id = '" + id + "'") == 1;
    }
};

TEST_F(StaffSettingsTest, TheLastActiveAdministratorStaysActive) {
    const std::string nurse = user_id("nina");
    // Taken after nina is created, so her own outbox row does not blur the comparison below.
    const std::int64_t before = outbox_rows();

    // The first-run administrator is the only one.
    OpResult r = store().update_user_status("usr-adm", false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "At least one active administrator account is required.");
    EXPECT_TRUE(active("usr-adm"));
    EXPECT_EQ(outbox_rows(), before);

    // Any role that contains ADMIN counts as an administrator.
    const std::string second = user_id("chief", "SUPER_ADMIN");
    EXPECT_TRUE(store().update_user_status("usr-adm", false).ok);
    EXPECT_FALSE(store().update_user_status(second, false).ok);
    EXPECT_TRUE(active(second));
    // Other accounts and re-activation are never refused.
    EXPECT_TRUE(store().update_user_status(nurse, false).ok);
    // Has to come before the next line: chief is the only active administrator until usr-adm is
    // back.
    EXPECT_TRUE(store().update_user_status("usr-adm", true).ok);
    EXPECT_TRUE(store().update_user_status(second, false).ok);
    EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE is_active = 1 AND instr(role, 'ADMIN') > 0"), 1);
    // Four changes succeeded: usr-adm off, nina off, usr-adm on, chief off. The two refusals add
    // no row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE action = 'STATUS_UPDATE'"), 4);
}

TEST_F(StaffSettingsTest, AccountPagesFollowTheFullListNewestFirst) {
    // Eleven more accounts made in the same second: order of creation decides.
    clock::FixedClock fixed(medivane::testing::kFixedMs);
    for (int i = 0; i < 11; ++i) user_id("user" + std::to_string(i));
    const Rows all = store().get_users();
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(store().count_users(), 12);
    EXPECT_EQ(all.front().text("username"), "user10");
    EXPECT_EQ(all.back().text("username"), "admin");
    std::vector<std::string> paged;
    // Offsets 0, 5 and 10 give pages of 5, 5 and 2 rows, which joined must equal the full list.
    for (int offset = 0; offset < 12; offset += 5)
        for (const Row& r : store().get_users_page(offset, 5)) paged.push_back(r.text("username"));
    ASSERT_EQ(paged.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(paged[i], all[i].text("username"));
    EXPECT_FALSE(store().get_users_page(0, 1).front().has("password_hash"));
}

TEST_F(StaffSettingsTest, SettingsAreSavedTogetherOrNotAtAll) {
    const std::vector<std::pair<std::string, std::string>> values = {
        {"hospital_name", "Vale Clinic"}, {"currency", "SAR"}, {"hospital_address", "1 Road"},
        {"hospital_phone", "+44 1"},      {"tax_rate", "7.25"}};
    store().set_settings(values);
    for (const auto& [key, value] : values) EXPECT_EQ(store().get_setting(key, "?"), value) << key;

    // The trigger makes one key of the five fail. As tax_rate stands last, a save going down the
    // list without a transaction would leave the other four changed.
    exec("CREATE TRIGGER refuse_tax BEFORE INSERT ON settings WHEN NEW.key = 'tax_rate' "
         "BEGIN SELECT RAISE(ABORT, 'tax refused'); END");
    std::vector<std::pair<std::string, std::string>> changed = values;
    for (auto& kv : changed) kv.second += " (new)";
    EXPECT_THROW(store().set_settings(changed), StoreError);
    for (const auto& [key, value] : values) EXPECT_EQ(store().get_setting(key, "?"), value) << key;
}

TEST_F(StaffSettingsTest, StorageCountsCountTheirTables) {
    const std::string patient = store().add_patient(patient_record({{"name", "Asha"}})).text;
    ASSERT_TRUE(store().add_invoice(invoice_record(patient, 10.0, 0.0)).ok);
    user_id("nina");  // one outbox row
    const Database::StorageCounts c = store().get_storage_counts();
    EXPECT_EQ(c.patients, 1);
    EXPECT_EQ(c.invoices, 1);
    EXPECT_EQ(c.outbox, outbox_rows());
    // Keeps the equality above from passing on two zeros.
    EXPECT_GE(c.outbox, 2);
}

}  // namespace
