// What the program answers on its command line before any window or store.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/version.h"
#include "support/program_run.h"

namespace {

TEST(CommandLine, HelpVersionAndUnknownOptionsAreAnsweredWithoutAWindowOrTheStore) {
    QTemporaryDir dir;
    const QString db = dir.filePath("medivane.db");
    struct Case {
        QStringList args;
        int status;
        QString out;  // in standard output; nothing there when empty
        const char* err;  // in standard error
    } cases[] = {
        {{"--help"}, 0, "Usage: medivane", ""},
        {{"--version"}, 0, QString("medivane ") + medivane::kProgramVersion + "\n", ""},
        {{"--frobnicate"}, 2, "", "unknown option '--frobnicate'"},
        {{"ward-7"}, 2, "", "unknown option 'ward-7'"},
        {{"--help", "--now"}, 2, "", "unknown option '--now'"},
        {{"-h"}, 2, "", "Usage: medivane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // No display and no platform: a window would end the program otherwise.
        const medivane::testing::Ran ran = medivane::testing::run_program(MEDIVANE_BINARY, db, c.args);
        EXPECT_EQ(ran.exit_code, c.status) << ran.err.toStdString();
        if (c.out.isEmpty()) EXPECT_EQ(ran.out, "");
        else EXPECT_TRUE(ran.out.startsWith(c.out)) << ran.out.toStdString();
        EXPECT_TRUE(ran.err.contains(c.err)) << ran.err.toStdString();
        EXPECT_FALSE(QFile::exists(db)) << "the store was opened";
    }
}

}  // namespace
