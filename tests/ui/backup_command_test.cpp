/*
 * Runs the built program with --backup and --restore on a database in a temporary directory, then
 * checks exit codes, output and the files left behind. The steps build on each other: the copy is
 * taken with one patient stored, a second is added, and the restore has to bring the count back to
 * one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <memory>

#include "db/backup.h"
#include "db/database.h"
#include "support/records.h"
#include "support/program_run.h"

namespace {

using medivane::testing::Ran;

// The real program in one of its command-line modes, on the database at db_path.
Ran run_program(const QString& db_path, const QStringList& args) {
    return medivane::testing::run_program(MEDIVANE_BINARY, db_path, args);
}

TEST(BackupCommand, BacksUpAndRestoresWithoutAWindow) {
    QTemporaryDir dir;
    const QString db = dir.filePath("medivane.db"), copy = dir.filePath("copy.db");
    {
        // The block closes this connection before the program opens the same file.
        medivane::Database store(db.toStdString(), std::string("pw"));
        store.add_patient(::medivane::testing::patient_record({{"name", "Asha"}}));
    }
    const mode_t umask_before = ::umask(022);  // the program inherits it
    Ran backup = run_program(db, {"--backup", copy});
    ::umask(umask_before);
    EXPECT_EQ(backup.exit_code, 0) << backup.err.toStdString();
    EXPECT_TRUE(backup.out.contains("Backed up")) << backup.out.toStdString();
    EXPECT_EQ(medivane::check_database_file(copy.toStdString()), std::nullopt);
    struct stat st {};
    // Under umask 022 a file created with the usual 0666 would end up 0644, so 0600 shows the mode
    // does not depend on the umask.
    ASSERT_EQ(::stat(copy.toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the copy holds every record: the owner's alone

    {
        // A running workstation holds its database.
        medivane::WorkstationLock running(db.toStdString());
        // The lock lives until the end of this block, so the same command can succeed further
        // down.
        Ran refused = run_program(db, {"--restore", copy});
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_TRUE(refused.err.contains("running workstation")) << refused.err.toStdString();
    }
    {
        medivane::Database store(db.toStdString());
        store.add_patient(::medivane::testing::patient_record({{"name", "After"}}));
    }
    Ran restore = run_program(db, {"--restore", copy});
    EXPECT_EQ(restore.exit_code, 0) << restore.err.toStdString();
    EXPECT_TRUE(restore.out.contains("before-restore-")) << restore.out.toStdString();
    medivane::Database store(db.toStdString());
    // Only Asha is left, because "After" was added once the copy existed.
    EXPECT_EQ(store.get_patients().size(), 1u);

    struct Case { QStringList args; } bad[] = {{{"--backup"}}, {{"--restore", dir.filePath("absent.db")}}};
    for (const auto& c : bad) EXPECT_EQ(run_program(db, c.args).exit_code, 1) << c.args.join(' ').toStdString();
}

}  // namespace
