#include <SQLiteCpp/SQLiteCpp.h>
#include <QString>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "support/temp_store.h"
#include "support/records.h"

using namespace medivane;
using medivane::testing::TempStore;

class StoreTest : public TempStore {};

TEST_F(StoreTest, FirstStartWritesTablesSettingsAdminAndOneInitRow) {
    // The twelve record tables, the audit trail, the replication identities, the vital-signs chart, the
    // patients' NEWS2 scale and latest score, the medication lots with their issues, write-offs and the day
    // their stock is kept for, the admission episodes; the tallies, the audit trail's day spans and the patient
    // search index come on top.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT IN ('sqlite_sequence', 'audit_log_spans') AND name NOT LIKE '%\\_total' ESCAPE '\\' "
                    "AND name NOT LIKE 'patients_search%'"), 22);
    // The twelve first-run settings, the workstation's own id and where its file lies.
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 14);
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'workstation_id'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE id = 'usr-adm' AND username = 'admin' AND role = 'ADMIN'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_logs WHERE event = 'DATABASE_INIT' AND status = 'SUCCESS'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 0);
    EXPECT_EQ(store().get_setting("currency", "$"), "\u20b9");
    EXPECT_EQ(store().get_setting("lan_port", ""), "8080");
    EXPECT_EQ(store().get_setting("lan_plain_http", ""), "0");
}

TEST_F(StoreTest, AnOlderFileKeepsItsPlainHttpSetting) {
    // A file from before the setting was seeded has no row, which readers
    // take as plain HTTP on; a later start must not write the new default.
    for (const char* kept : {"(absent)", "1", "0"}) {
        exec("DELETE FROM settings WHERE key = 'lan_plain_http'");
        if (std::string(kept) != "(absent)")
            exec(std::string("INSERT INTO settings (key, value) VALUES ('lan_plain_http', '") + kept + "')");
        open();
        EXPECT_EQ(store().get_setting("lan_plain_http", "(absent)"), kept);
    }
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
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 14);
    EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1);
    EXPECT_EQ(store().get_active_account("admin")->text("password_hash"), hash_before);
}

TEST_F(StoreTest, SeedingRepeatsOnlyForEmptyTables) {
    {
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        db.exec("DELETE FROM settings WHERE key != 'currency'");
    }
    open();
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 3);  // and a workstation id and its file's place again
    EXPECT_EQ(store().get_setting("hospital_name", "fallback"), "fallback");
    {
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        db.exec("DELETE FROM settings");
        db.exec("DELETE FROM users");
    }
    open();
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 14);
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
    // A missing folder would be made; one under a file cannot be, even by root.
    const std::string folder = path() + "/hospital";
    try {
        Database unopenable(folder + "/medivane.db");
        ADD_FAILURE() << "opened";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("the folder " + folder + " does not exist"), std::string::npos) << e.what();
    }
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

// ---- writes of several threads sharing one commit ----

namespace {

// A write that registers one patient under its name through the audited
// path, then ends as its kind says.
enum class Ending { Keep, Refuse, Throw };

class GroupCommitTest : public StoreTest {
protected:
    static PatientRecord outpatient(const std::string& name) {
        PatientRecord p;
        p.name = name;
        p.status = "Outpatient";
        return p;
    }
    bool registered(const std::string& name) {
        return count("SELECT COUNT(*) FROM patients WHERE name = '" + name + "'") == 1;
    }

    // Runs lead on a thread of its own and, once its write holds the store,
    // each of writes on a thread of its own. lead's write lets go of the store
    // only when all of them wait for it, so every write lands in lead's group.
    void in_one_group(const std::function<void(const std::function<void()>&)>& lead,
                      const std::vector<std::function<void()>>& writes) {
        std::atomic<bool> inside{false};
        const auto gather = [&] {
            inside = true;
            while (store().writes_waiting() < static_cast<int>(writes.size())) std::this_thread::yield();
        };
        std::thread leader([&] { lead(gather); });
        while (!inside) std::this_thread::yield();
        std::vector<std::thread> threads;
        for (const auto& w : writes) threads.emplace_back(w);
        leader.join();
        for (auto& t : threads) t.join();
    }

