// A database that an older version of the program last opened is copied,
// checked, before this version's start-up brings it up to date; the file
// keeps the version that last did (SQLite's user_version).
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/version.h"
#include "db/backup.h"
#include "support/records.h"
#include "support/temp_store.h"

using namespace medivane;
using namespace medivane::testing;
namespace fs = std::filesystem;

namespace {

class UpgradeTest : public TempStore {
protected:
    // The file as a program of that version number leaves it (0: one from
    // before the number was kept), with the store closed.
    void left_by(std::int64_t code) {
        close();
        exec("PRAGMA user_version = " + std::to_string(code));
    }
    std::string copy() const { return upgrade_copy_path(path()); }
    static std::int64_t count_in(const std::string& file, const std::string& sql) {
        SQLite::Database db(file, SQLite::OPEN_READONLY);
        return db.execAndGet(sql).getInt64();
    }
    static unsigned permissions_of(const std::string& file) {
        struct stat st {};
        ::stat(file.c_str(), &st);
        return st.st_mode & 07777;
    }
};

TEST_F(UpgradeTest, AnOlderFileIsCopiedBeforeItIsUpdatedAndThatIsSaidOnce) {
    ASSERT_TRUE(store().add_patient(patient_record({{"name", "Asha"}})).ok);
    EXPECT_EQ(store().upgrade_notice(), "");  // a new file is this version's from the start
    EXPECT_EQ(count("PRAGMA user_version"), kProgramVersionCode);
    EXPECT_EQ(copy(), path() + ".before-upgrade-" + kProgramVersion);

    struct Case {
        const char* what;
        std::int64_t left_by;
        const char* said;           // in the notice; null: nothing to say, no copy
        std::int64_t version_after;
    } cases[] = {
        {"from before versions were kept", 0, "last opened by an earlier version", kProgramVersionCode},
        {"of version 0.9.3", 9003, "last opened by version 0.9.3", kProgramVersionCode},
        {"of a release just before", kProgramVersionCode - 1, "last opened by version", kProgramVersionCode},
        {"of this version", kProgramVersionCode, nullptr, kProgramVersionCode},
        // An older program on a newer file leaves it the newer one's.
        {"of a newer version", kProgramVersionCode + 1000, nullptr, kProgramVersionCode + 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(copy());
        left_by(c.left_by);
        const std::string notice = open().upgrade_notice();
        EXPECT_EQ(count("PRAGMA user_version"), c.version_after);
        if (!c.said) {
            EXPECT_EQ(notice, "");
            EXPECT_FALSE(fs::exists(copy()));
            continue;
        }
        EXPECT_NE(notice.find(c.said), std::string::npos) << notice;
        EXPECT_NE(notice.find(std::string("updated for version ") + kProgramVersion), std::string::npos) << notice;
        EXPECT_NE(notice.find(copy()), std::string::npos) << notice;
        // The copy is the file as it was: a checked backup, the owner's alone.
        ASSERT_TRUE(fs::exists(copy()));
        EXPECT_EQ(check_database_file(copy()), std::nullopt);
        EXPECT_EQ(permissions_of(copy()), 0600u);
        EXPECT_EQ(count_in(copy(), "PRAGMA user_version"), c.left_by);
        EXPECT_EQ(count_in(copy(), "SELECT COUNT(*) FROM patients WHERE name = 'Asha'"), 1);
        EXPECT_EQ(open().upgrade_notice(), "") << "said once";
    }
}

TEST_F(UpgradeTest, ACopyFromAnUnfinishedUpgradeIsKeptAndWithoutACopyNothingIsUpdated) {
    // A start that wrote the copy and then stopped: the copy holds the older file.
    left_by(0);
    std::ofstream(copy()) << "the older file";
    EXPECT_NE(open().upgrade_notice().find(copy()), std::string::npos);
    std::ifstream kept(copy());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the older file");
    fs::remove(copy());

    // A copy that cannot be written (its temporary name is taken by a
    // folder): the file is not opened, so not updated, and the reason names the copy.
    left_by(0);
    fs::create_directories(copy() + ".part/in-the-way");
    try {
        open();
        ADD_FAILURE() << "opened without its copy";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find(copy()), std::string::npos) << e.what();
    }
    EXPECT_EQ(count("PRAGMA user_version"), 0);
    EXPECT_FALSE(fs::exists(copy()));
    fs::remove_all(copy() + ".part");
    EXPECT_NE(open().upgrade_notice(), "");
    EXPECT_EQ(count("PRAGMA user_version"), kProgramVersionCode);
}

}  // namespace
