#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "core/paths.h"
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

    // Copies the store's file (closed, so it stands alone) to name and returns its path.
    std::string copy_of_store(const std::string& name) {
        close();
        fs::copy_file(path(), out(name));
        return out(name);
    }
    static std::string bytes_of(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Overwrites ten whole pages from the third on (tables' root pages among
    // them); page 1 stays, so SQLite still opens the file.
    static void damage_pages(const std::string& file) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096 * 2);
        const std::string junk(4096 * 10, '\x7f');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }

    QTemporaryDir dir_;
};

struct stat stat_of(const std::string& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st;
}
mode_t mode_of(const std::string& file) { return stat_of(file).st_mode & 07777; }

// Sets the process's umask for the life of the object.
class UmaskForTest {
public:
    explicit UmaskForTest(mode_t mask) : before_(::umask(mask)) {}
    ~UmaskForTest() { ::umask(before_); }

private:
    mode_t before_;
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
    // The copies start once the writer is writing, however late a busy machine runs its thread.
    while (written == 0) std::this_thread::yield();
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
    const auto old_inode = stat_of(path()).st_ino;
    const BackupResult r = restore_database(out("backup.db"), path());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_NE(r.path.find(".before-restore-"), std::string::npos);
    // The old file was kept by a second name, never renamed away, and the new one took the name.
    EXPECT_EQ(stat_of(r.path).st_ino, old_inode);
    EXPECT_EQ(stat_of(r.path).st_nlink, 1u);
    EXPECT_NE(stat_of(path()).st_ino, old_inode);
    EXPECT_EQ(count(r.path, "SELECT COUNT(*) FROM patients"), 2);
    EXPECT_TRUE(fs::exists(out("backup.db")));  // the backup itself stays
    for (const char* left : {"-wal", "-shm", "-journal", ".restore-part"}) EXPECT_FALSE(fs::exists(path() + left)) << left;

    // A second restore in the same second keeps the file it replaces under a name of its own.
    const BackupResult again = restore_database(out("backup.db"), path());
    ASSERT_TRUE(again.ok) << again.message;
    EXPECT_NE(again.path, r.path);
    EXPECT_EQ(count(r.path, "SELECT COUNT(*) FROM patients"), 2);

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
    fs::copy_file(out("good.db"), out("damaged.db"));
    damage_pages(out("damaged.db"));
    close();
    { WorkstationLock made_once(path()); }  // the lock file beside the database is expected
    const auto before = bytes_of(path());
    const auto inode = stat_of(path()).st_ino;
    const auto files = files_in(dir_.path().toStdString());
    for (const char* name : {"garbage.db", "other.db", "damaged.db", "absent.db"}) {
        const BackupResult r = restore_database(out(name), path());
        EXPECT_FALSE(r.ok) << name;
        EXPECT_NE(r.message.find("cannot be restored"), std::string::npos) << r.message;
        EXPECT_FALSE(fs::exists(path() + ".restore-part"));
    }
    // A good backup that cannot be staged (something is in the way) changes nothing either.
    fs::create_directories(path() + ".restore-part/in-the-way");
    const BackupResult blocked = restore_database(out("good.db"), path());
    EXPECT_FALSE(blocked.ok);
    fs::remove_all(path() + ".restore-part");
    // The old file is untouched, still under its name, and no copy of it was made.
    EXPECT_EQ(bytes_of(path()), before);
    EXPECT_EQ(stat_of(path()).st_ino, inode);
    EXPECT_EQ(files_in(dir_.path().toStdString()), files);
    EXPECT_NE(check_database_file(out("other.db")), std::nullopt);
    EXPECT_EQ(check_database_file(out("good.db")), std::nullopt);
}

TEST_F(BackupTest, EveryFileHoldingRecordsIsTheOwnersAlone) {
    for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
        UmaskForTest umask_for_test(mask);
        const std::string folder = out("umask-" + std::to_string(mask));
        ASSERT_TRUE(make_private_folder(folder + "/backups"));
        const std::string db = folder + "/medivane.db", older = folder + "/older.db";
        // A database and -wal made before files were kept private.
        {
            SQLite::Database made(older, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            made.exec("PRAGMA journal_mode=WAL");
            made.exec("PRAGMA wal_autocheckpoint=0");
            made.exec("CREATE TABLE t (x)");
            fs::copy_file(older + "-wal", folder + "/older-wal.saved");
        }
        fs::copy_file(folder + "/older-wal.saved", older + "-wal");
        ASSERT_NE(mode_of(older) & 044, 0u);

        struct Seen { std::string what; std::string file; mode_t mode; };
        std::vector<Seen> seen;
        auto look = [&](const std::string& what, const std::string& file) {
            ASSERT_TRUE(fs::exists(file)) << what;
            seen.push_back({what, file, mode_of(file)});
        };
        {
            WorkstationLock lock(db);
            Database store(db, std::string("pw"));
            ASSERT_TRUE(store.add_patient(::medivane::testing::patient_record({{"name", "Asha"}})).ok);
            look("database", db);
            look("-wal", db + "-wal");
            look("-shm", db + "-shm");
            look("lock", db + ".lock");
            const BackupResult manual = backup_database(db, folder + "/manual.db");
            ASSERT_TRUE(manual.ok) << manual.message;
            look("manual backup", manual.path);
            const BackupResult automatic = run_auto_backup(db, folder + "/backups", 3, medivane::testing::kFixedMs);
            ASSERT_TRUE(automatic.ok) << automatic.message;
            look("automatic backup", automatic.path);
            Database narrowed(older);
            look("older database, once opened", older);
            look("older -wal, once opened", older + "-wal");
        }
        const BackupResult restored = restore_database(folder + "/manual.db", db);
        ASSERT_TRUE(restored.ok) << restored.message;
        look("before-restore copy", restored.path);
        look("restored database", db);
        for (const Seen& s : seen) EXPECT_EQ(s.mode, 0600u) << s.what << " under umask " << std::oct << mask;
        for (const std::string& made : {folder, folder + "/backups"})
            EXPECT_EQ(mode_of(made), 0700u) << made << " under umask " << std::oct << mask;
    }
}

