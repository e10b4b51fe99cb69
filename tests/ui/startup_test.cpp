#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "core/paths.h"

namespace {

struct Outcome {
    int exit_code;
    QString err;
};

Outcome run_program(const QString& db_path) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MEDIVANE_DB", db_path);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("MEDIVANE_ADMIN_PASSWORD", "pw");
    p.setProcessEnvironment(env);
    p.start(MEDIVANE_BINARY, {});
    if (!p.waitForStarted(10000)) return {-1, "did not start"};
    // The sign-in dialog waits for a person; close it as a person would.
    if (!p.waitForFinished(3000)) {
        p.terminate();
        p.waitForFinished(5000);
        return {-2, QString::fromUtf8(p.readAllStandardError())};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

TEST(Startup, UnopenableStoreExitsWithStatusOneAndSaysWhy) {
    Outcome o = run_program("/nonexistent-folder/medivane.db");
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_TRUE(o.err.contains("Cannot open the database /nonexistent-folder/medivane.db")) << o.err.toStdString();
}

TEST(Startup, OpenableStoreWaitsAtTheSignIn) {
    QTemporaryDir dir;
    Outcome o = run_program(dir.filePath("medivane.db"));
    EXPECT_EQ(o.exit_code, -2) << o.err.toStdString();  // still running: the dialog is up
    EXPECT_TRUE(QFile::exists(dir.filePath("medivane.db")));
}

TEST(Startup, DatabaseLocationFollowsTheEnvironment) {
    qputenv("MEDIVANE_DB", "/srv/h/medivane.db");
    EXPECT_EQ(medivane::database_location("/opt/medivane").path, "/srv/h/medivane.db");
    qunsetenv("MEDIVANE_DB");
    QTemporaryDir dir;
    auto where = medivane::database_location(dir.path());
    EXPECT_EQ(where.path, dir.filePath("medivane.db"));
    EXPECT_FALSE(where.fallback);
}
