#include <SQLiteCpp/SQLiteCpp.h>
#include <malloc.h>

#include <cstdlib>

#include "db/connection.h"
#include "support/temp_store.h"
#include "support/records.h"

using namespace medivane;
using medivane::testing::TempStore;

class StoreTest : public TempStore {};

TEST_F(StoreTest, FirstStartWritesTablesSettingsAdminAndOneInitRow) {
    // The twelve record tables and the audit trail; the tallies and the patient search index come on top.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT IN ('sqlite_sequence', 'sync_outbox_total', 'prescriptions_total', 'invoices_total', 'audit_log_total') "
                    "AND name NOT LIKE 'patients_search%'"), 13);
    // The eleven first-run settings and the workstation's own id.
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 12);
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'workstation_id'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE id = 'usr-adm' AND username = 'admin' AND role = 'ADMIN'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_logs WHERE event = 'DATABASE_INIT' AND status = 'SUCCESS'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 0);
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
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_logs"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 12);
    EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1);
    EXPECT_EQ(store().get_active_account("admin")->text("password_hash"), hash_before);
}

TEST_F(StoreTest, SeedingRepeatsOnlyForEmptyTables) {
    {
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        db.exec("DELETE FROM settings WHERE key != 'currency'");
    }
    open();
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 2);  // and a workstation id again
    EXPECT_EQ(store().get_setting("hospital_name", "fallback"), "fallback");
    {
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        db.exec("DELETE FROM settings");
        db.exec("DELETE FROM users");
    }
    open();
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 12);
    EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE id = 'usr-adm'"), 1);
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
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'tax_rate'"), 1);
    EXPECT_EQ(store().get_all_settings().at("tax_rate"), "text");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 0);
}

TEST_F(StoreTest, ReadsHeldTogetherSeeOneStateOfTheFileAndRefuseWrites) {
    const auto add_setting = [&](const std::string& key) {
        exec("INSERT INTO settings (key, value) VALUES ('" + key + "', 'x')");
    };
    {
        const Database::ReadTogether together(store());
        const std::size_t before = store().get_all_settings().size();
        add_setting("written_meanwhile");  // by another connection, after the first read
        EXPECT_EQ(store().get_all_settings().size(), before);
        EXPECT_EQ(store().get_setting("written_meanwhile"), std::nullopt);
        {
            const Database::ReadTogether nested(store());
            EXPECT_EQ(store().get_all_settings().size(), before);
        }
        EXPECT_EQ(store().get_setting("written_meanwhile"), std::nullopt);  // the nested end kept the snapshot
        EXPECT_THROW(store().set_setting("currency", "$"), StoreError);
    }
    EXPECT_EQ(store().get_setting("written_meanwhile"), "x");
    store().set_setting("currency", "$");
    EXPECT_EQ(store().get_setting("currency", ""), "$");
}

