// Signing out clears the desk: the next user finds every view as a newly
// started workstation shows it, and no dialog of the last user still open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <functional>

#include "rx_fixture.h"
#include "support/records.h"
#include "support/sign_in.h"
#include "support/widgets.h"
#include "ui/components/pagination.h"
#include "ui/components/search_debouncer.h"
#include "ui/components/sidebar.h"
#include "ui/main_window.h"
#include "ui/view_table.h"
#include "ui/views/billing_view.h"
#include "ui/views/patient_registry_view.h"
#include "ui/views/pos_view.h"

using namespace medivane;
using namespace medivane::testing;

namespace {

// Finds a widget by object name inside one view only, so the same name, such as next_page, can be
// used in several views without a mix-up.
template <class W>
W* in(MainWindow& w, int view, const char* name) {
    return field<W>(w.view(view), name);
}

// Sends key presses instead of setting the text, so the edit's own typing signals fire, such as
// those that start a search. The keys add to what the field already holds. A failed assertion
// leaves only this helper, and the calling test runs on.
void type(MainWindow& w, int view, const char* name, const QString& text) {
    auto* edit = in<QLineEdit>(w, view, name);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

void click(MainWindow& w, int view, const char* name) {
    auto* button = in<QPushButton>(w, view, name);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// The pager of a view with this object name, or its only pager.
PaginationWidget* pager(MainWindow& w, int view, const char* name = nullptr) {
    return name ? in<PaginationWidget>(w, view, name) : w.view(view)->findChild<PaginationWidget*>();
}

}  // namespace

// Fills the store so that each view has something to select, filter or page through before the
// sign-out, and keeps the administrator's row for opening windows.
class SignOutTest : public RxFixture {
protected:
    void SetUp() override {
        RxFixture::SetUp();
        // The numbers run from MRN-2026-0110 to MRN-2026-0121, clear of the MRN-2026-0001 given to
        // Asha Rao below.
        for (int i = 0; i < 12; ++i) patient("Patient " + std::to_string(i), "MRN-2026-01" + std::to_string(10 + i));
        asha_ = patient("Asha Rao", "MRN-2026-0001");
        doctor("doc-1", "Dr. Mehta", "Cardiology");
        // Twelve drugs and the ibuprofen below make 13 medications: a full page of 10 and a second
        // page of 3. Three names contain "Drug 1": numbers 1, 10 and 11.
        for (int i = 0; i < 12; ++i)
            medication("med-" + std::to_string(i), "Drug " + std::to_string(i), "D-" + std::to_string(i), 50);
        medication("med-ibu", "Ibuprofen Capsules", "IBU-400", 100);
        ASSERT_TRUE(store().add_bed(::medivane::testing::bed_record({{"ward", "ICU"}, {"number", "ICU-1"}})).ok);
        // Eleven invoices, so that the billing pager has a second page to turn to.
        for (int i = 0; i < 11; ++i)
            store().add_invoice(invoice_record(asha_, 10.0, 0.0));
        // Gives the prescription table a row that the test can select and read.
        store().add_prescription({.patient_id = asha_, .patient_name = "Asha Rao", .doctor_id = "doc-1",
                                  .doctor_name = "Dr. Mehta", .diagnosis = "Flu"});
        // The user who signs in next. The pharmacist role makes the pharmacy the view on screen
        // after the sign-in.
        ASSERT_TRUE(store()
                        .create_user(staff_record({{"username", "phil"}, {"full_name", "Phil Pharma"},
                                                   {"role", "PHARMACIST"}, {"password", "pw-phil"}}))
                        .ok);
        admin_ = *store().get_active_account("admin");
    }

    std::string asha_;
    Row admin_;
};

TEST_F(SignOutTest, TheNextUserFindsEveryViewFreshAndNoDialogOpen) {
    MainWindow w(store(), admin_);
    w.resize(1380, 860);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Passes the title along with the index, as navigate_to_view takes both.
    const auto go = [&w](int index) { w.navigate_to_view(index, view_title(index)); };

    // The admin's half-done work in every view.
    go(kPOSView);
    type(w, kPOSView, "pos_search", "IBU-400");
    // Return on an exact code puts the medication in the cart, which the cart assertion below
    // confirms. The field is then used again for a search that is left standing.
    QTest::keyClick(in<QLineEdit>(w, kPOSView, "pos_search"), Qt::Key_Return);
    type(w, kPOSView, "pos_search", "Drug 1");
    // Drug 1, 10 and 11, once the search has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return in<QTableWidget>(w, kPOSView, "pos_catalog")->rowCount() == 3; }));
    // Any index but 0 would do: the check after the sign-out expects 0 and proves nothing if the
    // choice never moved.
    in<QComboBox>(w, kPOSView, "pos_payment")->setCurrentIndex(2);
    ASSERT_EQ(qobject_cast<POSView*>(w.view(kPOSView))->cart().size(), 1u);

    go(kEHRView);
    type(w, kEHRView, "DiagnosisInput", "Migraine");
    type(w, kEHRView, "InstructionsInput", "Rest");
    // A patient and a medication have to be chosen before the item is added, or the regimen would
    // have no row to clear later.
    for (const char* picker : {"PatientPicker", "MedicationPicker"}) in<Picker>(w, kEHRView, picker)->setCurrentIndex(0);
    ASSERT_FALSE(in<Picker>(w, kEHRView, "PatientPicker")->selected_id().isEmpty());
    type(w, kEHRView, "DosageInput", "100mg");
    type(w, kEHRView, "FreqInput", "BID");
    type(w, kEHRView, "DurationInput", "5");
    click(w, kEHRView, "AddItemButton");
    // Typed after the item was added, so that an unfinished dosage is still in the field when the
    // admin signs out.
    type(w, kEHRView, "DosageInput", "200mg");
    in<QTableWidget>(w, kEHRView, "RxTable")->selectRow(0);
    ASSERT_EQ(in<QTableWidget>(w, kEHRView, "ItemsTable")->rowCount(), 1);
    ASSERT_FALSE(in<QTextEdit>(w, kEHRView, "RxDetail")->toPlainText().isEmpty());

    go(kPatientRegistryView);
    // The same pointer is used again in the checks after the sign-out, so the view has to be
    // cleared in place and not replaced by a new object.
    auto* registry = qobject_cast<PatientRegistryView*>(w.view(kPatientRegistryView));
    in<QComboBox>(w, kPatientRegistryView, "StatusFilter")->setCurrentIndex(2);  // Outpatient
    type(w, kPatientRegistryView, "PatientSearch", "Asha");
    // Runs the delayed search at once. Without it, row 0 could still belong to the unfiltered
    // list, and the wrong patient would be selected.
    registry->search()->flush();
    registry->table()->selectRow(0);
    ASSERT_EQ(registry->selected_patient_id(), asha_);
    in<QTextEdit>(w, kPatientRegistryView, "NotesInput")->setPlainText("Seen by the admin");

    go(kPharmacyView);
    click(w, kPharmacyView, "next_page");
    in<QTableWidget>(w, kPharmacyView, "InventoryTable")->selectRow(0);
    // This search is typed but not flushed, unlike the registry's. "Drug" matches twelve of the 13
    // medications, so the total checked at the end tells a filtered list from the full one.
    type(w, kPharmacyView, "MedicationSearch", "Drug");

    go(kAppointmentsView);
    in<QComboBox>(w, kAppointmentsView, "statusFilter")->setCurrentIndex(1);
    go(kBedManagementView);
    in<QComboBox>(w, kBedManagementView, "wardFilter")->setCurrentIndex(1);
    go(kStaffManagementView);
    in<QComboBox>(w, kStaffManagementView, "page_size_box")->setCurrentIndex(1);
    go(kSyncHubView);
    // The page is asserted right after the click, because the later check for page 1 means
    // something only if page 2 was reached.
    QTest::mouseClick(pager(w, kSyncHubView, "outbox_pagination")->findChild<QPushButton*>("next_page"), Qt::LeftButton);
    ASSERT_EQ(pager(w, kSyncHubView, "outbox_pagination")->current_page(), 2);
    go(kSettingsView);
    // Replaces the saved name instead of typing after it. Nothing is saved, so the field must
    // return to the stored name.
    in<QLineEdit>(w, kSettingsView, "hospital_name_input")->setText("Typed, never saved");
    in<QTabWidget>(w, kSettingsView, "settings_tabs")->setCurrentIndex(1);
    go(kAuditLogView);
    in<QComboBox>(w, kAuditLogView, "audit_entity_filter")->setCurrentIndex(1);
    in<Picker>(w, kAuditLogView, "audit_patient_filter")->select(QString::fromStdString(asha_), "Asha Rao (MRN-2026-0001)");
    in<QCheckBox>(w, kAuditLogView, "audit_any_date")->setChecked(false);
    go(kBillingView);
    click(w, kBillingView, "next_page");
    ASSERT_EQ(pager(w, kBillingView)->current_page(), 2);

    // Sign-out comes while a new invoice is half written in its dialog.
    bool dialog_was_open = false, closed_by_sign_out = false;
    // Queued before the dialog opens, because open_create_invoice blocks in the dialog's own event
    // loop and that loop is what runs this lambda. An assertion that fails in here leaves only the
    // lambda; both flags then stay false and the expectations after the call report it.
    QTimer::singleShot(0, [&] {
        auto* invoice = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(invoice, nullptr);
        dialog_was_open = invoice->objectName() == "CreateInvoiceDialog";
        QTest::keyClicks(invoice->findChild<QLineEdit*>("charge_description"), "ICU Stay");
        // Must come before prompt_logout, since the sign-in that it answers appears while that
        // call is running.
        sign_in_next_as("phil", "pw-phil");
        w.prompt_logout();
        // Read while open_create_invoice is still running. Once that call has returned the dialog
        // is gone from the screen in any case, and who closed it can no longer be told.
        closed_by_sign_out = !invoice->isVisible();
        if (!closed_by_sign_out) invoice->reject();  // so that the test ends either way
    });
    qobject_cast<BillingView*>(w.view(kBillingView))->open_create_invoice();
    EXPECT_TRUE(dialog_was_open);
    EXPECT_TRUE(closed_by_sign_out);

    // Phil, a pharmacist, is in; nothing of the admin's is left anywhere.
    ASSERT_EQ(w.current_user().text("username"), "phil");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(w.findChildren<QDialog*>("CreateInvoiceDialog").isEmpty());

    // One trace the admin could have left: a name for the failure message and a test that is true
    // when the trace is gone.
    struct Check {
        const char* what;
        std::function<bool()> fresh;
    };
    const auto text_of = [&w](int view, const char* name) { return in<QLineEdit>(w, view, name)->text(); };
    const auto index_of = [&w](int view, const char* name) { return in<QComboBox>(w, view, name)->currentIndex(); };
    // The lambdas run only in the loop below, so they read the widgets as they stand after the
    // sign-out. Each looks for the starting value where the steps above left another: the
    // catalogue went from 10 rows to 3 and must be back at 10.
    const Check checks[] = {
        {"the cart", [&] { return qobject_cast<POSView*>(w.view(kPOSView))->cart().empty(); }},
        {"the cart's total", [&] { return in<QLabel>(w, kPOSView, "pos_total")->text() == QString::fromUtf8("\u20b9 0.00"); }},
        {"the scan field", [&] { return text_of(kPOSView, "pos_search").isEmpty(); }},
        {"the payment method", [&] { return index_of(kPOSView, "pos_payment") == 0; }},
        {"the catalogue", [&] { return in<QTableWidget>(w, kPOSView, "pos_catalog")->rowCount() == 10; }},
        {"the diagnosis", [&] { return text_of(kEHRView, "DiagnosisInput").isEmpty(); }},
        {"the instructions", [&] { return text_of(kEHRView, "InstructionsInput").isEmpty(); }},
        {"the dosage", [&] { return text_of(kEHRView, "DosageInput").isEmpty(); }},
        {"the regimen", [&] { return in<QTableWidget>(w, kEHRView, "ItemsTable")->rowCount() == 0; }},
        {"the prescription read", [&] { return in<QTextEdit>(w, kEHRView, "RxDetail")->toPlainText().isEmpty(); }},
        {"the chosen patient for the prescription",
         [&] { return in<Picker>(w, kEHRView, "PatientPicker")->selected_id().isEmpty(); }},
        {"the registry search", [&] { return text_of(kPatientRegistryView, "PatientSearch").isEmpty(); }},
        {"the registry filter", [&] { return index_of(kPatientRegistryView, "StatusFilter") == 0; }},
        {"the charted patient", [&] { return registry->selected_patient_id().empty(); }},
        {"the chart", [&] {
             // The banner must be back to its prompt text; clearing the selected id alone would
             // leave the last patient's details on screen.
             return in<QLabel>(w, kPatientRegistryView, "PatientBanner")->text() ==
                    "Select a patient from the table to view details.";
         }},
        {"the notes", [&] { return in<QTextEdit>(w, kPatientRegistryView, "NotesInput")->toPlainText().isEmpty(); }},
        {"the inventory search", [&] { return text_of(kPharmacyView, "MedicationSearch").isEmpty(); }},
        {"the inventory selection",
         [&] { return in<QTableWidget>(w, kPharmacyView, "InventoryTable")->selectedItems().isEmpty(); }},
        {"the inventory page", [&] { return pager(w, kPharmacyView)->current_page() == 1; }},
        {"the appointment filter", [&] { return index_of(kAppointmentsView, "statusFilter") == 0; }},
        {"the ward filter", [&] { return index_of(kBedManagementView, "wardFilter") == 0; }},
        {"the invoice page", [&] { return pager(w, kBillingView)->current_page() == 1; }},
        {"the staff page size", [&] { return pager(w, kStaffManagementView)->page_size() == 10; }},
        {"the outbox page", [&] { return pager(w, kSyncHubView, "outbox_pagination")->current_page() == 1; }},
        {"the hospital name being typed",
         [&] { return text_of(kSettingsView, "hospital_name_input") == "Sarovan Hospital"; }},
        {"the settings tab", [&] { return in<QTabWidget>(w, kSettingsView, "settings_tabs")->currentIndex() == 0; }},
        {"the audit entity", [&] { return index_of(kAuditLogView, "audit_entity_filter") == 0; }},
        {"the audit patient", [&] { return in<Picker>(w, kAuditLogView, "audit_patient_filter")->currentText().isEmpty(); }},
        {"the audit dates", [&] { return in<QCheckBox>(w, kAuditLogView, "audit_any_date")->isChecked(); }},
    };
    // Uses EXPECT, so that one run names everything that was left behind and not just the first
    // item.
    for (const Check& c : checks) EXPECT_TRUE(c.fresh()) << c.what;

    // Phil's own module, on screen, shows the whole inventory from the first page.
    EXPECT_EQ(w.stack()->currentIndex(), kPharmacyView);
    EXPECT_EQ(in<QTableWidget>(w, kPharmacyView, "InventoryTable")->rowCount(), 10);
    // 13 counts the whole inventory. The admin's "Drug" search, had it survived, would give 12.
    EXPECT_EQ(pager(w, kPharmacyView)->total_records(), 13);
    // The message after << is evaluated only when the expectation fails, so last() is dereferenced
    // only when some prompt was shown.
    EXPECT_TRUE(prompts().shown.empty()) << prompts().last()->title.toStdString();
}

// Every session's end is in the trail once, whether the user signs out or
// closes the window; a window closed at the sign-in has no session to end.
TEST_F(SignOutTest, EachSessionsEndIsRecordedOnceWhetherSignedOutOrClosed) {
    // One way to end a session, with the audit summaries it must leave. Their order follows the
    // audit page, which lists the newest entry first.
    struct Case {
        const char* what;
        std::function<void(MainWindow&)> end;
        std::vector<std::string> summaries;  // newest first
    } cases[] = {
        {"the window closed", [](MainWindow& w) { w.close(); }, {"signed out (window closed)"}},
        {"signed out, the sign-in closed, then the window",
         [](MainWindow& w) {
             // Set before prompt_logout, so that the sign-in is dismissed as soon as it shows.
             // Nobody is signed in after that, and closing the window must not add a second entry.
             when_sign_in_shows([](LoginDialog& d) { d.reject(); });
             w.prompt_logout();
             w.close();
         },
         {"signed out"}},
        {"signed out and in again, then the window closed",
         [](MainWindow& w) {
             // Signs the same administrator in again, so this case ends two sessions: one by
             // signing out, one by closing the window.
             sign_in_next_as("admin", kAdminPassword);
             w.prompt_logout();
             w.close();
         },
         {"signed out (window closed)", "signed out"}},
    };
    for (const auto& c : cases) {
        // The cases share one store and its trail keeps growing, so each is judged by its
        // increase. If two entries exist before the third case, there must be four after it.
        const std::int64_t before = store().count_audit({.action = "sign_out"});
        {
            // The inner scope destroys the window before the entries are counted, so an entry
            // written during destruction would be caught as well.
            MainWindow w(store(), admin_);
            w.show();
            c.end(w);
        }
        const auto n = static_cast<std::int64_t>(c.summaries.size());
        ASSERT_EQ(store().count_audit({.action = "sign_out"}), before + n) << c.what;
        // Asks for just the newest n entries, which are those of this case; older ones from
        // earlier cases stay out of the comparison.
        const Rows rows = store().get_audit_page({.action = "sign_out"}, 0, static_cast<int>(n));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].text("summary"), c.summaries[i]) << c.what;
            // Holds for both entries of the third case too, since the administrator is the one who
            // signs in again.
            EXPECT_EQ(rows[i].text("user_id"), admin_.text("id")) << c.what;
            EXPECT_EQ(rows[i].text("door"), "desk") << c.what;
        }
    }
}
