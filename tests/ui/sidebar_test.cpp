/*
 * Drives a Sidebar widget directly and compares what it shows with the role of the user set on it.
 * Setting a user or calling rebuild_nav replaces the navigation widgets, so tests that count or
 * search the child widgets after a rebuild first flush Qt's deferred deletions. The helpers reduce
 * the sidebar to plain lists (indexes, captions, active buttons), so that one comparison covers
 * both content and order. The rest checks the texts and titles, the active mark, the signals sent
 * by clicks and the footer.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "support/records.h"
#include "ui/components/sidebar.h"

using namespace medivane;
using medivane::testing::session_user;

namespace {

// Rebuilt widgets go away with the event loop's deferred deletions.
void flush_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

std::vector<int> shown_indexes(const Sidebar& s) {
    std::vector<int> out;
    for (const auto& b : s.buttons()) out.push_back(b.index);
    return out;
}

// Searches the widget tree rather than a list kept by the sidebar, so labels of the previous build
// still count until their deferred deletion has run. Call flush_deletions() after a rebuild and
// before this.
QStringList captions(const Sidebar& s) {
    QStringList out;
    for (auto* l : s.findChildren<QLabel*>("SidebarSubtitle")) out << l->text();
    return out;
}

// Returns every button that carries the active class, not just the first, so a second one marked
// by mistake makes the comparison fail.
QStringList active_buttons(const Sidebar& s) {
    QStringList out;
    for (const auto& b : s.buttons())
        if (b.button->property("class").toString() == "nav-button-active") out << b.button->objectName();
    return out;
}

}  // namespace

TEST(Sidebar, EachRoleSeesItsModulesUnderItsCaptions) {
    struct Case { const char* role; std::vector<int> indexes; QStringList captions; } cases[] = {
        {"ADMIN", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {"CLINICAL OPERATIONS", "HOSPITAL & FINANCIAL", "ADMINISTRATION & OPS"}},
        {"DOCTOR", {0, 1, 2, 3, 4}, {"CLINICAL OPERATIONS"}},
        {"NURSE", {0, 1, 2, 3}, {"CLINICAL OPERATIONS"}},
        {"PHARMACIST", {5, 6, 12}, {"HOSPITAL & FINANCIAL", "ADMINISTRATION & OPS"}},
        {"BILLING_CLERK", {6, 7, 12}, {"HOSPITAL & FINANCIAL", "ADMINISTRATION & OPS"}},
        {"SUPERADMINISTRATOR", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {"CLINICAL OPERATIONS", "HOSPITAL & FINANCIAL", "ADMINISTRATION & OPS"}},
        {"admin", {}, {}},
    };
    // One sidebar serves all the cases, so each also proves that the previous role's buttons and
    // captions are gone: NURSE after DOCTOR must lose index 4.
    Sidebar s;
    for (const auto& c : cases) {
        s.set_user(session_user(c.role));
        flush_deletions();
        EXPECT_EQ(shown_indexes(s), c.indexes) << c.role;
        EXPECT_EQ(captions(s), c.captions) << c.role;
        // Counts all push buttons in the tree, including any that buttons() does not list. DOCTOR
        // has five modules and so six buttons; the lower-case "admin" matches no role and leaves
        // the sign-out button alone.
        EXPECT_EQ(s.findChildren<QPushButton*>().size(), c.indexes.size() + 1) << c.role;  // + sign-out
    }
}

TEST(Sidebar, ButtonsCarryTheModuleTable) {
    Sidebar s;
    s.set_user(session_user("BILLING_CLERK", "Bea Biller"));
    ASSERT_EQ(s.buttons().size(), 3u);
    EXPECT_EQ(s.buttons()[0].button->text(), QString::fromUtf8("⚡  Point of Sale (POS)"));
    EXPECT_EQ(s.buttons()[0].title, "Point of Sale (POS) Counter");
    // The ampersand is doubled so that it shows instead of marking a shortcut.
    EXPECT_EQ(s.buttons()[1].button->text(), QString::fromUtf8("💳  Billing && Invoices"));
    EXPECT_EQ(s.buttons()[1].title, "Billing & Cashier Register");
    EXPECT_EQ(s.buttons()[2].button->text(), QString::fromUtf8("📈  Reports"));
    EXPECT_EQ(s.buttons()[2].title, "Reports");
    EXPECT_EQ(s.findChild<QLabel*>("FooterUserName")->text(), "Bea Biller");
    EXPECT_EQ(s.findChild<QLabel*>("FooterUserRole")->text(), "Role: BILLING_CLERK");
}

TEST(Sidebar, TheAuditLogAndTheReportsCloseTheAdministrationGroup) {
    Sidebar s;
    s.set_user(session_user("ADMIN"));
    ASSERT_EQ(s.buttons().size(), 13u);
    EXPECT_EQ(s.buttons()[11].button->text(), QString::fromUtf8("🛡️  Audit Log"));
    EXPECT_EQ(s.buttons()[11].title, "Audit Log");
    EXPECT_EQ(s.buttons().back().button->text(), QString::fromUtf8("📈  Reports"));
    EXPECT_EQ(s.buttons().back().title, "Reports");
    // No captions of their own: they sit under the administration caption, after the settings.
    EXPECT_EQ(captions(s).size(), 3);
    // An administrator sees all thirteen modules, so position and index agree here. For a role
    // with gaps they differ: a pharmacist's position 1 holds index 6.
    EXPECT_EQ(s.buttons()[12].index, 12);
    EXPECT_EQ(s.buttons()[11].index, 11);
    EXPECT_EQ(s.buttons()[10].index, 10);
}

TEST(Sidebar, RebuildMarksOnlyTheFirstButtonActive) {
    Sidebar s;
    s.set_user(session_user("DOCTOR"));
    // Moves the mark off the first button, as otherwise the rebuild below could not be seen to
    // move it back.
    s.set_active_button(3);
    EXPECT_EQ(active_buttons(s), QStringList{"nav_button_3"});
    s.rebuild_nav();
    flush_deletions();
    EXPECT_EQ(active_buttons(s), QStringList{"nav_button_0"});
    EXPECT_EQ(s.current_index(), 0);
    // A doctor's modules are 0 to 4, so no button has index 8. The old mark must still go, rather
    // than stay on the button that had it.
    s.set_active_button(8);  // not shown: every button plain
    EXPECT_TRUE(active_buttons(s).isEmpty());
}

TEST(Sidebar, ClicksNavigateEvenOnTheActiveButton) {
    Sidebar s;
    s.set_user(session_user("PHARMACIST"));
    QSignalSpy navigate(&s, &Sidebar::navigate_signal);
    QSignalSpy logout(&s, &Sidebar::logout_signal);
    QTest::mouseClick(s.findChild<QPushButton*>("nav_button_6"), Qt::LeftButton);
    // The second click lands on a button that is already active and must send the signal again,
    // hence the count of 2.
    QTest::mouseClick(s.findChild<QPushButton*>("nav_button_6"), Qt::LeftButton);
    ASSERT_EQ(navigate.count(), 2);
    // The signal carries the module's index, not its position in the list, and the long title
    // rather than the button's text.
    EXPECT_EQ(navigate.last(), (QList<QVariant>{6, "Point of Sale (POS) Counter"}));
    EXPECT_EQ(active_buttons(s), QStringList{"nav_button_6"});
    QTest::mouseClick(s.findChild<QPushButton*>("BtnLogout"), Qt::LeftButton);
    EXPECT_EQ(logout.count(), 1);
}

TEST(Sidebar, WithoutAUserTheFooterKeepsItsFirstTexts) {
    Sidebar s;
    // Rebuilding with no user set must give an empty navigation and leave the footer labels alone.
    s.rebuild_nav();
    EXPECT_TRUE(s.buttons().empty());
    EXPECT_EQ(s.findChild<QLabel*>("FooterUserName")->text(), "Administrator");
    EXPECT_EQ(s.findChild<QLabel*>("FooterUserRole")->text(), "Role: ADMIN");
}
