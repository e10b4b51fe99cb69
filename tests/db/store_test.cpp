#include <SQLiteCpp/SQLiteCpp.h>

#include "support/temp_store.h"

using namespace medivane;
using medivane::testing::TempStore;

namespace {

std::int64_t count(const std::string& path, const std::string& sql) {
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    return db.execAndGet(sql).getInt64();
}

}  // namespace

class StoreTest : public TempStore {};

TEST_F(StoreTest, FirstStartWritesTablesSettingsAdminAndOneInitRow) {
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence'"), 12);
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM settings"), 11);
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM users WHERE id = 'usr-adm' AND username = 'admin' AND role = 'ADMIN'"), 1);
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM sync_logs WHERE event = 'DATABASE_INIT' AND status = 'SUCCESS'"), 1);
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM sync_outbox"), 0);
    EXPECT_EQ(store().get_setting("currency", "$"), "\u20b9");
    EXPECT_EQ(store().get_setting("lan_port", ""), "8080");
}

TEST_F(StoreTest, ColumnOrderIsTheFileOrder) {
    SQLite::Database db(path(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT group_concat(name, ',') FROM pragma_table_info('patients')");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getString(),
              "id,mrn,name,age,gender,phone,email,blood_group,allergies,chronic_conditions,emergency_contact,"
              "status,bed_id,admitted_at,bp,pulse,spo2,temp,rr,notes,registered_at");
}

TEST_F(StoreTest, SecondStartAddsOnlyAnInitRow) {
    const std::string hash_before = store().get_active_account("admin")->text("password_hash");
    open(std::string("another password"));
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM sync_logs"), 2);
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM settings"), 11);
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM users"), 1);
    EXPECT_EQ(store().get_active_account("admin")->text("password_hash"), hash_before);
}

TEST_F(StoreTest, SeedingRepeatsOnlyForEmptyTables) {
    {
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        db.exec("DELETE FROM settings WHERE key != 'currency'");
    }
    open();
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM settings"), 1);
    EXPECT_EQ(store().get_setting("hospital_name", "fallback"), "fallback");
    {
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        db.exec("DELETE FROM settings");
        db.exec("DELETE FROM users");
    }
    open();
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM settings"), 11);
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM users WHERE id = 'usr-adm'"), 1);
}

TEST_F(StoreTest, NoPasswordMeansNoFirstRunAccountUntilOneIsGiven) {
    {
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        db.exec("DELETE FROM users");
    }
    open(std::nullopt);
    EXPECT_TRUE(store().needs_first_run_admin());
    store().write_first_run_admin("chosen");
    EXPECT_FALSE(store().needs_first_run_admin());
    EXPECT_EQ(store().authenticate_user("admin", "chosen").second, "Success");
    store().write_first_run_admin("again");  // an account exists: nothing changes
    EXPECT_EQ(store().authenticate_user("admin", "chosen").second, "Success");
}

TEST_F(StoreTest, SettingsKeepTextAndConvertNumbers) {
    store().set_setting("currency", "");
    EXPECT_EQ(store().get_setting("currency", "\u20b9"), "");
    EXPECT_EQ(store().get_setting("missing"), std::nullopt);
    struct Case { Json in; const char* stored; } cases[] = {
        {5.0, "5.0"}, {7.5, "7.5"}, {8080, "8080"}, {"text", "text"},
    };
    for (const auto& c : cases) {
        store().set_setting("tax_rate", c.in);
        EXPECT_EQ(store().get_setting("tax_rate", ""), c.stored);
    }
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM settings WHERE key = 'tax_rate'"), 1);
    EXPECT_EQ(store().get_all_settings().at("tax_rate"), "text");
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM sync_outbox"), 0);
}

TEST_F(StoreTest, OutboxStoresEntityIdAsTextAndEscapedPayload) {
    Json payload = Json::object();
    payload["temp"] = "98.6\u00b0F";
    payload["bp"] = 120.0;
    store().update_user_status("usr-adm", false);
    {
        SQLite::Database db(path(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT entity, entity_id, action, payload_json, status FROM sync_outbox");
        ASSERT_TRUE(q.executeStep());
        EXPECT_EQ(q.getColumn(0).getString(), "user");
        EXPECT_EQ(q.getColumn(2).getString(), "STATUS_UPDATE");
        EXPECT_EQ(q.getColumn(3).getString(), "{\"is_active\": false}");
        EXPECT_EQ(q.getColumn(4).getString(), "Pending");
    }
    EXPECT_EQ(json_text(payload), "{\"temp\": \"98.6\\u00b0F\", \"bp\": 120.0}");
}

TEST_F(StoreTest, FailureBeforeCommitLeavesNeitherChangeNorOutboxRow) {
    // A doctor whose user name is taken fails on the second insert, after the
    // account row was written: nothing of it may remain.
    Json doctor = {{"name", "Dr. Rao"}, {"department", "Cardiology"}};
    auto r = store().create_doctor_with_credentials(doctor, {{"username", "admin"}, {"password", "pw"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM users"), 1);
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM doctors"), 0);
    EXPECT_EQ(count(path(), "SELECT COUNT(*) FROM sync_outbox"), 0);
}

TEST_F(StoreTest, UnopenableFileThrowsStoreError) {
    EXPECT_THROW(Database("/nonexistent-folder/medivane.db"), StoreError);
}

TEST_F(StoreTest, PickerLookUpsMatchAnyCaseAndStopAtTheLimit) {
    for (const char* name : {"Émile Zola", "Ann Smith", "Annabel Ng", "Bob Admitted"})
        ASSERT_TRUE(store().add_patient({{"name", name}, {"phone", "555-0101"}, {"status", std::string(name).starts_with("Bob") ? "Admitted" : "Outpatient"}}).ok);
    struct Case { const char* text; int limit; bool not_admitted; std::vector<std::string> names; } cases[] = {
        {"émile", 50, false, {"Émile Zola"}},
        {"  ANN ", 50, false, {"Annabel Ng", "Ann Smith"}},
        {"", 2, false, {"Bob Admitted", "Annabel Ng"}},
        {"", 50, true, {"Annabel Ng", "Ann Smith", "Émile Zola"}},
        {"555-01", 1, false, {"Bob Admitted"}},
        {"zzz", 50, false, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const Row& r : store().find_patients(c.text, c.limit, c.not_admitted)) got.push_back(r.text("name"));
        EXPECT_EQ(got, c.names) << c.text;
    }
}
