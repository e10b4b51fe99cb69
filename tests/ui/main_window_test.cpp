/*
 * Exercises the main window as a whole: role-based navigation, sign-out and closing, theme and
 * language, live updates, the LAN server, the sync worker and the backup warning. Tests build a
 * window over the fixture's store, often swap real views for fakes that log their reloads, then
 * act and compare the log. The rule behind many of them is that a change reloads just the view on
 * screen and marks the others stale until they are shown. Background work reports through the
 * event loop, so those tests wait for a visible outcome rather than assume one.
 */
#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "services/backup_service.h"
#include "services/i18n.h"
#include "services/lan_server.h"
#include "services/revision_source.h"
#include "support/fake_prompts.h"
#include "support/records.h"
#include "support/sign_in.h"
#include "support/temp_store.h"
#include "ui/components/guarded.h"
#include "ui/components/header.h"
#include "ui/components/sidebar.h"
#include "ui/components/table_helpers.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/main_window.h"
#include "ui/styles.h"
#include "ui/views/pos_view.h"
#include "ui/views/refreshable.h"
#include "ui/views/settings_view.h"
#include "ui/window_size.h"

using namespace medivane;
using medivane::testing::FakePrompts;
using medivane::testing::TempStore;
using medivane::testing::when_sign_in_shows;
using medivane::testing::session_user;

namespace {

// A module view that notes each reload in a shared log.
class FakeView : public QWidget, public Refreshable {
public:
    // The log is held by reference and must outlive the view. The fixture's own vector does, since
    // the windows are locals of the tests.
    FakeView(int index, std::vector<int>& log) : index_(index), log_(log) {}
    void refresh_data() override { log_.push_back(index_); }

private:
    int index_;
    std::vector<int>& log_;
};

// A revision source set by hand: raising value stands for a change to the data, and setting fail
// makes the next read throw.
class FakeRevisions : public RevisionSource {
public:
    std::int64_t value = 1;
    bool fail = false;
    std::int64_t revision() const override {
        if (fail) throw std::runtime_error("server gone");
        return value;
    }
};

}  // namespace

class MainWindowTest : public TempStore {
protected:
    // The style sheet is set on the application, which all tests share, so it is cleared here to
    // keep a theme from carrying over into the next test.
    void TearDown() override {
        qApp->setStyleSheet(QString());
        TempStore::TearDown();
    }

    // Builds a window that is not shown yet. With the default services there is no revision
    // source, LAN server or sync worker.
    std::unique_ptr<MainWindow> window(const Row& u, BackgroundServices services = {}) {
        return std::make_unique<MainWindow>(store(), u, std::move(services));
    }
    // Refreshable stand-ins at the given indexes; their reloads go to log.
    void install_fakes(MainWindow& w, std::initializer_list<int> indexes) {
        for (int i : indexes) w.install_view(i, new FakeView(i, log));
        // Cleared after installing, so the log holds just the reloads the test itself causes.
        log.clear();
    }
    static QString title(const MainWindow& w) { return w.header()->findChild<QLabel*>("HeaderTitle")->text(); }
    // Gives the object name of the highlighted sidebar button, found by its style class, or an
    // empty string when none is highlighted.
    static QString active(const MainWindow& w) {
        for (const auto& b : w.sidebar()->buttons())
            if (b.button->property("class").toString() == "nav-button-active") return b.button->objectName();
        return {};
    }

    // View indexes in the order they were reloaded, so a test can check both which views reloaded
    // and how often.
    std::vector<int> log;
};

TEST_F(MainWindowTest, EachRoleOpensOnItsFirstModule) {
    struct Case { const char* role; int index; const char* title; } cases[] = {
        {"ADMIN", 0, "Dashboard"},
        {"DOCTOR", 0, "Dashboard"},
        {"NURSE", 0, "Dashboard"},
        {"PHARMACIST", 5, "Pharmacy & Medication Stock"},
        {"BILLING_CLERK", 6, "Point of Sale (POS) Counter"},
    };
    for (const auto& c : cases) {
        auto w = window(session_user(c.role));
        EXPECT_EQ(w->stack()->currentIndex(), c.index) << c.role;
        EXPECT_EQ(title(*w), c.title) << c.role;
        EXPECT_EQ(active(*w), QString("nav_button_%1").arg(c.index)) << c.role;
        EXPECT_EQ(w->header()->findChild<QLabel*>("role_badge")->text(), c.role);
    }
}

