#pragma once
// The real program started in one of its command-line modes, without a window.
#include <QProcess>
#include <QStringList>

#include "support/test_programs.h"

namespace medivane::testing {

struct Ran {
    int exit_code;
    QString out, err;
};

// Runs the program at `program` (relative to the test program's folder) on
// the database at db_path with the arguments, to its end.
inline Ran run_program(const char* program, const QString& db_path, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MEDIVANE_DB", db_path);
    env.remove("DISPLAY");  // no window is needed
    env.insert("QT_QPA_PLATFORM", "none-at-all");
    p.setProcessEnvironment(env);
    p.start(beside_test_program_q(program), args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}, "did not finish"};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace medivane::testing