    // Registers name inside an audited write that ends as told; what write_audited said.
    bool audited_registration(const std::string& name, Ending ending, const std::string& mrn = "") {
        AuditRecord r = system_audit("register_patient", "patient", "", name);
        return store().write_audited(r, [&](AuditRecord&) {
            PatientRecord p;
            p.name = name;
            p.mrn = mrn;
            p.status = "Outpatient";
            const OpResult added = store().add_patient(p);
            if (ending == Ending::Throw) throw std::runtime_error("the body failed after writing");
            return added.ok && ending == Ending::Keep;
        });
    }
};

}  // namespace

TEST_F(GroupCommitTest, EachWriteOfAGroupThatFailsUndoesOnlyItself) {
    struct Case {
        const char* name;
        Ending ending;
        const char* mrn;
        bool kept;
    } cases[] = {
        {"Kept Before", Ending::Keep, "", true},
        {"Refused After Writing", Ending::Refuse, "", false},
        {"Thrown After Writing", Ending::Throw, "", false},
        {"Taken MRN", Ending::Keep, "MRN-LEAD", false},  // the leader's MRN, still uncommitted when it runs
        {"Kept After", Ending::Keep, "", true},
    };
    const auto before = store().commit_counts();
    const std::int64_t audit_before = count("SELECT COUNT(*) FROM audit_log");
    struct Outcome {
        bool returned = false;
        bool threw = false;
    };
    std::vector<Outcome> outcomes(std::size(cases));
    std::vector<std::function<void()>> writes;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        writes.emplace_back([&, i] {
            try {
                outcomes[i].returned = audited_registration(cases[i].name, cases[i].ending, cases[i].mrn);
            } catch (const StoreError&) {
                outcomes[i].threw = true;
            }
        });
    bool lead_kept = false;
    in_one_group(
        [&](const std::function<void()>& gather) {
            AuditRecord r = system_audit("register_patient", "patient", "", "Lead");
            lead_kept = store().write_audited(r, [&](AuditRecord&) {
                PatientRecord p;
                p.name = "Lead";
                p.mrn = "MRN-LEAD";
                p.status = "Outpatient";
                const bool ok = store().add_patient(p).ok;
                gather();
                return ok;
            });
        },
        writes);

    const auto after = store().commit_counts();
    EXPECT_EQ(after.writes - before.writes, static_cast<std::int64_t>(std::size(cases)) + 1);
    EXPECT_EQ(after.commits - before.commits, 1) << "the writes did not share one commit";
    EXPECT_TRUE(lead_kept);
    EXPECT_TRUE(registered("Lead"));
    int kept = 1;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(registered(c.name), c.kept) << c.name;
        EXPECT_EQ(outcomes[i].returned, c.kept) << c.name;
        EXPECT_EQ(outcomes[i].threw, c.ending == Ending::Throw) << c.name;
        kept += c.kept;
    }
    // Each kept write has its patient's outbox row and its chained audit row; the undone ones have neither.
    EXPECT_EQ(count("SELECT COUNT(*) FROM patients"), kept);
    EXPECT_EQ(outbox_rows(), kept);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log") - audit_before, kept);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE entity = 'audit'"),
              count("SELECT COUNT(*) FROM audit_log"));
    const AuditCheck check = Database::verify_audit_chain(path());
    EXPECT_EQ(check.first_bad, std::nullopt) << check.text();
}