TEST_F(MainWindowTest, IsBuiltAsDesigned) {
    auto w = window(session_user("ADMIN"));
    EXPECT_EQ(w->windowTitle(), "Medivane Hospital Management Desktop Workstation");
    EXPECT_EQ(w->minimumSize(), QSize(1080, 720));
    // Sized to the screen it opens on (the test screen is smaller than the usual size).
    EXPECT_EQ(w->size(), first_window_size(w->screen()->availableGeometry().size()));
    // A view's index must equal its position in the stack, because navigation and the tests use
    // one number for both. Asking for the index just past the end gives null.
    for (int i = 0; i < MainWindow::kViewCount; ++i) {
        ASSERT_NE(w->view(i), nullptr);
        EXPECT_EQ(w->stack()->indexOf(w->view(i)), i);
    }
    EXPECT_EQ(w->view(MainWindow::kViewCount), nullptr);
    EXPECT_EQ(w->live_update_timer()->interval(), 2500);
    EXPECT_TRUE(w->live_update_timer()->isActive());
    EXPECT_TRUE(w->is_dark());
}

TEST_F(MainWindowTest, NavigationOutsideTheRoleIsIgnored) {
    auto w = window(session_user("NURSE"));
    install_fakes(*w, {0, 3, 4, 5, 7});
    // The list mixes modules that other roles open, such as 4 and 5, with -1, which is no view at
    // all. Each must leave the page, the title and the log untouched.
    for (int index : {4, 5, 7, 11, 12, 13, -1}) {
        w->navigate_to_view(index, "Elsewhere");
        EXPECT_EQ(w->stack()->currentIndex(), 0) << index;
        EXPECT_EQ(title(*w), "Dashboard") << index;
    }
    EXPECT_TRUE(log.empty());

    QTest::mouseClick(w->sidebar()->findChild<QPushButton*>("nav_button_3"), Qt::LeftButton);
    EXPECT_EQ(w->stack()->currentIndex(), 3);
    EXPECT_EQ(title(*w), "Beds & Inpatient Wards");
    EXPECT_EQ(log, std::vector<int>{3});  // shown, so reloaded
}

TEST_F(MainWindowTest, TheAdministratorOpensTheAuditLogWithoutAddingToIt) {
    auto w = window(session_user("ADMIN"));
    // Counted before the click and again after it, so a record written by merely opening the log
    // would show as a difference.
    const std::int64_t rows = store().count_audit({});
    QTest::mouseClick(w->sidebar()->findChild<QPushButton*>("nav_button_11"), Qt::LeftButton);
    EXPECT_EQ(w->stack()->currentIndex(), kAuditLogView);
    EXPECT_EQ(w->stack()->currentWidget()->objectName(), "AuditLogView");
    EXPECT_EQ(title(*w), "Audit Log");
    EXPECT_EQ(store().count_audit({}), rows);

    // Nobody else gets there, however asked.
    for (const char* role : {"DOCTOR", "NURSE", "PHARMACIST", "BILLING_CLERK"}) {
        // The new session must also move the window off the audit log, which the administrator
        // still had open when the first of these roles signs in.
        w->apply_user_session(session_user(role));
        w->navigate_to_view(kAuditLogView, "Audit Log");
        EXPECT_NE(w->stack()->currentIndex(), kAuditLogView) << role;
    }
}

TEST_F(MainWindowTest, ARoleWithoutModulesSeesNoModuleView) {
    auto w = window(session_user("ADMIN"));
    w->navigate_to_view(8, "Staff Directory & Doctor Creation");
    // Role names are matched by case: "admin" is not "ADMIN", so this user gets an empty sidebar
    // and the placeholder page, and navigation is refused as well.
    w->apply_user_session(session_user("admin"));
    EXPECT_TRUE(w->sidebar()->buttons().empty());
    EXPECT_EQ(w->stack()->currentWidget()->objectName(), "no_module_page");
    EXPECT_EQ(title(*w), "");
    w->navigate_to_view(8, "Staff Directory & Doctor Creation");
    EXPECT_EQ(w->stack()->currentWidget()->objectName(), "no_module_page");
}

