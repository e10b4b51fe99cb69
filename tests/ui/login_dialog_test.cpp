/*
 * Drives the sign-in and first-run dialogs through their own widgets and checks what the user
 * would see. Each test finds fields by object name, fills them, then submits by click, by Return
 * or by a direct call. The outcome is read from the dialog's public state and from the prompts
 * recorded by FakePrompts, which is installed before the dialog is built. Sign-in tests work on
 * the fixture's store, while the first-run dialog needs none.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "support/fake_prompts.h"
#include "support/temp_store.h"
#include "ui/dialogs/first_run_dialog.h"
#include "ui/dialogs/login_dialog.h"

using namespace medivane;
using medivane::testing::FakePrompts;
using medivane::testing::kAdminPassword;
using medivane::testing::TempStore;

class LoginDialogTest : public TempStore {
protected:
    // Types into the two fields as key events, so the widgets' own input handling runs. Both
    // fields are cleared first because keyClicks adds to the text already there, and several tests
    // call this repeatedly on one dialog.
    void fill(LoginDialog& d, const QString& user, const QString& pw) {
        auto* u = d.findChild<QLineEdit*>("username_input");
        auto* p = d.findChild<QLineEdit*>("password_input");
        u->clear();
        p->clear();
        QTest::keyClicks(u, user);
        QTest::keyClicks(p, pw);
    }
};

TEST_F(LoginDialogTest, LooksAsDesigned) {
    LoginDialog d(store());
    EXPECT_EQ(d.windowTitle(), "Medivane Hospital Workstation - Secure Sign In");
    EXPECT_EQ(d.width(), 560);
    EXPECT_EQ(d.findChild<QLineEdit*>("password_input")->echoMode(), QLineEdit::Password);
    auto* button = d.findChild<QPushButton*>("login_button");
    EXPECT_EQ(button->text(), QString::fromUtf8("Sign In to Workstation \u2192"));
    EXPECT_EQ(button->property("class").toString(), "primary-button");
    EXPECT_EQ(button->height(), 38);
    EXPECT_FALSE(d.authenticated_user.has_value());
}

// Signed out in Arabic, the next sign-in's arrow points the way the user reads.
TEST_F(LoginDialogTest, TheButtonsArrowPointsWithTheLayout) {
    struct Case { Qt::LayoutDirection direction; const char* text; } cases[] = {
        {Qt::RightToLeft, "Sign In to Workstation \u2190"}, {Qt::LeftToRight, "Sign In to Workstation \u2192"}};
    // The layout direction belongs to the application and outlives each dialog. With the
    // left-to-right case last, the loop leaves that direction in force for the tests that follow.
    for (const auto& c : cases) {
        qApp->setLayoutDirection(c.direction);
        LoginDialog d(store());
        EXPECT_EQ(d.findChild<QPushButton*>("login_button")->text(), QString::fromUtf8(c.text)) << c.direction;
    }
}

TEST_F(LoginDialogTest, BlankFieldsAskForBothWithoutCallingTheStore) {
    auto prompts = FakePrompts::install();
    LoginDialog d(store());
    // Three spaces count as a blank user name, so the first case is refused although its password
    // is filled.
    struct Case { const char* user; const char* pw; } cases[] = {{"   ", "x"}, {"admin", ""}, {"", ""}};
    for (const auto& c : cases) {
        fill(d, c.user, c.pw);
        d.do_login();
        ASSERT_NE(prompts.fake->last(), nullptr);
        EXPECT_EQ(prompts.fake->last()->kind, "warning");
        EXPECT_EQ(prompts.fake->last()->title, "Required");
        EXPECT_EQ(prompts.fake->last()->text, "Please enter both username and password.");
    }
    // Rejected is also the result a dialog has before it is finished, so this shows that none of
    // the three attempts accepted it.
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // The store was not called: the administrator has never signed in.
    EXPECT_TRUE(store().get_active_account("admin")->is_null("last_login"));
}

TEST_F(LoginDialogTest, RefusalsKeepTheDialogOpenForAnotherTry) {
    auto prompts = FakePrompts::install();
    LoginDialog d(store());
    fill(d, "admin", "wrong");
    QTest::mouseClick(d.findChild<QPushButton*>("login_button"), Qt::LeftButton);
    ASSERT_NE(prompts.fake->last(), nullptr);
    EXPECT_EQ(prompts.fake->last()->kind, "critical");
    EXPECT_EQ(prompts.fake->last()->title, "Access Denied");
    EXPECT_EQ(prompts.fake->last()->text, "Incorrect password.");
    // A refusal leaves the typed password in its field, so the user can correct it.
    EXPECT_EQ(d.findChild<QLineEdit*>("password_input")->text(), "wrong");

    fill(d, "ghost", "x");
    d.do_login();
    EXPECT_EQ(prompts.fake->last()->text, "Invalid username or account deactivated.");
    EXPECT_FALSE(d.authenticated_user.has_value());
}

TEST_F(LoginDialogTest, RepeatedFailuresTellHowLongToWait) {
    clock::FixedClock fixed(medivane::testing::kFixedMs);
    auto prompts = FakePrompts::install();
    LoginDialog d(store());
    // All five wrong attempts still get the ordinary answer. The wait shows only on the sixth
    // attempt, which is refused even though its password is right.
    for (int i = 0; i < 5; ++i) {
        fill(d, "admin", "wrong");
        d.do_login();
        EXPECT_EQ(prompts.fake->last()->text, "Incorrect password.");
    }
    fill(d, "admin", kAdminPassword);
    d.do_login();
    EXPECT_EQ(prompts.fake->last()->kind, "critical");
    EXPECT_EQ(prompts.fake->last()->title, "Access Denied");
    EXPECT_EQ(prompts.fake->last()->text, "Too many failed attempts. Try again in 5 s.");
    EXPECT_FALSE(d.authenticated_user.has_value());
    // With 3 of the 5 seconds gone, 2 remain, so the refused sixth attempt did not restart the
    // wait. The fields still hold the right password, and the later calls need no new typing.
    fixed.advance(3000);
    d.do_login();
    EXPECT_EQ(prompts.fake->last()->text, "Too many failed attempts. Try again in 2 s.");
    fixed.advance(2000);
    d.do_login();
    EXPECT_TRUE(d.authenticated_user.has_value());
}

TEST_F(LoginDialogTest, EnterInThePasswordFieldSignsIn) {
    auto prompts = FakePrompts::install();
    LoginDialog d(store());
    QSignalSpy accepted(&d, &QDialog::accepted);
    // The spaces around the name are dropped before the lookup, so " admin " signs in as admin.
    fill(d, " admin ", kAdminPassword);
    QTest::keyClick(d.findChild<QLineEdit*>("password_input"), Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_TRUE(prompts.fake->shown.empty());
    ASSERT_TRUE(d.authenticated_user.has_value());
    EXPECT_EQ(d.authenticated_user->text("id"), "usr-adm");
    EXPECT_EQ(d.authenticated_user->text("role"), "ADMIN");
    EXPECT_TRUE(d.authenticated_user->has("last_login"));
}

TEST(FirstRunDialog, AcceptsOnlyTwoMatchingNonEmptyPasswords) {
    auto prompts = FakePrompts::install();
    FirstRunDialog d;
    auto* pw = d.findChild<QLineEdit*>("admin_password_input");
    auto* confirm = d.findChild<QLineEdit*>("admin_confirm_input");
    EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
    EXPECT_EQ(confirm->echoMode(), QLineEdit::Password);
    struct Case { const char* a; const char* b; const char* title; } cases[] = {
        {"", "", "Required"}, {"secret", "secrets", "Passwords Differ"},
    };
    for (const auto& c : cases) {
        pw->setText(c.a);
        confirm->setText(c.b);
        d.submit();
        ASSERT_NE(prompts.fake->last(), nullptr);
        EXPECT_EQ(prompts.fake->last()->title, c.title);
        // A refused pair must not leak out through password(), which stays empty until a submit is
        // accepted.
        EXPECT_TRUE(d.password().isEmpty());
    }
    // The trailing space survives into password(): unlike the user name at sign-in, a password is
    // not trimmed.
    pw->setText("secret ");
    confirm->setText("secret ");
    QTest::keyClick(confirm, Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.password(), "secret ");
}

TEST_F(LoginDialogTest, NoticeShowsAboveTheFieldsAsPlainText) {
    LoginDialog d(store());
    auto* notice = d.findChild<QLabel*>("login_notice");
    ASSERT_NE(notice, nullptr);
    // The dialog is never shown here, so isVisible() would be false either way. isVisibleTo()
    // tells whether the notice would appear once its dialog does.
    EXPECT_FALSE(notice->isVisibleTo(&d));
    // The tags must reach the user as typed characters, which the plain text format below ensures.
    const QString text = "The usual database <b>/opt/medivane.db</b> cannot be written.";
    d.set_notice(text);
    EXPECT_TRUE(notice->isVisibleTo(&d));
    EXPECT_EQ(notice->text(), text);
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    d.set_notice("");
    EXPECT_FALSE(notice->isVisibleTo(&d));
}