TEST_F(BackupTest, AnOldJournalIsNeverPlayedOntoTheRestoredFile) {
    ASSERT_TRUE(backup_database(path(), out("backup.db")).ok);
    // A committed change that lives only in the -wal (the store is still open),
    // on a page other than the first ...
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const std::string change = "Only In The Old Journal";
    store().set_setting("hospital_name", change);
    const std::string old_wal = bytes_of(path() + "-wal");
    ASSERT_NE(old_wal.find(change), std::string::npos);
    close();
    // ... left beside a main file whose first page is damaged, so that the file cannot be read.
    {
        std::fstream f(path(), std::ios::in | std::ios::out | std::ios::binary);
        f.write(std::string(100, '\x7f').data(), 100);
    }
    std::ofstream(path() + "-wal", std::ios::binary) << old_wal;

    const BackupResult r = restore_database(out("backup.db"), path());
    ASSERT_TRUE(r.ok) << r.message;
    // The change went with the kept copy (folded into it, or as its own -wal) ...
    const std::string kept = bytes_of(r.path) + (fs::exists(r.path + "-wal") ? bytes_of(r.path + "-wal") : "");
    EXPECT_NE(kept.find(change), std::string::npos);
    // ... and never onto the new file.
    EXPECT_FALSE(fs::exists(path() + "-wal"));
    EXPECT_EQ(check_database_file(path()), std::nullopt);
    open();
    EXPECT_NE(store().get_setting("hospital_name", ""), change);
}

TEST_F(BackupTest, ABackupOfADamagedOrForeignSourceNeverReplacesAGoodOne) {
    for (int i = 0; i < 30; ++i) add_patient("Patient " + std::to_string(i));
    const std::string folder = out("daily");
    fs::create_directory(folder);
    std::int64_t now = medivane::testing::kFixedMs;
    for (int day = 0; day < 3; ++day, now += 24LL * 3600 * 1000) ASSERT_TRUE(run_auto_backup(path(), folder, 3, now).ok);
    ASSERT_TRUE(backup_database(path(), out("good.db")).ok);

    // Both open as SQLite files and copy page by page; only the check before the rename stops them.
    const std::string missing_table = copy_of_store("missing-table.db");
    {
        SQLite::Database db(missing_table, SQLite::OPEN_READWRITE);
        db.exec("DROP TABLE beds");
    }
    const std::string damaged = copy_of_store("damaged.db");
    damage_pages(damaged);

    const auto good = bytes_of(out("good.db"));
    const auto daily = auto_backups_in(folder);
    for (const std::string& source : {missing_table, damaged}) {
        const BackupResult manual = backup_database(source, out("good.db"));
        EXPECT_FALSE(manual.ok) << source;
        EXPECT_EQ(bytes_of(out("good.db")), good) << source;

        const BackupResult automatic = run_auto_backup(source, folder, 3, now);
        EXPECT_FALSE(automatic.ok) << source;
        EXPECT_EQ(auto_backups_in(folder), daily) << source;
        EXPECT_EQ(files_in(folder), daily) << source;  // no temporary file either
    }
    for (const std::string& name : daily) EXPECT_EQ(check_database_file(folder + "/" + name), std::nullopt) << name;
}

// How many processes (or open files of this one) wait for a lock on the file, from /proc/locks.
int lock_waiters(const std::string& file) {
    const std::string inode = ":" + std::to_string(stat_of(file).st_ino) + " ";
    std::ifstream locks("/proc/locks");
    int n = 0;
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) ++n;
    return n;
}

TEST_F(BackupTest, TheWorkstationLetsItsLockGoOnlyAfterItsStoreHasClosed) {
    ASSERT_TRUE(backup_database(path(), out("backup.db")).ok);
    close();
    auto workstation = std::make_unique<WorkstationStore>(path());
    ASSERT_FALSE(workstation->restore_in_progress());
    Database& db = workstation->open();
    for (int i = 0; i < 200; ++i) db.add_patient(::medivane::testing::patient_record({{"name", "Patient " + std::to_string(i)}}));
    ASSERT_TRUE(fs::exists(path() + "-wal"));
    EXPECT_FALSE(restore_database(out("backup.db"), path()).ok);

    // A restore waiting for the lock gets it once the store's connection has
    // closed (which folds and removes the -wal), not while it is open.
    std::atomic<bool> wal_when_free{true};
    std::thread restore([&] {
        const int fd = ::open((path() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        ::flock(fd, LOCK_EX);
        wal_when_free = fs::exists(path() + "-wal");
        ::close(fd);
    });
    for (int i = 0; i < 10000 && lock_waiters(path() + ".lock") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(lock_waiters(path() + ".lock"), 1);
    workstation.reset();
    restore.join();
    EXPECT_FALSE(wal_when_free);
    EXPECT_TRUE(restore_database(out("backup.db"), path()).ok);
}

}  // namespace