TEST_F(MainWindowTest, SwitchingUserOpensTheNewRolesFirstModule) {
    auto prompts = FakePrompts::install();
    ASSERT_TRUE(store()
                    .create_user(::medivane::testing::staff_record({{"username", "phil"}, {"full_name", "Phil Pharma"},
                                                                     {"role", "PHARMACIST"}, {"password", "pw-phil"}}))
                    .ok);
    bool stopped = false;
    // The flag would be set if switching users ran the close order. It must stay false, since the
    // window and its services carry on for the next user.
    auto w = window(session_user("ADMIN"), {.stop_lan_server = [&] { stopped = true; }});
    install_fakes(*w, {0, 5, 9});
    w->show();
    w->navigate_to_view(10, "Hospital Settings");
    log.clear();

    bool hidden_while_asking = false;
    // Arranged before the click, because the whole sign-in runs inside it: the checks right after
    // the click already expect the new user.
    when_sign_in_shows([&](LoginDialog& d) {
        hidden_while_asking = !w->isVisible();
        QTest::keyClicks(d.findChild<QLineEdit*>("username_input"), "phil");
        QTest::keyClicks(d.findChild<QLineEdit*>("password_input"), "pw-phil");
        QTest::mouseClick(d.findChild<QPushButton*>("login_button"), Qt::LeftButton);
    });
    QTest::mouseClick(w->sidebar()->findChild<QPushButton*>("BtnLogout"), Qt::LeftButton);

    EXPECT_TRUE(hidden_while_asking);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(prompts.fake->shown.empty());
    EXPECT_EQ(w->current_user().text("username"), "phil");
    EXPECT_EQ(w->stack()->currentIndex(), 5);
    EXPECT_EQ(active(*w), "nav_button_5");
    EXPECT_EQ(title(*w), "Pharmacy & Medication Stock");
    // Shown once by navigation; the views off screen wait until they are shown.
    EXPECT_EQ(log, std::vector<int>{5});
    // These views were last filled for the previous user, so they must be marked to reload before
    // the new one sees them.
    EXPECT_TRUE(w->is_stale(0));
    EXPECT_TRUE(w->is_stale(9));
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(w->live_update_timer()->isActive());
}

