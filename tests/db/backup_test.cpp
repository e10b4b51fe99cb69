#include <SQLiteCpp/SQLiteCpp.h>

#include <QTemporaryDir>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "db/backup.h"
#include "support/temp_store.h"
#include "support/records.h"

using namespace medivane;
using medivane::testing::TempStore;
namespace fs = std::filesystem;

namespace {

class BackupTest : public TempStore {
protected:
    std::string out(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }
    static std::int64_t count(const std::string& file, const std::string& sql) {
        SQLite::Database db(file, SQLite::OPEN_READONLY);
        return db.execAndGet(sql).getInt64();
    }
    std::string add_patient(const std::string& name) {
        auto r = store().add_patient(::medivane::testing::patient_record({{"name", name}, {"age", 40}}));
        EXPECT_TRUE(r.ok) << r.text;
        return r.text;
    }
    // The files a folder holds, by name.
    static std::vector<std::string> files_in(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    QTemporaryDir dir_;
};

TEST_F(BackupTest, ACopyTakenDuringWritesIsConsistentAndChecked) {
    for (int i = 0; i < 200; ++i) add_patient("Before " + std::to_string(i));
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        while (!stop) {
            store().set_setting("hospital_name", "Name " + std::to_string(written));
            ++written;
        }
    });
    BackupResult r;
    for (int i = 0; i < 5; ++i) r = backup_database(path(), out("copy.db"));  // several, while the writer runs
    stop = true;
    writer.join();

    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_GT(written.load(), 0);
    EXPECT_EQ(r.size, static_cast<std::int64_t>(fs::file_size(out("copy.db"))));
    EXPECT_EQ(check_database_file(out("copy.db")), std::nullopt);
    EXPECT_EQ(count(out("copy.db"), "SELECT COUNT(*) FROM patients"), 200);
    EXPECT_EQ(count(out("copy.db"), "SELECT COUNT(*) FROM sync_outbox"), 200);
    // A standalone file: no temporary name and no -wal beside it.
    EXPECT_EQ(files_in(dir_.path().toStdString()), std::vector<std::string>{"copy.db"});
}

TEST_F(BackupTest, AFailedBackupLeavesNoFile) {
    struct Case { std::string dest; std::string why; } cases[] = {
        {out("missing-folder/copy.db"), ""},
        {path(), "A backup cannot replace the database it copies."},
    };
    for (const auto& c : cases) {
        const BackupResult r = backup_database(path(), c.dest);
        EXPECT_FALSE(r.ok) << c.dest;
        if (!c.why.empty()) {
            EXPECT_EQ(r.message, c.why);
        }
        EXPECT_FALSE(fs::exists(c.dest + ".part"));
    }
    EXPECT_TRUE(files_in(dir_.path().toStdString()).empty());
    EXPECT_FALSE(backup_database(out("nothing-here.db"), out("copy.db")).ok);
    EXPECT_FALSE(fs::exists(out("copy.db")));
}

TEST_F(BackupTest, AutomaticBackupsKeepTheNewestAndTouchNothingElse) {
    const std::string folder = dir_.path().toStdString();
    std::ofstream(out("notes.txt")) << "keep me";
    std::ofstream(out("medivane-old.db")) << "not one of ours";
    std::int64_t now = medivane::testing::kFixedMs;
    EXPECT_TRUE(auto_backup_due(folder, now));
    std::vector<std::string> made;
    for (int day = 0; day < 5; ++day, now += 24LL * 3600 * 1000) {
        const BackupResult r = run_auto_backup(path(), folder, 3, now);
        ASSERT_TRUE(r.ok) << r.message;
        made.push_back(fs::path(r.path).filename().string());
        EXPECT_FALSE(auto_backup_due(folder, now + 23LL * 3600 * 1000));
        EXPECT_TRUE(auto_backup_due(folder, now + 24LL * 3600 * 1000));
    }
    EXPECT_EQ(made.front(), auto_backup_name(medivane::testing::kFixedMs));
    EXPECT_EQ(auto_backups_in(folder), std::vector<std::string>(made.begin() + 2, made.end()));
    EXPECT_TRUE(fs::exists(out("notes.txt")));
    EXPECT_TRUE(fs::exists(out("medivane-old.db")));
    EXPECT_FALSE(run_auto_backup(path(), out("gone"), 3, now).ok);
}

TEST_F(BackupTest, RestorePutsTheBackupInPlaceAndKeepsTheCurrentFile) {
    add_patient("Kept");
    ASSERT_TRUE(backup_database(path(), out("backup.db")).ok);
    add_patient("After the backup");

    // Refused while a workstation has the file open.
    {
        WorkstationLock running(path());
        const BackupResult refused = restore_database(out("backup.db"), path());
        EXPECT_FALSE(refused.ok);
        EXPECT_NE(refused.message.find("running workstation"), std::string::npos) << refused.message;
        EXPECT_EQ(store().get_patients().size(), 2u);
    }

    close();  // the workstation ends; the restore runs before the next start
    const BackupResult r = restore_database(out("backup.db"), path());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_NE(r.path.find(".before-restore-"), std::string::npos);
    EXPECT_EQ(count(r.path, "SELECT COUNT(*) FROM patients"), 2);
    EXPECT_TRUE(fs::exists(out("backup.db")));  // the backup itself stays

    {
        WorkstationLock next(path());
        EXPECT_FALSE(next.restore_in_progress());
        open();
        const Rows patients = store().get_patients();
        ASSERT_EQ(patients.size(), 1u);
        EXPECT_EQ(patients[0].text("name"), "Kept");
    }
}

TEST_F(BackupTest, DamagedOrForeignFilesAreNotRestored) {
    ASSERT_TRUE(backup_database(path(), out("good.db")).ok);
    std::ofstream(out("garbage.db")) << std::string(8192, 'x');
    {
        SQLite::Database other(out("other.db"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        other.exec("CREATE TABLE patients (id TEXT)");
    }
    // Overwrite ten whole pages (tables' root pages among them) in a copy of a good backup.
    fs::copy_file(out("good.db"), out("damaged.db"));
    {
        std::fstream f(out("damaged.db"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096 * 2);
        const std::string junk(4096 * 10, '\x7f');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    close();
    const auto before = fs::file_size(path());
    for (const char* name : {"garbage.db", "other.db", "damaged.db", "absent.db"}) {
        const BackupResult r = restore_database(out(name), path());
        EXPECT_FALSE(r.ok) << name;
        EXPECT_NE(r.message.find("cannot be restored"), std::string::npos) << r.message;
        EXPECT_FALSE(fs::exists(path() + ".restore-part"));
    }
    EXPECT_EQ(fs::file_size(path()), before);
    EXPECT_NE(check_database_file(out("other.db")), std::nullopt);
    EXPECT_EQ(check_database_file(out("good.db")), std::nullopt);
}

}  // namespace
