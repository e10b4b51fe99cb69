/*
 * Tests the staff view and its two account dialogs against a temporary store, with a fake in place
 * of the message and input prompts. Input goes in through the widgets, and the outcome is read
 * from four sides: the dialog's result, the prompts recorded, the rows in the store and the table
 * on screen. Several tests also count outbox rows, because some changes must be queued there and
 * others must not. The signed-in administrator is shared state in DeskSession, set before each
 * test and cleared after it.
 */
#include <SQLiteCpp/SQLiteCpp.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "services/desk_session.h"
#include "support/fake_prompts.h"
#include "support/records.h"
#include "support/temp_store.h"
#include "support/widgets.h"
#include "ui/components/pagination.h"
#include "ui/dialogs/staff_dialogs.h"
#include "ui/views/staff_management_view.h"

using namespace medivane;
using medivane::testing::FakePrompts;
using medivane::testing::TempStore;
using medivane::testing::field;
using medivane::testing::staff_record;

namespace {

// Builds the view on a fresh store for each test and signs the administrator in, which the rule
// against disabling one's own account depends on.
class StaffViewTest : public TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        view_ = std::make_unique<StaffManagementView>(store());
        DeskSession::sign_in(*store().get_active_account("admin"));
    }
    void TearDown() override {
        // The session is reached through static calls and would outlive the fixture, so it is
        // ended here. The view goes before the base class tears down the store it was built on.
        DeskSession::sign_out();
        view_.reset();
        TempStore::TearDown();
    }
    QTableWidget* table() { return view_->findChild<QTableWidget*>("staff_table"); }
    // Searches only the page now in the table, by the user name in column 0. An account on another
    // page gives -1, just like one that does not exist.
    int row_of(const QString& username) {
        for (int r = 0; r < table()->rowCount(); ++r)
            if (table()->item(r, 0)->text() == username) return r;
        return -1;
    }
    // Looked up afresh for each click, since a refresh may replace the buttons in the rows. Gives
    // null when the account is not on the page, so the caller must have it listed first.
    QPushButton* row_button(const QString& username, const char* name) {
        const int r = row_of(username);
        return r < 0 ? nullptr : table()->cellWidget(r, 6)->findChild<QPushButton*>(name);
    }
    // Fills the staff dialog and presses Create Account.
    void submit_staff(CreateStaffDialog& d, const QString& name, const QString& username, const QString& password,
                      const QString& role = "NURSE", const QString& department = "") {
        QTest::keyClicks(field<QLineEdit>(&d, "name_input"), name);
        field<QComboBox>(&d, "role_box")->setCurrentText(role);
        // An empty department leaves the box at the dialog's own choice instead of clearing it.
        if (!department.isEmpty()) field<QComboBox>(&d, "department_box")->setCurrentText(department);
        QTest::keyClicks(field<QLineEdit>(&d, "username_input"), username);
        QTest::keyClicks(field<QLineEdit>(&d, "password_input"), password);
        QTest::mouseClick(field<QPushButton>(&d, "confirmButton"), Qt::LeftButton);
    }

    // Set by a member initializer, so the fake is in place before SetUp builds the view. Being
    // declared before view_, it is also destroyed after it.
    FakePrompts::Guard prompts_ = FakePrompts::install();
    FakePrompts& fake() { return *prompts_.fake; }
    std::unique_ptr<StaffManagementView> view_;
};