TEST_F(MainWindowTest, CancellingTheNewSignInRunsTheCloseOrder) {
    std::vector<std::string> order;
    // The callback needs the window, which does not exist until the callbacks have been passed to
    // it. It captures this pointer by reference, and the pointer is set once the window is built.
    MainWindow* raw = nullptr;
    auto w = window(session_user("ADMIN"), {
        .stop_sync_worker = [&] { order.push_back(raw->live_update_timer()->isActive() ? "worker, timer on" : "worker"); },
        .stop_lan_server = [&] { order.push_back("server"); },
    });
    raw = w.get();
    w->show();
    when_sign_in_shows([](LoginDialog& d) { d.reject(); });
    w->prompt_logout();
    // A plain "worker" also proves that the live update timer was stopped before the worker, since
    // the callback would otherwise have added "timer on".
    EXPECT_EQ(order, (std::vector<std::string>{"worker", "server"}));
    EXPECT_FALSE(w->isVisible());
    // Cancelling replaces nobody: the old user stays current while the window closes.
    EXPECT_EQ(w->current_user().text("role"), "ADMIN");
    w->close();  // runs once only
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(MainWindowTest, ClosingTheWindowRunsTheCloseOrder) {
    std::vector<std::string> order;
    auto w = window(session_user("NURSE"), {
        .stop_sync_worker = [&] { order.push_back("worker"); },
        .stop_lan_server = [&] { order.push_back("server"); },
    });
    w->show();
    EXPECT_TRUE(w->close());
    // Once the window is closed, no further tick may check for updates.
    EXPECT_FALSE(w->live_update_timer()->isActive());
    EXPECT_EQ(order, (std::vector<std::string>{"worker", "server"}));
}

TEST_F(MainWindowTest, ThemeToggleSwapsTheSheetAndTheWindowFlag) {
    qApp->setStyleSheet(DARK_THEME);
    auto w = window(session_user("ADMIN"));
    auto* table = new QTableWidget(1, 1);
    w->install_view(7, table);
    auto* theme = w->header()->findChild<QPushButton*>("theme_button");

    // Filled while the window is dark, so the cell takes the dark theme's colour for "Unpaid",
    // which is checked after the toggle.
    set_status_cell(table, 0, 0, "Unpaid", window_is_dark(table));
    QTest::mouseClick(theme, Qt::LeftButton);
    EXPECT_FALSE(w->is_dark());
    EXPECT_FALSE(window_is_dark(table));
    EXPECT_EQ(qApp->styleSheet(), LIGHT_THEME);
    // Drawn before the toggle: keeps its colour until its view reloads.
    EXPECT_EQ(table->item(0, 0)->foreground().color(), QColor("#fbbf24"));
    EXPECT_TRUE(table->item(0, 0)->font().bold());

    QTest::mouseClick(theme, Qt::LeftButton);
    EXPECT_TRUE(w->is_dark());
    EXPECT_EQ(qApp->styleSheet(), DARK_THEME);
    EXPECT_TRUE(window_is_dark(new QTableWidget(w.get())));  // any widget of the window
    QWidget loose;
    EXPECT_TRUE(window_is_dark(&loose));  // a window that does not say counts as dark
}

TEST_F(MainWindowTest, AThemeChangeReloadsTheViewOnScreenAndMarksTheOthers) {
    // Status colours are chosen for one theme when the cells are filled.
    qApp->setStyleSheet(DARK_THEME);
    auto w = window(session_user("ADMIN"));
    install_fakes(*w, {0, 3});
    w->navigate_to_view(3, "Beds & Inpatient Wards");
    log.clear();
    w->toggle_theme();
    EXPECT_EQ(log, std::vector<int>{3});
    EXPECT_TRUE(w->is_stale(0));
    w->toggle_theme();
}

TEST_F(MainWindowTest, LiveUpdatesReloadOnlyTheViewOnScreen) {
    FakeRevisions revisions;
    revisions.value = 7;
    auto w = window(session_user("ADMIN"), {.revisions = &revisions});
    // The window takes the source's revision as its starting point when it is built. The first
    // check then finds 7 again and reloads nothing.
    EXPECT_EQ(w->last_known_revision(), 7);
    install_fakes(*w, {0, 3});
    w->navigate_to_view(3, "Beds & Inpatient Wards");
    log.clear();

    w->check_live_updates();
    EXPECT_TRUE(log.empty());
    revisions.value = 8;
    w->check_live_updates();
    EXPECT_EQ(log, std::vector<int>{3});
    EXPECT_EQ(w->last_known_revision(), 8);

    // A source that throws must not stop the window: the check swallows the error, and later
    // checks work again.
    revisions.fail = true;
    EXPECT_NO_THROW(w->check_live_updates());
    revisions.fail = false;
    w->navigate_to_view(6, "Point of Sale (POS) Counter");  // a plain page: nothing to reload
    revisions.value = 9;
    log.clear();
    w->check_live_updates();
    EXPECT_TRUE(log.empty());
    // The revision moves on to 9 even though nothing was reloaded, so the same change is not
    // reported again on the next check.
    EXPECT_EQ(w->last_known_revision(), 9);
}

TEST_F(MainWindowTest, SaysOnceThatTheDatabaseMustBeReopenedWhenItsFilesAreReplaced) {
    auto prompts = FakePrompts::install();
    auto w = window(session_user("ADMIN"));
    w->check_live_updates();
    EXPECT_TRUE(prompts.fake->shown.empty());

    // This window has no revision source, so the check for replaced files must run without one.
    // The second call finds the files still replaced and must not repeat the message.
    std::filesystem::remove(path() + "-wal");  // another program deleted it
    w->check_live_updates();
    w->check_live_updates();
    ASSERT_EQ(prompts.fake->shown.size(), 1u);
    EXPECT_EQ(prompts.fake->shown[0].kind, "critical");
    EXPECT_EQ(prompts.fake->shown[0].title, "Database Changed");
    EXPECT_EQ(prompts.fake->shown[0].text, Database::kFilesReplacedMessage);
}

TEST_F(MainWindowTest, RunsTheLanServerFromTheSettingUntilItCloses) {
    // The configured port is taken, so the server moves on to the next one.
    QTcpServer taken;
    int port = 0;
    // Tries up to 20 ports, ten apart, and stops at the first that can be bound. If 18571 is free,
    // port is 18571 and the server is expected on 18572. The socket keeps listening throughout the
    // test, so the port stays taken.
    for (int p = 18571; p < 18571 + 200 && !port; p += 10)
        if (taken.listen(QHostAddress::Any, static_cast<quint16>(p))) port = p;
    ASSERT_NE(port, 0);
    store().set_setting("lan_port", port);

    auto w = window(session_user("ADMIN"), {.start_lan_server = true});
    ASSERT_NE(w->lan_server(), nullptr);
    EXPECT_TRUE(w->lan_server()->is_running());
    EXPECT_EQ(w->lan_server()->port(), port + 1);
    // The badge names the port the server bound: the HTTPS one when HTTPS runs.
    const QString badge = w->header()->findChild<QLabel*>("lan_badge")->text();
    const int shown = w->lan_server()->tls_running() ? w->lan_server()->tls_port() : port + 1;
    EXPECT_TRUE(badge.contains(QString(":%1").arg(shown))) << badge.toStdString();
    // The window starts from the server's own revision, so only a later bump counts as a change.
    EXPECT_EQ(w->last_known_revision(), w->lan_server()->revision());

    install_fakes(*w, {0});
    w->lan_server()->bump_revision();  // a LAN client wrote
    w->check_live_updates();
    EXPECT_EQ(log, std::vector<int>{0});

    w->close();
    EXPECT_FALSE(w->lan_server()->is_running());
    QTcpServer again;
    // Binding the same port succeeds only if closing the window really released it.
    EXPECT_TRUE(again.listen(QHostAddress::Any, static_cast<quint16>(port + 1)));
}

TEST_F(MainWindowTest, WithoutARevisionSourceNothingReloads) {
    auto w = window(session_user("ADMIN"));
    install_fakes(*w, {0});
    w->check_live_updates();
    EXPECT_TRUE(log.empty());
}

TEST_F(MainWindowTest, SyncSignalsReachTheBadgeAndTheViews) {
    int triggers = 0;
    auto w = window(session_user("ADMIN"), {.trigger_sync = [&] { ++triggers; }});
    install_fakes(*w, {9, 2, 0});

    // Only the view on screen reloads; the others are marked and reload when shown.
    w->on_sync_finished(3);
    // View 0 is on screen because it is the administrator's first module.
    EXPECT_EQ(log, std::vector<int>{0});
    EXPECT_TRUE(w->is_stale(2));
    EXPECT_TRUE(w->is_stale(9));
    log.clear();
    // A log line concerns just the sync hub: with view 0 on screen nothing reloads, and the same
    // call further down reloads view 9 once it is shown.
    w->on_sync_log("CLOUD_SYNC", "SUCCESS", "3 records");
    EXPECT_TRUE(log.empty());
    w->navigate_to_view(9, "Offline Sync Hub & Ledger");
    EXPECT_EQ(log, std::vector<int>{9});
    // Showing a stale view reloads it once and clears its mark.
    EXPECT_FALSE(w->is_stale(9));
    log.clear();
    w->on_sync_log("CLOUD_SYNC", "SUCCESS", "3 records");
    EXPECT_EQ(log, std::vector<int>{9});

    w->on_sync_status_update("Syncing", "3 pending");
    EXPECT_EQ(w->header()->findChild<QLabel*>("SyncBadge")->text(), QString::fromUtf8("◌ Syncing..."));
    w->trigger_sync();
    EXPECT_EQ(triggers, 1);
}

TEST_F(MainWindowTest, LanguageChangeRebuildsTheSidebarAndReloadsViews) {
    auto w = window(session_user("DOCTOR"));
    install_fakes(*w, {0, 4});
    w->navigate_to_view(4, "EHR & Clinical Prescriptions");
    log.clear();
    w->header()->findChild<QComboBox*>("language_box")->setCurrentIndex(2);
    // Widgets given up with deleteLater() go only when their delete events are delivered. No event
    // loop runs here, so the test delivers them itself before it looks at the rebuilt sidebar.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(i18n::get_current_language(), "fr");
    EXPECT_EQ(log, std::vector<int>{4});
    EXPECT_TRUE(w->is_stale(0));
    EXPECT_EQ(w->stack()->currentIndex(), 4);
    EXPECT_EQ(active(*w), "nav_button_0");  // a rebuild highlights the first module
    // The language is shared by the whole program, and other tests compare English titles, so it
    // is set back.
    i18n::set_language("en");
}

TEST_F(MainWindowTest, PointOfSaleAndSettingsAreNeverReloadedByTheShell) {
    auto w = window(session_user("ADMIN", "Cara Cashier"));
    install_fakes(*w, {6, 10});
    // Showing the view, refreshing all views and finishing a sync must each leave these two alone.
    // They are not even marked stale, as a mark would reload them when next shown.
    for (int index : {6, 10}) {
        w->navigate_to_view(index, "x");
        w->refresh_all_views();
        w->on_sync_finished(1);
        EXPECT_FALSE(w->is_stale(index));
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(MainWindowTest, TheCashierNameFollowsTheSignedInUser) {
    auto w = window(session_user("ADMIN", "Cara Cashier"));
    auto* pos = qobject_cast<POSView*>(w->view(kPOSView));
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->cashier_name(), "Cara Cashier");
    // Only an administrator may change the tax rate at the counter.
    auto* rate = pos->findChild<QDoubleSpinBox*>("pos_tax_rate");
    EXPECT_FALSE(rate->isReadOnly());
    // The session changes on the same view object, so the name and the tax field's lock must be
    // updated in place.
    w->apply_user_session(session_user("BILLING_CLERK", "Bill Clerk"));
    EXPECT_EQ(pos->cashier_name(), "Bill Clerk");
    EXPECT_TRUE(rate->isReadOnly());
}

TEST_F(MainWindowTest, AViewThatFailsToReloadSaysSoInPlaceAndTheWindowGoesOn) {
    // Throws from its reload until the test clears the flag, as a view would when the store cannot
    // be read.
    class Failing : public QWidget, public Refreshable {
    public:
        bool fail = true;
        void refresh_data() override {
            if (fail) throw StoreError("database disk image is malformed", 11);
        }
    };
    FakeRevisions revisions;
    auto prompts = FakePrompts::install();
    auto w = window(session_user("ADMIN"), {.revisions = &revisions});
    auto* failing = new Failing;
    w->install_view(1, failing);
    w->navigate_to_view(1, "Patient Registry");
    // Again on every live update: still no box, which would come back every few seconds.
    revisions.value = 2;
    w->check_live_updates();
    EXPECT_TRUE(prompts.fake->shown.empty());
    ASSERT_NE(load_error_notice(failing), nullptr);
    EXPECT_EQ(load_error_notice(failing)->text(),
              QString::fromUtf8("\u26A0\uFE0F This view could not be loaded: database disk image is malformed"));
    EXPECT_EQ(w->stack()->currentIndex(), 1);

    w->navigate_to_view(3, "Beds & Inpatient Wards");
    EXPECT_EQ(w->stack()->currentIndex(), 3);
    // The notice belongs to the view that failed, so another view shows none.
    EXPECT_EQ(load_error_notice(w->view(3)), nullptr);
    failing->fail = false;
    // Showing the view again retries its reload, and the success takes the notice away.
    w->navigate_to_view(1, "Patient Registry");
    EXPECT_EQ(load_error_notice(failing), nullptr);
}

namespace {

// The pause between passes is 60000 steps of 10 ms, or 600 seconds, so a pass seen later in a test
// is one it asked for. stop_wait limits how long closing waits for the thread, and a test can
// shorten it.
SyncTiming quick_sync(std::chrono::milliseconds stop_wait = std::chrono::milliseconds(2000)) {
    // Passes on demand only: the wait between them is ten minutes.
    return {.wait_step = std::chrono::milliseconds(10), .wait_steps = 60000, .stop_wait = stop_wait};
}

// A regional database that takes every batch.
class AcceptingSender : public OutboxSender {
public:
    // Returns the id of the last change in the batch, or 0 for an empty one: a batch with ids 4, 5
    // and 6 gives 6.
    std::int64_t send(const std::vector<OutboxChange>& batch) override { return batch.empty() ? 0 : batch.back().id; }
    void check() override {}
};

// Ignores the upstream it is given and makes a new sender on each call, so no network is used
// whatever address is set.
SenderFactory accepting() {
    return [](const Upstream&) { return std::make_unique<AcceptingSender>(); };
}

}  // namespace

TEST_F(MainWindowTest, RunsTheSyncWorkerAndStopsItOnClose) {
    // Adding a bed leaves one change in the outbox, which the pending counts below follow from 1
    // to 0.
    ASSERT_TRUE(store().add_bed(::medivane::testing::bed_record({{"ward", "ICU"}, {"number", "ICU-1"}})).ok);
    auto w = window(session_user("ADMIN"),
                    {.start_sync_worker = true, .sync_timing = quick_sync(), .sync_senders = accepting()});
    ASSERT_NE(w->sync_worker(), nullptr);
    EXPECT_TRUE(w->sync_worker()->isRunning());
    install_fakes(*w, {0, 9});  // before the event loop delivers the first pass
    auto* badge = w->header()->findChild<QLabel*>("SyncBadge");

    // No regional database named: the badge says so, the row stays here and no pass reloads anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge->toolTip().startsWith("No regional database"); }, 10000));
    EXPECT_EQ(badge->text(), QString::fromUtf8("● Local only"));
    EXPECT_EQ(store().get_pending_outbox_summary().count, 1);
    EXPECT_TRUE(log.empty());

    // Named: the hub's request reaches the worker; the pass reloads the view
    // on screen and marks the hub; the badge follows.
    store().set_setting("upstream_url", "postgresql://medivane@regional-db/region");
    w->trigger_sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.empty(); }, 10000));
    EXPECT_EQ(log, std::vector<int>{0});
    EXPECT_TRUE(w->is_stale(9));
    // Waited for separately, because the reload and the badge are updated by different signals and
    // one may arrive before the other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge->text() == QString::fromUtf8("● Cloud Synced"); }, 10000));
    EXPECT_EQ(store().get_pending_outbox_summary().count, 0);

    // A pass with nothing pending still logs.
    w->navigate_to_view(9, "Offline Sync Hub & Ledger");
    log.clear();
    w->trigger_sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() >= 2; }, 10000));  // log signal, then the pass's end
    EXPECT_EQ(log, (std::vector<int>{9, 9}));
    EXPECT_EQ(store().get_sync_logs(1).front().text("details"), "Synchronized 0 changes to regional cloud database");

    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->sync_worker()->isRunning());
}