TEST_F(StoreTest, OutboxStoresEntityIdAsTextAndEscapedPayload) {
    exec("INSERT INTO users (id, username, password_hash, salt, full_name, role, created_at) "
         "VALUES ('usr-nina', 'nina', 'h', 's', 'Nina', 'NURSE', '2026-01-01 00:00:00')");
    ASSERT_TRUE(store().update_user_status("usr-nina", false).ok);
    // A store operation's payload, with a non-ASCII text; it carries what the columns hold.
    exec("INSERT INTO patients (id, mrn, name) VALUES ('pat-1', 'MRN-1', 'Asha')");
    VitalsRecord vitals{Value(120.0), Value(std::int64_t{72}), Value(std::int64_t{98}), Value("98.6\u00b0F"),
                        Value(std::int64_t{16}), ""};
    ASSERT_TRUE(store().update_patient_vitals("pat-1", vitals).ok);
    // The journal helper itself, given a numeric entity id.
    {
        Connection c(path());
        c.exec("BEGIN IMMEDIATE");
        Database::record_outbox(c, "bed", 42, "CREATE", Json{{"ward", "ICU"}, {"rate", 150.5}});
        c.exec("COMMIT");
    }
    struct Case { const char* entity; const char* entity_id; const char* action; const char* payload; } cases[] = {
        {"user", "usr-nina", "STATUS_UPDATE", "{\"is_active\": false}"},
        {"patient", "pat-1", "UPDATE_VITALS",
         "{\"bp\": \"120.0\", \"pulse\": 72, \"spo2\": 98, \"temp\": \"98.6\\u00b0F\", \"rr\": 16, \"notes\": \"\"}"},
        {"bed", "42", "CREATE", "{\"ward\": \"ICU\", \"rate\": 150.5}"},
    };
    SQLite::Database db(path(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT entity, entity_id, typeof(entity_id), action, payload_json, status "
                            "FROM sync_outbox ORDER BY id");
    for (const auto& c : cases) {
        ASSERT_TRUE(q.executeStep()) << c.entity;
        EXPECT_EQ(q.getColumn(0).getString(), c.entity);
        EXPECT_EQ(q.getColumn(1).getString(), c.entity_id);
        EXPECT_EQ(q.getColumn(2).getString(), "text") << c.entity_id;  // "42", never the integer 42
        EXPECT_EQ(q.getColumn(3).getString(), c.action);
        EXPECT_EQ(q.getColumn(4).getString(), c.payload);
        EXPECT_EQ(q.getColumn(5).getString(), "Pending");
    }
    EXPECT_FALSE(q.executeStep());
}

TEST_F(StoreTest, FailureBeforeCommitLeavesNeitherChangeNorOutboxRow) {
    // A doctor whose user name is taken fails on the second insert, after the
    // account row was written: nothing of it may remain.
    DoctorRecord doctor;
    doctor.name = "Dr. Rao";
    doctor.department = doctor.specialty = "Cardiology";
    auto r = store().create_doctor_with_credentials(doctor, "admin", PasswordRecord{"hash", "salt"});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM doctors"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 0);
}

TEST_F(StoreTest, UnopenableFileThrowsStoreError) {
    EXPECT_THROW(Database("/nonexistent-folder/medivane.db"), StoreError);
}

TEST_F(StoreTest, PickerLookUpsMatchAnyCaseAndStopAtTheLimit) {
    // An older file may hold a patient registered "Admitted" who never had a
    // bed: the admission picker still offers them, and leaves out whoever holds one.
    std::string bedded;
    for (const char* name : {"Cara Bedded", "Émile Zola", "Ann Smith", "Annabel Ng", "Bob Admitted"}) {
        const OpResult r = store().add_patient(::medivane::testing::patient_record(
            {{"name", name}, {"phone", "555-0101"}, {"status", std::string(name).starts_with("Bob") ? "Admitted" : "Outpatient"}}));
        ASSERT_TRUE(r.ok);
        if (bedded.empty()) bedded = r.text;
    }
    const std::string bed = store().add_bed(::medivane::testing::bed_record({{"ward", "ICU"}, {"number", "ICU-1"}})).text;
    ASSERT_TRUE(store().admit_patient(bed, bedded).ok);
    struct Case { const char* text; int limit; bool without_bed; std::vector<std::string> names; } cases[] = {
        {"émile", 50, false, {"Émile Zola"}},
        {"  ANN ", 50, false, {"Annabel Ng", "Ann Smith"}},
        {"", 2, false, {"Bob Admitted", "Annabel Ng"}},
        {"", 50, true, {"Bob Admitted", "Annabel Ng", "Ann Smith", "Émile Zola"}},
        {"bedded", 50, false, {"Cara Bedded"}},
        {"bedded", 50, true, {}},
        {"555-01", 1, false, {"Bob Admitted"}},
        {"zzz", 50, false, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const Row& r : store().find_patients(c.text, c.limit, c.without_bed)) got.push_back(r.text("name"));
        EXPECT_EQ(got, c.names) << c.text << " " << c.without_bed;
    }
}

TEST_F(StoreTest, OpeningTheStoreLeavesTheAllocatorAlone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator has no mmap threshold";
#endif
    open();
    // A 48 MiB block is above anything glibc picks for itself (its moving
    // threshold stops at 32 MiB), so it is mapped on its own unless someone
    // raised M_MMAP_THRESHOLD for the whole process.
    constexpr std::size_t kBlock = 48u << 20;
    const std::size_t mapped_before = mallinfo2().hblkhd;
    void* volatile block = std::malloc(kBlock);
    ASSERT_NE(block, nullptr);
    const std::size_t mapped_during = mallinfo2().hblkhd;
    std::free(block);
    EXPECT_GE(mapped_during, mapped_before + kBlock);
}
