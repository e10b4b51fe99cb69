// The main window's frame, title bar and borders included, lies in the
// screen's free area under a real window manager (openbox on a virtual
// screen, its margins standing in for a task bar): the tests' offscreen
// platform draws no frames, so only a real one shows a window that does not fit.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "support/test_programs.h"
#include "support/virtual_screen.h"

using medivane::testing::VirtualScreen;

namespace {

// The numbers a property line holds ("_NET_WORKAREA(CARDINAL) = 0, 0, 1366, 728, ...").
QList<int> frame_test_numbers(const QString& line) {
    QList<int> out;
    const QString values = line.section('=', 1);
    static const QRegularExpression number("-?\\d+");
    for (auto it = number.globalMatch(values); it.hasNext();) out << it.next().captured().toInt();
    return out;
}

// What the window manager says of a client window: where its inside is, the
// frame round it and whether it is maximized.
struct Framed {
    QRect inside;
    QRect frame;
    bool maximized = false;
    bool viewable = false;
};

Framed framed(const VirtualScreen& screen, const QString& id) {
    Framed f;
    const QString info = screen.tool("xwininfo", {"-id", id});
    const auto value = [&](const char* name) {
        const QRegularExpression re(QString(name) + ":\\s*(-?\\d+)");
        const auto m = re.match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    f.viewable = info.contains("IsViewable");
    f.inside = QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
    const QString props = screen.tool("xprop", {"-id", id, "_NET_FRAME_EXTENTS", "_NET_WM_STATE"});
    QList<int> extents;  // left, right, top, bottom
    for (const QString& line : props.split('\n')) {
        if (line.startsWith("_NET_FRAME_EXTENTS")) extents = frame_test_numbers(line);
        if (line.startsWith("_NET_WM_STATE"))
            f.maximized = line.contains("_NET_WM_STATE_MAXIMIZED_VERT") && line.contains("_NET_WM_STATE_MAXIMIZED_HORZ");
    }
    if (extents.size() == 4)
        f.frame = f.inside.adjusted(-extents[0], -extents[2], extents[1], extents[3]);
    return f;
}

}  // namespace

TEST(WindowFrame, TheWholeFrameFitsTheScreensFreeAreaUnderAWindowManager) {
    struct Case {
        const char* screen;
        int task_bar;     // height kept free at the bottom
        bool maximized;   // smaller than the usual size: starts maximized
        QSize inside;     // the inside when not maximized; empty: not checked
    } cases[] = {
        {"1366x768", 0, true, {}},
        {"1366x768", 40, true, {}},
        // As tall as the usual size with the task bar off: the title bar
        // would push the bottom off screen, so the inside gives up height.
        {"1440x900", 40, false, {}},
        {"1920x1080", 0, false, {1380, 860}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " task bar " + std::to_string(c.task_bar));
        QTemporaryDir dir;
        QFile config(dir.filePath("rc.xml"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QString("<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                             "<margins><top>0</top><bottom>%1</bottom><left>0</left><right>0</right></margins>"
                             "</openbox_config>\n")
                         .arg(c.task_bar)
                         .toUtf8());
        config.close();
        VirtualScreen screen(c.screen);
        ASSERT_TRUE(screen.start_window_manager(config.fileName()))
            << "needs Xvfb, x11-utils and openbox: scripts/install-deps --test";
        const QList<int> area = frame_test_numbers(screen.tool("xprop", {"-root", "_NET_WORKAREA"}));
        ASSERT_GE(area.size(), 4);
        const QRect free_area(area[0], area[1], area[2], area[3]);

        QProcess program;
        program.setProcessEnvironment(screen.environment());
        program.start(medivane::testing::beside_test_program_q(MAIN_WINDOW_DRIVER), {dir.filePath("medivane.db")});
        ASSERT_TRUE(program.waitForStarted(10000));
        // Generous on a busy machine; the case ends once the frame has stayed
        // put for three looks in a row.
        Framed last;
        int same = 0;
        QElapsedTimer t;
        t.start();
        while (same < 3 && t.elapsed() < 60000 && program.state() == QProcess::Running) {
            QThread::msleep(300);
            const QStringList ids = screen.windows("Desktop Workstation");
            if (ids.isEmpty()) continue;
            const Framed now = framed(screen, ids.front());
            if (!now.viewable || now.frame.isNull()) continue;
            same = now.frame == last.frame && now.maximized == last.maximized ? same + 1 : 0;
            last = now;
        }
        const bool running = program.state() == QProcess::Running;
        program.kill();
        program.waitForFinished(5000);
        ASSERT_TRUE(running) << QString::fromUtf8(program.readAllStandardError()).toStdString();
        ASSERT_EQ(same, 3) << "the window did not settle";
        EXPECT_TRUE(free_area.contains(last.frame))
            << "frame " << last.frame.x() << "," << last.frame.y() << " " << last.frame.width() << "x"
            << last.frame.height() << " in " << free_area.width() << "x" << free_area.height();
        EXPECT_EQ(last.maximized, c.maximized);
        if (!c.inside.isEmpty()) EXPECT_EQ(last.inside.size(), c.inside);
    }
}