TEST_F(StaffViewTest, CreatesAStaffAccountThatSignsInWithThePasswordAsTyped) {
    CreateStaffDialog d(store(), view_.get());
    EXPECT_EQ(field<QLineEdit>(&d, "password_input")->echoMode(), QLineEdit::Password);
    // findText gives -1 when there is no such entry: doctors are created through their own dialog,
    // not this one.
    EXPECT_EQ(field<QComboBox>(&d, "role_box")->findText("DOCTOR"), -1);
    // The spaces are deliberate. Name and user name must lose theirs, while the password must keep
    // them: " nina " is stored as "nina", but " pw 1 " stays as typed.
    submit_staff(d, "  Nina <b>Nurse</b> ", " nina ", " pw 1 ", "PHARMACIST", "Night Pharmacy");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_NE(fake().last(), nullptr);
    EXPECT_EQ(fake().last()->title, "Account Created");
    EXPECT_EQ(fake().last()->text, "Successfully created PHARMACIST account for Nina <b>Nurse</b>.\nUsername: nina");

    auto account = store().get_active_account("nina");
    ASSERT_TRUE(account);
    // rfind with a start position of 0 can match only at the very beginning, which makes this a
    // test for the prefix.
    EXPECT_EQ(account->text("id").rfind("usr-", 0), 0u);
    EXPECT_EQ(account->text("full_name"), "Nina <b>Nurse</b>");
    EXPECT_EQ(account->text("department"), "Night Pharmacy");  // typed, stored as typed
    EXPECT_EQ(account->text("salt").size(), 32u);
    EXPECT_EQ(account->text("password_hash").size(), 64u);
    // The trimmed password has to fail; the success below would not by itself show that the spaces
    // count.
    EXPECT_EQ(store().authenticate_user("nina", "pw 1").second, "Incorrect password.");
    EXPECT_EQ(store().authenticate_user("nina", " pw 1 ").second, "Success");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE entity = 'user' AND action = 'CREATE'"), 1);

    // The dialog was opened by the test and not through the view, so the view is told to read the
    // store again.
    view_->refresh_data();
    ASSERT_GE(row_of("nina"), 0);
    EXPECT_EQ(table()->item(row_of("nina"), 1)->text(), "Nina <b>Nurse</b>");  // a table item is plain text
}