TEST_F(MainWindowTest, ClosingWaitsForAPassBlockedInTheStoreBeforeTheStoreGoesAway) {
    store().set_setting("upstream_url", "postgresql://medivane@regional-db/region");
    auto w = window(session_user("ADMIN"), {.start_sync_worker = true,
                                    .sync_timing = quick_sync(std::chrono::milliseconds(100)),
                                    .sync_senders = accepting()});
    // Set from the worker's thread and read from this one, hence atomic. The direct connection
    // runs the lambda in the ending thread itself, so the flag does not depend on this thread's
    // event loop.
    std::atomic<bool> ended{false};
    QObject::connect(w->sync_worker(), &QThread::finished, w->sync_worker(), [&] { ended = true; },
                     Qt::DirectConnection);
    auto* badge = w->header()->findChild<QLabel*>("SyncBadge");
    ASSERT_TRUE(store().add_bed(::medivane::testing::bed_record({{"ward", "ICU"}, {"number", "ICU-1"}})).ok);
    // Another connection holds the write lock, as a long import would; the
    // pass then waits inside the store (holding it) to mark the row.
    SQLite::Database other(path(), SQLite::OPEN_READWRITE);
    // BEGIN IMMEDIATE takes the write lock at once, before any write, and holds it until the
    // COMMIT below.
    other.exec("BEGIN IMMEDIATE");
    w->trigger_sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge->text() == QString::fromUtf8("◌ Syncing..."); }, 10000));
    QTest::qWait(50);  // now waiting for the lock inside the pass

    // The stop wait is 100 ms here and the lock is still held, so close() returns with the pass
    // unfinished.
    EXPECT_TRUE(w->close());  // stop() gave up after its wait; the thread runs on
    EXPECT_FALSE(ended);
    // Another thread has to commit, because this one is blocked in the reset below until the pass
    // ends. The delay lets that reset begin while the lock is still held.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other.exec("COMMIT");
    });
    w.reset();  // the window goes only once the pass has ended
    release.join();
    EXPECT_TRUE(ended);
    // The bed went up; the sign-out recorded as the window went waits for the next pass.
    EXPECT_EQ(store().get_pending_outbox_summary().count, 1);
    EXPECT_EQ(store().get_audit_page({.action = "sign_out"}, 0, 1).front().text("summary"), "signed out (window closed)");
}

