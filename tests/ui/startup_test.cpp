#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "core/paths.h"
#include "support/test_programs.h"
#include "support/virtual_screen.h"

namespace {

struct RunOutcome {
    int exit_code;
    QString err;
};

QProcessEnvironment program_environment(const QString& db_path) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MEDIVANE_DB", db_path);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("MEDIVANE_ADMIN_PASSWORD", "pw");
    return env;
}

RunOutcome run_to_end(const QString& db_path) {
    QProcess p;
    p.setProcessEnvironment(program_environment(db_path));
    p.start(medivane::testing::beside_test_program_q(MEDIVANE_BINARY), {});
    if (!p.waitForStarted(10000)) return {-1, "did not start"};
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return {-2, "still running"};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

// Restores an environment variable when the test ends.
class EnvForTest {
public:
    EnvForTest(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        if (had_) before_ = qgetenv(name);
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    }
    ~EnvForTest() {
        if (had_) qputenv(name_, before_);
        else qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray before_;
};

}  // namespace

TEST(Startup, UnopenableStoreExitsWithStatusOneAndSaysWhy) {
    // A missing folder is made; one under a file cannot be, even by root.
    QTemporaryDir dir;
    QFile(dir.filePath("a-file")).open(QIODevice::WriteOnly);
    const QString db = dir.filePath("a-file/hospital/medivane.db");
    RunOutcome o = run_to_end(db);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_TRUE(o.err.contains("Cannot open the database " + db)) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("the folder " + dir.filePath("a-file/hospital") + " does not exist and cannot be created"))
        << o.err.toStdString();
}

TEST(Startup, OpenableStoreShowsTheSignInWindow) {
    medivane::testing::VirtualScreen screen;
    ASSERT_FALSE(screen.display().isEmpty()) << "needs Xvfb and xwininfo: scripts/install-deps --test";
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = program_environment(dir.filePath("medivane.db"));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", screen.display());
    p.setProcessEnvironment(env);
    p.start(medivane::testing::beside_test_program_q(MEDIVANE_BINARY), {});
    ASSERT_TRUE(p.waitForStarted(10000));
    QElapsedTimer t;
    t.start();
    bool shown = false;
    // Generous: a slow, busy machine may take long to start the program; the
    // test ends as soon as the window is up.
    while (!shown && t.elapsed() < 60000 && p.state() == QProcess::Running) {
        QThread::msleep(100);
        shown = screen.shows("Secure Sign In");
    }
    const bool running = p.state() == QProcess::Running;
    p.kill();
    p.waitForFinished(5000);
    EXPECT_TRUE(shown) << QString::fromUtf8(p.readAllStandardError()).toStdString();
    EXPECT_TRUE(running) << "the program ended instead of waiting at the sign-in";
    EXPECT_TRUE(QFile::exists(dir.filePath("medivane.db")));
}

TEST(Startup, DatabaseLocationFollowsTheEnvironment) {
    QTemporaryDir dir;
    // A folder that does not exist yet is made as the per-user one is: the owner's alone.
    const QString named = dir.filePath("srv/hospital/medivane.db");
    EnvForTest db("MEDIVANE_DB", named.toUtf8());
    EXPECT_EQ(medivane::database_location("/opt/medivane").path, named);
    for (const char* folder : {"srv", "srv/hospital"}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.filePath(folder).toUtf8().constData(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_FALSE(QFile::exists(named));  // the store makes the file
    qunsetenv("MEDIVANE_DB");
    auto where = medivane::database_location(dir.path());
    EXPECT_EQ(where.path, dir.filePath("medivane.db"));
    EXPECT_FALSE(where.fallback);
    EXPECT_EQ(medivane::fallback_notice(where), "");
}

TEST(Startup, UnwritableProgramFolderFallsBackToThePerUserFolderAndSaysSo) {
    QTemporaryDir home;
    EnvForTest db("MEDIVANE_DB", QByteArray());
    EnvForTest data("XDG_DATA_HOME", home.path().toUtf8());
    // A folder that does not exist cannot be written, even by root.
    const QString program_dir = home.filePath("gone/bin");
    const QString expected = home.filePath("medivane/medivane.db");

    auto first = medivane::database_location(program_dir);
    EXPECT_EQ(first.path, expected);
    EXPECT_TRUE(first.fallback);
    EXPECT_TRUE(first.fresh);
    EXPECT_TRUE(QDir(home.filePath("medivane")).exists());
    struct stat st {};
    ASSERT_EQ(::stat(home.filePath("medivane").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // the folder made for the database is the owner's alone
    const QString notice = medivane::fallback_notice(first);
    EXPECT_TRUE(notice.contains(expected)) << notice.toStdString();
    EXPECT_TRUE(notice.contains("new, empty database")) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QDir(program_dir).filePath("medivane.db"))) << notice.toStdString();

    // Later starts use the same file; with no records beside the program there is nothing to say.
    QFile(expected).open(QIODevice::WriteOnly);
    auto later = medivane::database_location(program_dir);
    EXPECT_EQ(later.path, expected);
    EXPECT_FALSE(later.fresh);
    EXPECT_EQ(medivane::fallback_notice(later), "");
}

TEST(Startup, AProgramInASystemFolderKeepsTheDatabaseInThePerUserFolder) {
    QTemporaryDir home;
    EnvForTest db("MEDIVANE_DB", QByteArray());
    EnvForTest data("XDG_DATA_HOME", home.path().toUtf8());
    const QString per_user = home.filePath("medivane/medivane.db");
    // Root may write /usr/bin; the records still never go there.
    struct Case { QString program_dir; QString expected; } cases[] = {
        {"/usr/bin", per_user},
        {"/usr/local/bin", per_user},
        {"/opt/medivane/bin", per_user},
        {"/bin", per_user},
        {"/usr/bin/../bin", per_user},
        {home.filePath("usr/bin"), home.filePath("usr/bin/medivane.db")},  // unpacked under a home folder
    };
    QDir().mkpath(home.filePath("usr/bin"));
    for (const Case& c : cases) {
        const auto where = medivane::database_location(c.program_dir);
        EXPECT_EQ(where.path, c.expected) << c.program_dir.toStdString();
        EXPECT_FALSE(where.fallback) << c.program_dir.toStdString();
        EXPECT_EQ(medivane::fallback_notice(where), "") << c.program_dir.toStdString();
    }
}