TEST_F(StaffViewTest, RefusedCreationsKeepTheDialogAndItsInputs) {
    // Takes the user name "nina", so that the last case gets past the required fields and is
    // refused by the store.
    ASSERT_TRUE(store().create_user(staff_record({{"username", "nina"}, {"full_name", "Nina"}, {"password", "pw"}})).ok);
    struct Case { QString name, username, password, kind, title; } cases[] = {
        {"", "new", "pw", "warning", "Required Fields"},
        {"New", "  ", "pw", "warning", "Required Fields"},
        {"New", "new", "   ", "warning", "Required Fields"},
        {"New", "nina", "pw", "warning", "Failed"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that a count of 1 means exactly one warning for this attempt.
        fake().shown.clear();
        CreateStaffDialog d(store(), view_.get());
        submit_staff(d, c.name, c.username, c.password);
        ASSERT_EQ(fake().shown.size(), 1u) << c.username.toStdString();
        EXPECT_EQ(fake().last()->kind, c.kind);
        EXPECT_EQ(fake().last()->title, c.title);
        EXPECT_NE(d.result(), QDialog::Accepted);
        // The fields must hold what was typed, spaces included, so that the user can correct one
        // entry without filling in the rest again.
        EXPECT_EQ(field<QLineEdit>(&d, "username_input")->text(), c.username);
        EXPECT_EQ(field<QLineEdit>(&d, "password_input")->text(), c.password);
    }
    EXPECT_EQ(fake().last()->text, "Username 'nina' already exists. Please pick another.");
    // The administrator and the nina created above; none of the four attempts added a row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 2);

    CreateDoctorDialog doc(store(), view_.get());
    QTest::keyClicks(field<QLineEdit>(&doc, "name_input"), "Dr. Orin");
    QTest::keyClicks(field<QLineEdit>(&doc, "username_input"), "nina");
    QTest::keyClicks(field<QLineEdit>(&doc, "password_input"), "pw");
    QTest::mouseClick(field<QPushButton>(&doc, "confirmButton"), Qt::LeftButton);
    EXPECT_EQ(fake().last()->title, "Failed");
    EXPECT_EQ(fake().last()->text, "Username 'nina' already exists.");
    EXPECT_NE(doc.result(), QDialog::Accepted);
    EXPECT_EQ(field<QLineEdit>(&doc, "name_input")->text(), "Dr. Orin");
    // The refusal concerns the login name, yet it must stop the doctor's record as well, or a
    // doctor without an account would be left behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM doctors"), 0);
}

TEST_F(StaffViewTest, OnboardsADoctorWithTheDialogsDefaults) {
    CreateDoctorDialog d(store(), view_.get());
    // Shown because Enter is pressed below, and QDialog passes Enter to its default button only
    // while that button is visible.
    d.show();
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>(&d, "fee_box")->value(), 120.0);
    QTest::keyClicks(field<QLineEdit>(&d, "name_input"), " Dr. Orin Kesh ");
    field<QComboBox>(&d, "department_box")->setCurrentText("Neurology");
    QTest::keyClicks(field<QLineEdit>(&d, "username_input"), "dr.kesh");
    QTest::keyClicks(field<QLineEdit>(&d, "password_input"), "pw-9");
    // Enter in a field submits, once.
    QTest::keyClick(field<QLineEdit>(&d, "password_input"), Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(fake().last()->title, "Doctor Onboarded");
    EXPECT_EQ(fake().last()->text, "Successfully registered Dr. Orin Kesh in Neurology.\nLogin Username: dr.kesh");

    const Rows doctors = store().get_doctors();
    // Exactly one doctor, as a second submission from the same Enter would show up here or in the
    // outbox count.
    ASSERT_EQ(doctors.size(), 1u);
    EXPECT_EQ(doctors[0].text("id").rfind("doc-", 0), 0u);
    EXPECT_EQ(doctors[0].text("specialty"), "Neurology");
    EXPECT_EQ(doctors[0].text("room"), "OPD-01");
    EXPECT_EQ(doctors[0].text("qualifications"), "MD");
    EXPECT_DOUBLE_EQ(doctors[0].real("fee"), 120.0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE role = 'DOCTOR' AND id LIKE 'usr-doc-%'"), 1);
    // Onboarding writes a doctor and a login account but queues a single outbox row for the two.
    EXPECT_EQ(outbox_rows(), 1);
    EXPECT_EQ(store().authenticate_user("dr.kesh", "pw-9").second, "Success");
}

TEST_F(StaffViewTest, DisableAndEnableRoundTripWithItsOutboxPayload) {
    ASSERT_TRUE(store().create_user(staff_record({{"username", "nina"}, {"full_name", "Nina"}, {"password", "pw"}})).ok);
    view_->refresh_data();
    // Read before any sign-in as nina; the authentications come later in the test.
    EXPECT_EQ(table()->item(row_of("nina"), 5)->text(), "Never");
    EXPECT_EQ(table()->item(row_of("nina"), 4)->text(), "Active");

    // The click alone must update the table: the next lines read the new status without a
    // refresh_data() call.
    QTest::mouseClick(row_button("nina", "toggle_status_button"), Qt::LeftButton);
    EXPECT_EQ(table()->item(row_of("nina"), 4)->text(), "Disabled");
    EXPECT_EQ(row_button("nina", "toggle_status_button")->text(), "Enable");
    EXPECT_EQ(store().authenticate_user("nina", "pw").second, "Invalid username or account deactivated.");
    EXPECT_EQ(text("SELECT payload_json FROM sync_outbox WHERE action = 'STATUS_UPDATE'"), "{\"is_active\": false}");
    QTest::mouseClick(row_button("nina", "toggle_status_button"), Qt::LeftButton);
    EXPECT_EQ(table()->item(row_of("nina"), 4)->text(), "Active");
    EXPECT_EQ(store().authenticate_user("nina", "pw").second, "Success");
    // Neither direction asks for confirmation or reports success, so no prompt may have been
    // recorded.
    EXPECT_TRUE(fake().shown.empty());
}

TEST_F(StaffViewTest, NeitherTheOwnAccountNorTheLastAdministratorCanBeDisabled) {
    ASSERT_TRUE(store().create_user(staff_record({{"username", "chief"}, {"full_name", "Chief"}, {"role", "ADMIN"}, {"password", "pw"}})).ok);
    view_->refresh_data();
    // Taken after the second administrator is created, so that the comparison at the end counts
    // the status changes alone.
    const auto outbox = outbox_rows();

    QTest::mouseClick(row_button("admin", "toggle_status_button"), Qt::LeftButton);  // signed in as admin
    EXPECT_EQ(fake().last()->kind, "warning");
    EXPECT_EQ(fake().last()->text, "You cannot disable the account you are signed in with.");

    QTest::mouseClick(row_button("chief", "toggle_status_button"), Qt::LeftButton);  // another admin remains
    EXPECT_EQ(table()->item(row_of("chief"), 4)->text(), "Disabled");

    // With nobody signed in, the own-account rule no longer applies, so the next click can be
    // stopped only by the rule about the last administrator.
    DeskSession::sign_out();  // whoever is signed in now, it is not the administrator
    QTest::mouseClick(row_button("admin", "toggle_status_button"), Qt::LeftButton);
    EXPECT_EQ(fake().last()->kind, "warning");
    EXPECT_EQ(fake().last()->text, "At least one active administrator account is required.");
    EXPECT_EQ(table()->item(row_of("admin"), 4)->text(), "Active");
    // Of the three clicks only the one on chief changed anything; the two refused ones must queue
    // nothing.
    EXPECT_EQ(outbox_rows(), outbox + 1);
}

TEST_F(StaffViewTest, PasswordResetIsMaskedExactAndLeavesNoOutboxRow) {
    ASSERT_TRUE(store().create_user(staff_record({{"username", "nina"}, {"full_name", "Nina"}, {"password", "pw"}})).ok);
    view_->refresh_data();
    const auto outbox = outbox_rows();
    // No value stands for a cancelled prompt. That and an empty answer end quietly, with no second
    // prompt; spaces alone bring a warning, and only the last answer changes the password.
    struct Case { std::optional<QString> answer; QString title; } cases[] = {
        {std::nullopt, ""}, {QString(""), ""}, {QString("   "), "Required Fields"}, {QString(" new pw "), "Password Updated"},
    };
    for (const auto& c : cases) {
        fake().shown.clear();
        // The answer is queued before the click, because the click is what opens the prompt that
        // takes it.
        fake().texts.push_back(c.answer);
        QTest::mouseClick(row_button("nina", "reset_password_button"), Qt::LeftButton);
        ASSERT_GE(fake().shown.size(), 1u);
        EXPECT_EQ(fake().shown[0].kind, "password");
        EXPECT_EQ(fake().shown[0].title, "Reset Staff Password");
        EXPECT_EQ(fake().shown[0].text, "Enter new password for 'nina':");
        // The password prompt is itself recorded as entry 0, so a message followed only if there
        // are more entries. For the two quiet cases the title compared is the empty one.
        EXPECT_EQ(fake().shown.size() > 1 ? fake().last()->title : QString(), c.title);
    }
    EXPECT_EQ(fake().last()->text, "Password for 'nina' was successfully reset.");
    EXPECT_EQ(store().authenticate_user("nina", "pw").second, "Incorrect password.");
    // The new password works only with its spaces, so the reset stores it untrimmed, just as
    // account creation does.
    EXPECT_EQ(store().authenticate_user("nina", " new pw ").second, "Success");
    EXPECT_EQ(outbox_rows(), outbox);
}

TEST_F(StaffViewTest, ElevenAccountsMakeTwoPagesNewestFirst) {
    clock::FixedClock fixed(medivane::testing::kFixedMs);
    for (int i = 0; i < 10; ++i) {
        // Gives each account its own creation time, a second after the one before. With equal
        // times, newest first would not settle the order of the ten.
        fixed.advance(1000);
        store().create_user(staff_record({{"username", "user" + std::to_string(i)}, {"full_name", "U"}, {"password", "pw"}}));
    }
    view_->refresh_data();
    auto* pager = view_->findChild<PaginationWidget*>("staff_pager");
    // Ten new accounts and the administrator make 11: a full page of 10, then one row on the
    // second page.
    EXPECT_EQ(pager->total_records(), 11);
    ASSERT_EQ(table()->rowCount(), 10);
    EXPECT_EQ(table()->item(0, 0)->text(), "user9");
    QTest::mouseClick(pager->findChild<QPushButton*>("next_page"), Qt::LeftButton);
    ASSERT_EQ(table()->rowCount(), 1);
    EXPECT_EQ(table()->item(0, 0)->text(), "admin");
}

}  // namespace
