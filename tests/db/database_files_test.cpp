/*
 * Checks that the database file, its -wal and its -shm stay in place and locked while the store
 * uses them. The tests compare file identities and the process's own locks around an action, then
 * write through the store and ask files_intact(). Locks matter because POSIX drops a process's
 * locks on a file when it closes any descriptor of that file; another program can then take itself
 * for the last user and delete the -wal. The last test brings this about and expects writes to
 * stop.
 */
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/file_io.h"
#include "db/backup.h"
#include "support/file_locks.h"
#include "support/temp_store.h"

using namespace medivane;
using namespace medivane::testing;
namespace fs = std::filesystem;

class DatabaseFilesTest : public TempStore {
protected:
    std::string in_folder(const std::string& name) const { return (fs::path(path()).parent_path() / name).string(); }
    OpResult add(const std::string& name) { return store().add_patient({{"name", name}}); }
};

TEST_F(DatabaseFilesTest, TellsTheDatabasesFilesByIdentityWithoutOpeningThem) {
    fs::create_directory(in_folder("other"));
    // The hard link is the same file under another name and the symlink leads to the -wal, so
    // comparing path texts would miss both.
    fs::create_hard_link(path(), in_folder("hard-link.db"));
    fs::create_symlink(path() + "-wal", in_folder("link-to-wal"));
    std::ofstream(in_folder("report.csv")) << "a,b\n";
    const auto locks = own_locks(path());
    ASSERT_EQ(locks.size(), 2u);  // SQLite's shared lock on the database and the one on the -shm

    struct Case { std::string path; bool is_database; } cases[] = {
        {path(), true}, {path() + "-wal", true}, {path() + "-shm", true},
        {in_folder("hard-link.db"), true}, {in_folder("link-to-wal"), true},
        {in_folder("other/../medivane.db-shm"), true},
        {in_folder("report.csv"), false}, {in_folder("new.csv"), false},
        {in_folder("medivane.db-journal"), false},   // not a file SQLite keeps in WAL mode
        {in_folder("other/medivane.db-wal"), false},  // the name, in another folder
        {in_folder("other"), false}, {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_file_of_database(c.path, path()), c.is_database) << c.path;
        EXPECT_EQ(is_database_file(QString::fromStdString(c.path)), c.is_database) << c.path;  // the open store's
    }
    // Had one of the checks opened and closed a database file, the locks on it would be gone here.
    EXPECT_EQ(own_locks(path()), locks);

    // Closed, the store no longer counts as open; its names still belong to it
    // though SQLite has removed the -wal and -shm.
    close();
    ASSERT_FALSE(fs::exists(path() + "-wal"));
    EXPECT_TRUE(is_file_of_database(path() + "-wal", path()));
    EXPECT_FALSE(is_database_file(QString::fromStdString(path())));
    open();
    EXPECT_TRUE(is_database_file(QString::fromStdString(path() + "-wal")));
}

TEST_F(DatabaseFilesTest, UserFileReadsAndWritesRefuseTheDatabasesFiles) {
    const auto locks = own_locks(path());
    const auto before = database_file_paths(path());
    std::array<std::optional<FileId>, 3> ids;
    // Taken before the attempts, because a write that renames a new file into place keeps the path
    // but changes the identity.
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = file_id(before[i]);
    for (const std::string& p : before) {
        const QString file = QString::fromStdString(p);
        EXPECT_EQ(write_file_whole(file, "name,stock\n"), QString(kDatabaseFileRefusal)) << p;
        EXPECT_EQ(read_file_whole(file).error, QString(kDatabaseFileRefusal)) << p;
    }
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(file_id(before[i]), ids[i]) << before[i];
    EXPECT_EQ(own_locks(path()), locks);
    // Shows that the store's connection still works after the refused reads and writes.
    EXPECT_TRUE(add("Still Here").ok);

    // A backup may not take the place of any of them either.
    for (const std::string& p : before) EXPECT_FALSE(backup_database(path(), p).ok) << p;
    EXPECT_TRUE(store().files_intact());
}

TEST_F(DatabaseFilesTest, TheStoresOwnWorkAndOtherProgramsLeaveItsFilesInPlace) {
    const auto locks = own_locks(path());
    ASSERT_EQ(locks.size(), 2u);
    // The store stays open throughout, so no other connection is the last one to close, and SQLite
    // keeps the -wal. TRUNCATE cuts that file to zero bytes without deleting it.
    struct Case { const char* what; std::function<void()> act; } cases[] = {
        {"another program opens and closes the database", [&] { EXPECT_EQ(outside_open_and_close(path()), 0); }},
        {"a checkpoint truncates the -wal", [&] { exec("PRAGMA wal_checkpoint(TRUNCATE)"); }},
        {"a second connection of this process opens and closes it", [&] { count("SELECT COUNT(*) FROM patients"); }},
        {"a backup reads it", [&] { EXPECT_TRUE(backup_database(path(), in_folder("copy.db")).ok); }},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_TRUE(store().files_intact()) << c.what;
        EXPECT_TRUE(add(c.what).ok) << c.what;
        EXPECT_TRUE(fs::exists(path() + "-wal")) << c.what;
        EXPECT_EQ(own_locks(path()), locks) << c.what;
    }
    close();
    // Each case added one patient, so four rows must be in the file once the store is closed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM patients"), static_cast<std::int64_t>(std::size(cases)));
}

TEST_F(DatabaseFilesTest, WritesStopOnceTheFilesWereDeletedOrReplacedUnderTheStore) {
    // The copy has the same bytes but is a new file, and the rename puts it under the old name.
    // Only the file's identity gives the exchange away, not its path or content.
    const auto replace = [](const std::string& file) {
        fs::copy_file(file, file + ".new");
        fs::rename(file + ".new", file);
    };
    struct Case { const char* what; std::function<void(const std::string&)> change; } cases[] = {
        {"locks dropped, then another program opens and closes the database",
         [](const std::string& db) {
             // Drops the store's locks while its connection stays open, so the program started
             // next finds no other user of the database.
             open_and_close_beside_sqlite(db);
             EXPECT_TRUE(own_locks(db).empty());
             EXPECT_EQ(outside_open_and_close(db), 0);
             EXPECT_FALSE(fs::exists(db + "-wal"));  // checkpointed and deleted, as the last user would
         }},
        {"the -wal deleted", [](const std::string& db) { fs::remove(db + "-wal"); }},
        {"the -wal replaced", [&](const std::string& db) { replace(db + "-wal"); }},
        {"the -shm replaced", [&](const std::string& db) { replace(db + "-shm"); }},
        {"the database replaced", [&](const std::string& db) { replace(db); }},
    };
    for (const Case& c : cases) {
        open();  // a new start, on whatever the last case left
        ASSERT_TRUE(add("Before").ok) << c.what;
        c.change(path());
        try {
            add("After");
            // Reached only when add() returns; a StoreError jumps past it to the handler.
            ADD_FAILURE() << c.what << ": the write was taken";
        } catch (const StoreError& e) {
            EXPECT_STREQ(e.what(), Database::kFilesReplacedMessage) << c.what;
        }
        EXPECT_FALSE(store().files_intact()) << c.what;
        EXPECT_THROW(store().set_setting("currency", "$"), StoreError) << c.what;  // and every write after it
        close();
        // Counted after the close and for 'After' alone, since the 'Before' rows pile up from case
        // to case.
        EXPECT_EQ(count("SELECT COUNT(*) FROM patients WHERE name = 'After'"), 0) << c.what;
    }
}