// A member's savepoint that cannot be ended (here: gone before its RELEASE or
// ROLLBACK TO) leaves the group in a state nobody knows: that member fails,
// and so does every other member of the group; nothing of any is committed.
TEST(GroupCommitSavepointTest, AMemberWhoseSavepointCannotEndFailsItsWholeGroup) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Connection c(dir.filePath("group.db").toStdString());
    c.exec("CREATE TABLE t (name TEXT)");
    GroupCommit group;
    group.attach(c, nullptr);
    const auto rows = [&] { return c.count("SELECT COUNT(*) FROM t"); };
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "RELEASE fails" : "ROLLBACK TO fails");
        group.lock_to_write();
        const auto first = group.join();
        c.exec("INSERT INTO t VALUES ('first')");
        group.leave(true);  // kept, its group still open for the next member
        const auto second = group.join();
        ASSERT_EQ(first, second);
        c.exec("INSERT INTO t VALUES ('second')");
        c.exec("RELEASE group_member");  // the savepoint is gone when its end comes
        bool threw = false;
        try {
            group.leave(keep);
        } catch (const std::exception&) {
            threw = true;
        }
        EXPECT_EQ(threw, keep);  // a refused member has nothing to lose, so nothing to report
        group.commit_unless_joined();
        group.unlock();
        EXPECT_NE(group.await(*first), nullptr) << "the first member's group was committed";
        EXPECT_EQ(rows(), 0);
        EXPECT_EQ(group.counts().commits, 0);
    }
}