TEST_F(MainWindowTest, AFailedAutomaticBackupIsShownToAdministratorsUntilOneSucceeds) {
    auto prompts = FakePrompts::install();
    QTemporaryDir dir;
    const QString folder = dir.filePath("backups");  // not there yet
    store().set_settings({{"backup_dir", folder.toStdString()}});
    auto badge = [](const MainWindow& w) { return w.header()->findChild<QLabel*>("backup_badge"); };
    // Each window's schedule checks at once; wait for that outcome.
    auto finished = [](MainWindow& w) {
        auto* settings = qobject_cast<SettingsView*>(w.view(kSettingsView));
        QSignalSpy done(settings->backup_service(), &BackupService::automatic_finished);
        EXPECT_TRUE(done.wait(10000));
        return done.isEmpty() ? false : done.front().front().toBool();
    };

    // The failure shows in the header as it happens, with no box in the middle of work.
    {
        auto w = window(session_user("ADMIN"));
        EXPECT_FALSE(badge(*w)->isVisibleTo(w.get()));
        EXPECT_FALSE(finished(*w));
        EXPECT_TRUE(badge(*w)->isVisibleTo(w.get()));
        EXPECT_TRUE(badge(*w)->toolTip().contains("does not exist")) << badge(*w)->toolTip().toStdString();
        EXPECT_TRUE(prompts.fake->shown.empty());
    }
    // It is remembered: the sync log has it, and the next administrator to sign in is told.
    EXPECT_EQ(store().get_sync_logs(1).front().text("event"), "AUTO_BACKUP");
    EXPECT_EQ(store().get_sync_logs(1).front().text("status"), "FAILED");
    struct Case { const char* role; bool told; } cases[] = {
        {"ADMIN", true}, {"SUPER_ADMIN", true}, {"NURSE", false}, {"BILLING_CLERK", false},
    };
    for (const auto& c : cases) {
        prompts.fake->shown.clear();
        // The warning comes from the recorded failure while the window is being built, before this
        // window's own backup check has run.
        auto w = window(session_user(c.role));
        EXPECT_EQ(badge(*w)->isVisibleTo(w.get()), c.told) << c.role;
        ASSERT_EQ(prompts.fake->shown.size(), c.told ? 1u : 0u) << c.role;
        if (c.told) {
            EXPECT_EQ(prompts.fake->shown[0].kind, "warning");
            EXPECT_EQ(prompts.fake->shown[0].title, "Automatic Backup Failed");
            EXPECT_TRUE(prompts.fake->shown[0].text.contains(folder + " does not exist"))
                << prompts.fake->shown[0].text.toStdString();
        }
        // Run for every role, including those that are not told, so each window's check ends
        // before the window goes. The folder is still missing, so the failure stays the latest
        // outcome for the next case.
        finished(*w);
    }

    // Once a backup succeeds, the warning goes.
    ASSERT_TRUE(QDir().mkpath(folder));
    auto w = window(session_user("ADMIN"));
    EXPECT_TRUE(finished(*w));
    EXPECT_FALSE(badge(*w)->isVisibleTo(w.get()));
    // This window opened while the failure was still on record, so it showed the warning box. That
    // one is dropped, and anything found afterwards comes from the next sign-in.
    prompts.fake->shown.clear();
    w->apply_user_session(session_user("ADMIN"));  // the next sign-in
    EXPECT_TRUE(prompts.fake->shown.empty());
}
