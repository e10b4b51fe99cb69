#pragma once
// A virtual X screen of the tests' own (Xvfb), optionally with a real window
// manager on it, so a test can see which windows a program puts up and where
// their frames lie. Tools come from scripts/install-deps --test.
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

namespace medivane::testing {

class VirtualScreen {
public:
    explicit VirtualScreen(const QString& size = "1280x800") {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xwininfo").isEmpty())
            return;
        // -displayfd 1: the server writes its display number once it accepts clients.
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(10000)) return;
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (!out.contains('\n') && t.elapsed() < 20000 && server_.state() == QProcess::Running) {
            server_.waitForReadyRead(200);
            out += server_.readAllStandardOutput();
        }
        if (out.contains('\n')) display_ = ":" + QString::fromUtf8(out).trimmed();
    }
    ~VirtualScreen() {
        for (QProcess* p : {&window_manager_, &server_}) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    const QString& display() const { return display_; }

    // Starts openbox with this configuration file; true once it manages the
    // screen (it has announced itself and the free area on the root window).
    bool start_window_manager(const QString& config_file) {
        if (display_.isEmpty() || QStandardPaths::findExecutable("openbox").isEmpty() ||
            QStandardPaths::findExecutable("xprop").isEmpty())
            return false;
        window_manager_.setProcessEnvironment(environment());
        window_manager_.start("openbox", {"--sm-disable", "--config-file", config_file});
        if (!window_manager_.waitForStarted(10000)) return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && window_manager_.state() == QProcess::Running) {
            if (tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id") &&
                tool("xprop", {"-root", "_NET_WORKAREA"}).contains("="))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // The environment of a program shown on this screen.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }

    // What an X tool (xwininfo, xprop) prints about this screen.
    QString tool(const QString& program, QStringList args) const {
        QProcess p;
        p.start(program, QStringList{"-display", display_} + args);
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The ids of the top-level windows whose title contains the text.
    QStringList windows(const QString& title) const {
        QStringList ids;
        for (const QString& line : tool("xwininfo", {"-root", "-tree"}).split('\n'))
            if (line.contains("\"") && line.section('"', 1, 1).contains(title)) ids << line.trimmed().section(' ', 0, 0);
        return ids;
    }

    // True once a viewable top-level window whose title contains the text is on the screen.
    bool shows(const QString& title) const {
        for (const QString& id : windows(title))
            if (tool("xwininfo", {"-id", id}).contains("IsViewable")) return true;
        return false;
    }

private:
    QProcess server_;
    QProcess window_manager_;
    QString display_;
};

}  // namespace medivane::testing