TEST_F(GroupCommitTest, AWriteReturnsOnlyOnceItsGroupIsCommitted) {
    std::atomic<bool> lead_returned{false};
    bool returned_while_open = false, visible_while_open = true, visible_on_return = false;
    in_one_group(
        [&](const std::function<void()>& gather) {
            AuditRecord r = system_audit("register_patient", "patient", "", "Lead");
            store().write_audited(r, [&](AuditRecord&) {
                const PatientRecord p = outpatient("Lead");
                gather();
                return store().add_patient(p).ok;
            });
            lead_returned = true;
            // What another program finds in the file the moment the write returns.
            visible_on_return = registered("Lead");
        },
        {[&] {
            AuditRecord r = system_audit("register_patient", "patient", "", "Follower");
            store().write_audited(r, [&](AuditRecord&) {
                // The leader's write is done and its group still open: the leader must
                // still be waiting. Give an early return every chance to show.
                for (int i = 0; i < 200 && !lead_returned; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                returned_while_open = lead_returned;
                visible_while_open = registered("Lead");
                const PatientRecord p = outpatient("Follower");
                return store().add_patient(p).ok;
            });
        }});
    EXPECT_FALSE(returned_while_open);
    EXPECT_FALSE(visible_while_open) << "the group was committed before its last write ended";
    EXPECT_TRUE(visible_on_return);
    EXPECT_TRUE(registered("Follower"));
}

TEST_F(GroupCommitTest, AuditChainHoldsAfterManyThreadsWriteTogether) {
    constexpr int kThreads = 8, kEach = 40;
    const std::int64_t audit_before = count("SELECT COUNT(*) FROM audit_log");
    std::atomic<int> audited{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string name = "P " + std::to_string(t) + "-" + std::to_string(i);
                try {
                    switch (i % 4) {
                        case 0: audited += audited_registration(name, Ending::Keep); break;
                        case 1: audited += audited_registration(name, Ending::Refuse); break;
                        case 2:
                            store().record_audit(system_audit("open_chart", "patient", name, "opened"));
                            ++audited;
                            break;
                        default: audited_registration(name, Ending::Throw); break;
                    }
                } catch (const StoreError&) {
                    if (i % 4 != 3) ++failures;
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(audited, kThreads * kEach / 2);
    const AuditCheck check = Database::verify_audit_chain(path());
    EXPECT_EQ(check.first_bad, std::nullopt) << check.text();
    EXPECT_EQ(check.rows - audit_before, audited);
    EXPECT_EQ(count("SELECT COUNT(*) FROM patients"), kThreads * kEach / 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE entity = 'audit'"),
              count("SELECT COUNT(*) FROM audit_log"));
    // Audit ids follow the chain without a gap left by an undone write.
    EXPECT_EQ(count("SELECT MAX(id) - MIN(id) + 1 - COUNT(*) FROM audit_log"), 0);
}

// The LAN checks an account on every request. Read as committed, the check
// neither waits for the writes in hand nor ends their shared transaction, and
// it never sees a change that is not yet committed.
TEST_F(GroupCommitTest, AnAccountReadAsCommittedNeitherWaitsForNorEndsAGroup) {
    const auto [hash, salt] = hash_seed_password("pw-nina");
    ASSERT_TRUE(store().create_user({"nina", "Nina", "NURSE", "", {hash, salt}}).ok);
    const std::string nina = store().get_active_account("nina")->text("id");
    const auto before = store().commit_counts();
    bool answered_while_held = false;
    std::future<OptRow> read;
    in_one_group(
        [&](const std::function<void()>& gather) {
            AuditRecord r = system_audit("deactivate_user", "user", nina, "");
            store().write_audited(r, [&](AuditRecord&) {
                const bool done = store().update_user_status(nina, false).ok;
                // This thread holds the store; a read that took the lock would wait for it.
                read = std::async(std::launch::async, [&] { return store().get_committed_active_account("nina"); });
                answered_while_held = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
                gather();
                return done;
            });
        },
        {[&] { EXPECT_TRUE(audited_registration("Follower", Ending::Keep)); }});
    EXPECT_TRUE(answered_while_held) << "the read waited for the store lock";
    if (answered_while_held) EXPECT_TRUE(read.get().has_value()) << "the read saw a change not yet committed";
    EXPECT_EQ(store().commit_counts().commits - before.commits, 1) << "the read split the group";
    EXPECT_FALSE(store().get_committed_active_account("nina").has_value()) << "a committed change was not seen";
    EXPECT_FALSE(store().get_committed_active_account("nobody").has_value());
}

// The desk's reads read what is committed on connections of their own: while
// a write holds the store with its change still uncommitted, each answers at
// once, sees the file as it was before that write, and leaves the group open
// for the write that joins it.
TEST_F(GroupCommitTest, DeskReadsNeitherWaitForNorEndAGroupNorSeeItsUncommittedChanges) {
    store().set_setting("currency", "$");
    const auto before = store().commit_counts();
    struct Case {
        const char* what;
        std::function<std::string()> read;
        const char* seen;  // what was committed before the lead's write
    } cases[] = {
        {"a setting", [&] { return store().get_setting("currency", ""); }, "$"},
        {"every setting", [&] { return store().get_all_settings().at("currency"); }, "$"},
        {"the registry's count and page read together",
         [&] {
             const Database::ReadTogether together(store());
             return std::to_string(store().count_patients()) + " " +
                    std::to_string(store().get_patients_page({}, 0, 10).size());
         },
         "0 0"},
        {"the storage counts", [&] { return std::to_string(store().get_storage_counts().patients); }, "0"},
    };
    std::vector<std::string> answers(std::size(cases), "no answer");
    in_one_group(
        [&](const std::function<void()>& gather) {
            AuditRecord r = system_audit("register_patient", "patient", "", "Lead");
            store().write_audited(r, [&](AuditRecord&) {
                const PatientRecord p = outpatient("Lead");
                const bool ok = store().add_patient(p).ok;
                store().set_setting("currency", "€");
                // This thread holds the store; a read that took the lock would wait for it.
                for (std::size_t i = 0; i < std::size(cases); ++i) {
                    auto read = std::async(std::launch::async, cases[i].read);
                    if (read.wait_for(std::chrono::seconds(5)) == std::future_status::ready) answers[i] = read.get();
                }
                gather();
                return ok;
            });
        },
        {[&] { EXPECT_TRUE(audited_registration("Follower", Ending::Keep)); }});
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(answers[i], cases[i].seen) << cases[i].what;
    EXPECT_EQ(store().commit_counts().commits - before.commits, 1) << "a read split the group";
    EXPECT_EQ(store().get_setting("currency", ""), "€");
    EXPECT_EQ(store().count_patients(), 2);
}

// Tablets keep groups in flight all the while; each write at the desk is
// still seen by the desk's very next read, and a read never sees half of a
// write (a patient without its outbox row).
TEST_F(GroupCommitTest, UnderTabletWritesTheDeskReadsItsOwnWritesAndNoHalfWrite) {
    std::atomic<bool> stop{false};
    std::atomic<int> tablet_writes{0};
    std::vector<std::thread> tablets;
    for (int t = 0; t < 4; ++t)
        tablets.emplace_back([&, t] {
            for (int n = 0; !stop; ++n) {
                const PatientRecord p = outpatient("Tablet " + std::to_string(t) + "-" + std::to_string(n));
                if (store().add_patient(p).ok) ++tablet_writes;
            }
        });
    while (tablet_writes < 8) std::this_thread::yield();
    int unseen = 0, torn = 0;
    // Each registration writes its patient and its outbox row together.
    const auto outbox_less_patients = [&] {
        const Database::StorageCounts counts = store().get_storage_counts();
        return counts.outbox - counts.patients;
    };
    const std::int64_t apart = outbox_less_patients();
    for (int i = 0; i < 40; ++i) {
        const std::string value = "Desk footer " + std::to_string(i);
        store().set_setting("receipt_footer", value);
        unseen += store().get_setting("receipt_footer", "") != value;
        const PatientRecord p = outpatient("Desk " + std::to_string(i));
        const OpResult added = store().add_patient(p);
        unseen += !added.ok || !store().get_patient_by_id(added.text).has_value();
        torn += outbox_less_patients() != apart;
        {
            const Database::ReadTogether together(store());
            const std::int64_t counted = store().count_patients();
            torn += store().get_patients_page({}, 0, 1000000).size() != static_cast<std::size_t>(counted);
        }
    }
    stop = true;
    for (auto& t : tablets) t.join();
    EXPECT_EQ(unseen, 0) << "a desk write was not seen by the desk's next read";
    EXPECT_EQ(torn, 0) << "a read saw part of a write, or two reads held together disagreed";
    EXPECT_GT(store().commit_counts().writes, 0);
}

TEST_F(StoreTest, UnfilteredPatientAndAppointmentCountsAreKeptAndAnOlderFileIsCountedOnce) {
    // Rows written behind the store's back (another program, an older file)
    // are counted as well as the store's own.
    auto patients = [&] { return store().count_patients(); };
    auto appointments = [&] { return store().count_appointments(); };
    struct Case {
        const char* table;
        const char* insert;
        std::function<std::int64_t()> counted;
    } cases[] = {
        {"patients", "INSERT INTO patients (id, mrn, name, registered_at) VALUES ('pat-x%1', 'MRN-X-%1', 'P', '2026-01-01')",
         patients},
        {"appointments", "INSERT INTO appointments (id, patient_id, patient_name, doctor_id, doctor_name, date, time) "
                         "VALUES ('apt-x%1', 'pat-1', 'P', 'doc-1', 'Dr. D', '2026-01-01', '09:00 AM')",
         appointments},
    };
    for (const auto& c : cases) {
        const std::string table = c.table;
        auto insert = [&](int n) { exec(QString::fromUtf8(c.insert).arg(n).toStdString()); };
        const std::int64_t start = c.counted();
        insert(1);
        EXPECT_EQ(c.counted(), start + 1) << table;
        exec("DROP TRIGGER " + table + "_counted_in; DROP TRIGGER " + table + "_counted_out; DROP TABLE " + table + "_total");
        insert(2);
        open();
        EXPECT_EQ(c.counted(), start + 2) << table;
        exec("DELETE FROM " + table + " WHERE id LIKE '%x1'");
        EXPECT_EQ(c.counted(), start + 1) << table;
        open();  // counted once only
        EXPECT_EQ(c.counted(), start + 1) << table;
        EXPECT_EQ(c.counted(), count("SELECT COUNT(*) FROM " + table)) << table;
    }
}
