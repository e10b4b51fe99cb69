/*
 * Tests the patient registry view, its registration dialog and its vitals chart dialog against a
 * temporary store, with message boxes replaced by a recording fake. Most tests put patients in
 * through the store or the LAN handler, build a view, act on widgets found by object name, and
 * then compare the widgets, the stored rows and the recorded prompts. A fixed clock is used where
 * order or age matters, because the table lists the newest patient first and the score line tells
 * how old a reading is. A view reads the store when it is built, so data must be in place before
 * that or be followed by a refresh.
 */
#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <functional>

#include "services/commands/registry.h"
#include "services/desk_session.h"
#include "services/lan_fixture.h"
#include "support/fake_prompts.h"
#include "support/records.h"
#include "support/temp_store.h"
#include "ui/components/pagination.h"
#include "ui/components/search_debouncer.h"
#include "ui/dialogs/add_patient_dialog.h"
#include "ui/dialogs/vitals_chart_dialog.h"
#include "ui/views/patient_registry_view.h"

using namespace medivane;
using medivane::testing::FakePrompts;
using medivane::testing::kFixedMs;
using medivane::testing::TempStore;

namespace {

// A missing widget is reported by name but does not stop the test, since EXPECT is not fatal. The
// caller still gets the null pointer, so the name in the output is what explains a crash that
// follows.
template <class W = QWidget>
W* child(const QWidget& parent, const char* name) {
    auto* w = parent.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// The marker for a cell without an item keeps it apart from a cell whose text is empty.
QString cell(const PatientRegistryView& v, int row, int col) {
    auto* item = v.table()->item(row, col);
    return item ? item->text() : QString("<none>");
}

std::vector<QString> column(const PatientRegistryView& v, int col) {
    std::vector<QString> out;
    for (int r = 0; r < v.table()->rowCount(); ++r) out.push_back(cell(v, r, col));
    return out;
}

// The flush applies the pending search at once, so a caller can read the table on the next line
// without waiting for the debounce delay. The field is cleared first because insert adds to
// whatever text is there.
void search(PatientRegistryView& v, const QString& text) {
    auto* field = child<QLineEdit>(v, "PatientSearch");
    field->clear();
    field->insert(text);  // keyClicks types ASCII only
    v.search()->flush();
}

void click(const QWidget& parent, const char* name) { QTest::mouseClick(child<QPushButton>(parent, name), Qt::LeftButton); }

// Sends a real mouse click to the centre of the row's second cell. Item rectangles are in viewport
// coordinates, so the viewport has to receive the click, not the table. The view must be on
// screen; tests that don't show it use selectRow instead.
void click_row(PatientRegistryView& v, int row) {
    QTableWidget* t = v.table();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->item(row, 1)).center());
}

// The newest change's payload, past the audit rows written beside it.
std::string last_payload(Database& db) {
    for (const Row& item : db.get_outbox_items())
        if (item.text("entity") != "audit") return item.text("payload_json");
    return "";
}

}  // namespace

// The fake is owned by Prompts once installed, and prompts_ only points at it. The pointer is
// valid until TearDown installs null, so prompts() must not be used after that. The store is set
// up before the fake and torn down after it.
class RegistryTest : public TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        auto fake = std::make_unique<FakePrompts>();
        prompts_ = fake.get();
        Prompts::install(std::move(fake));
    }
    void TearDown() override {
        Prompts::install(nullptr);
        TempStore::TearDown();
    }
    FakePrompts& prompts() { return *prompts_; }

    std::string patient(const Json& p) {
        // On success the result's text is the new patient's id, which callers keep to find the row
        // again. On failure the same field holds the message, so it is printed with the failed
        // check.
        OpResult r = store().add_patient(::medivane::testing::patient_record(p));
        EXPECT_TRUE(r.ok) << r.text;
        return r.text;
    }
    // Shows the view as a window of its own, so clicks reach it.
    std::unique_ptr<PatientRegistryView> shown_view() {
        auto v = std::make_unique<PatientRegistryView>(store());
        v->resize(1100, 700);
        v->show();
        // show() only asks for the window. The wait lets the window system expose it, so that rows
        // have positions that can be clicked.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(v.get()));
        return v;
    }

private:
    FakePrompts* prompts_ = nullptr;
};

TEST_F(RegistryTest, AnEmptyRegistryShowsNothingAndUpdatesNothing) {
    PatientRegistryView view(store());
    EXPECT_EQ(view.table()->rowCount(), 0);
    EXPECT_EQ(view.pagination()->total_records(), 0);
    EXPECT_EQ(child<QLabel>(view, "PatientBanner")->text(), "Select a patient from the table to view details.");
    EXPECT_EQ(child<QLabel>(view, "VitalsText")->text(), "BP: -- | Pulse: -- | SpO2: -- | Temp: --");
    // With no patient selected the button must do nothing at all: no message, and no change queued
    // in the outbox.
    click(view, "UpdateVitalsButton");
    EXPECT_TRUE(prompts().shown.empty());
    EXPECT_TRUE(store().get_outbox_items().empty());
}

TEST_F(RegistryTest, TheDialogStoresTheRecordWithItsKeysInOrder) {
    clock::FixedClock fixed(kFixedMs);
    AddPatientDialog dialog(store());
    QTest::keyClicks(child<QLineEdit>(dialog, "FullNameInput"), "  Tamsin Orrel ");
    QTest::keyClicks(child<QLineEdit>(dialog, "PhoneInput"), " 555-0101 ");
    QTest::keyClicks(child<QLineEdit>(dialog, "AllergiesInput"), "   ");
    click(dialog, "SavePatientButton");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(store().count_patients(), 1);
    const std::string id = dialog.new_patient_id().toStdString();
    // Nothing the user left alone is recorded: no age, sex, blood group,
    // allergies, conditions or vitals.
    EXPECT_EQ(last_payload(store()),
              "{\"name\": \"Tamsin Orrel\", \"age\": null, \"gender\": \"\", \"phone\": \"555-0101\", "
              "\"email\": \"\", \"blood_group\": \"\", \"allergies\": \"\", \"chronic_conditions\": "
              "\"\", \"emergency_contact\": \"\", \"status\": \"Outpatient\", \"bp\": \"\", \"pulse\": null, "
              "\"spo2\": null, \"temp\": \"\", \"rr\": null, \"notes\": \"Patient registered at outpatient "
              "clinic.\", \"id\": \"" + id + "\", \"mrn\": \"MRN-2026-7000\"}");
    const Row p = *store().get_patient_by_id(id);
    // Registering someone as an outpatient is not an admission, so neither a bed nor an admission
    // time may be stored.
    EXPECT_TRUE(p.is_null("bed_id"));
    EXPECT_TRUE(p.is_null("admitted_at"));
}

TEST_F(RegistryTest, TheDialogStoresWhatWasEnteredAndSaysWhatItRefuses) {
    // Each case starts from a dialog that already has a name and a phone, and fill adds what the
    // case is about. A refused case leaves stored empty, because no row exists to check.
    struct Case {
        const char* what;
        std::function<void(AddPatientDialog&)> fill;
        Json stored;           // checked keys of the stored row
        const char* refusal;   // the critical box's text; "" when stored
    } cases[] = {
        {"an age, a sex and a blood group",
         [](AddPatientDialog& d) {
             // The letter is dropped while typing, so the field holds 42.
             QTest::keyClicks(child<QLineEdit>(d, "AgeInput"), "4x2");  // digits only
             child<QComboBox>(d, "GenderInput")->setCurrentText("Male");
             child<QComboBox>(d, "BloodGroupInput")->setCurrentText("AB-");
         },
         {{"age", 42}, {"gender", "Male"}, {"blood_group", "AB-"}}, ""},
        {"no known allergies, ticked after typing",
         [](AddPatientDialog& d) {
             QTest::keyClicks(child<QLineEdit>(d, "AllergiesInput"), "Latex");
             // Ticking the box must win over the text typed before it: the stored value is NKDA
             // and not Latex.
             child<QCheckBox>(d, "NoKnownAllergiesInput")->setChecked(true);
         },
         {{"allergies", "NKDA"}}, ""},
        {"typed allergies and conditions",
         [](AddPatientDialog& d) {
             QTest::keyClicks(child<QLineEdit>(d, "AllergiesInput"), " Sulfa ");
             QTest::keyClicks(child<QLineEdit>(d, "ChronicInput"), "Asthma");
         },
         {{"allergies", "Sulfa"}, {"chronic_conditions", "Asthma"}}, ""},
        // The note says where the patient came in, as the status chosen does.
        {"an outpatient",
         [](AddPatientDialog& d) { child<QComboBox>(d, "AdmissionStatusInput")->setCurrentText("Outpatient"); },
         {{"status", "Outpatient"}, {"notes", "Patient registered at outpatient clinic."}}, ""},
        {"an emergency",
         [](AddPatientDialog& d) { child<QComboBox>(d, "AdmissionStatusInput")->setCurrentText("Emergency"); },
         {{"status", "Emergency"}, {"notes", "Patient registered at emergency department."}}, ""},
        {"an impossible age", [](AddPatientDialog& d) { QTest::keyClicks(child<QLineEdit>(d, "AgeInput"), "151"); }, {},
         "Age must be between 0 and 150."},
    };
    for (const auto& c : cases) {
        // Without this, last() could return the box of an earlier case and hide that this one
        // showed none.
        prompts().shown.clear();
        const std::int64_t before = store().count_patients();
        AddPatientDialog dialog(store());
        EXPECT_EQ(child<QComboBox>(dialog, "BloodGroupInput")->currentText(), "Unknown");
        // An index of -1 means nothing is chosen, so a sex the user never picked can't be stored
        // as if it had been. The blood group starts on Unknown for the same reason, and the
        // payload test above shows that it is stored as an empty string.
        EXPECT_EQ(child<QComboBox>(dialog, "GenderInput")->currentIndex(), -1);
        // Admitted is not offered here, although a patient put in through the store can have that
        // status.
        EXPECT_EQ(child<QComboBox>(dialog, "AdmissionStatusInput")->findText("Admitted"), -1);
        QTest::keyClicks(child<QLineEdit>(dialog, "FullNameInput"), "Asha");
        QTest::keyClicks(child<QLineEdit>(dialog, "PhoneInput"), "555");
        c.fill(dialog);
        click(dialog, "SavePatientButton");
        // An empty refusal text marks a case that must be stored. For the others the dialog stays
        // unaccepted and the patient count must be what it was before the click.
        if (*c.refusal) {
            EXPECT_NE(dialog.result(), QDialog::Accepted) << c.what;
            ASSERT_NE(prompts().last(), nullptr) << c.what;
            EXPECT_EQ(prompts().last()->title, "Registration Failed");
            EXPECT_EQ(prompts().last()->text, c.refusal);
            EXPECT_EQ(store().count_patients(), before);
            continue;
        }
        ASSERT_EQ(dialog.result(), QDialog::Accepted) << c.what;
        const Row p = *store().get_patient_by_id(dialog.new_patient_id().toStdString());
        // The type of the expected value picks the column accessor: strings are read as text,
        // everything else as an integer.
        for (const auto& [key, value] : c.stored.items())
            EXPECT_EQ(value.is_string() ? Json(p.text(key)) : Json(p.integer(key)), value) << c.what << ": " << key;
    }
}

TEST_F(RegistryTest, NameAndPhoneAreRequired) {
    // Blanks count as missing, so a field of spaces is refused just as an empty one is. The text
    // is still left as typed, spaces included.
    struct Case { const char* name; const char* phone; } cases[] = {{"", "555"}, {"Asha", ""}, {"   ", "555"}, {"Asha", "  "}};
    for (const auto& c : cases) {
        prompts().shown.clear();
        AddPatientDialog dialog(store());
        QTest::keyClicks(child<QLineEdit>(dialog, "FullNameInput"), c.name);
        QTest::keyClicks(child<QLineEdit>(dialog, "PhoneInput"), c.phone);
        click(dialog, "SavePatientButton");
        EXPECT_NE(dialog.result(), QDialog::Accepted) << c.name << "/" << c.phone;
        ASSERT_NE(prompts().last(), nullptr);
        EXPECT_EQ(prompts().last()->kind, "warning");
        EXPECT_EQ(prompts().last()->title, "Required Fields");
        EXPECT_EQ(prompts().last()->text, "Please enter both Patient Name and Phone Number.");
        EXPECT_EQ(child<QLineEdit>(dialog, "FullNameInput")->text(), c.name);  // inputs kept
    }
    EXPECT_EQ(store().count_patients(), 0);
}

TEST_F(RegistryTest, ARefusedRegistrationKeepsTheDialogOpenAndWritesNothing) {
    {
        // A second connection adds a trigger that aborts each insert into patients, which makes
        // the store's own write fail with a known message. The block closes this connection before
        // the view is built.
        SQLite::Database raw(path(), SQLite::OPEN_READWRITE);
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON patients BEGIN SELECT RAISE(ABORT, 'disk quota reached'); END");
    }
    PatientRegistryView view(store());
    // The click below does not return while the modal dialog is open, so the work inside the
    // dialog has to be queued beforehand. The timer fires in the dialog's own event loop, when it
    // is the active modal widget. An ASSERT in here leaves only the lambda, not the test.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<AddPatientDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(child<QLineEdit>(*dialog, "FullNameInput"), "Asha Rao");
        QTest::keyClicks(child<QLineEdit>(*dialog, "PhoneInput"), "555");
        click(*dialog, "SavePatientButton");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(child<QLineEdit>(*dialog, "FullNameInput")->text(), "Asha Rao");
        // The refused save keeps the dialog open. Without this call its event loop would go on and
        // the click that opened it would not return.
        dialog->reject();
    });
    click(view, "RegisterPatientButton");
    ASSERT_NE(prompts().last(), nullptr);
    EXPECT_EQ(prompts().last()->kind, "critical");
    EXPECT_EQ(prompts().last()->title, "Registration Failed");
    EXPECT_TRUE(prompts().last()->text.contains("disk quota reached"));
    EXPECT_EQ(store().count_patients(), 0);
    // The failed insert must not leave a queued change behind either, or other devices could be
    // told about a patient who does not exist.
    EXPECT_TRUE(store().get_outbox_items().empty());
}

TEST_F(RegistryTest, ARegisteredPatientAppearsOnTopWithoutABed) {
    clock::FixedClock fixed(kFixedMs);
    patient({{"name", "Earlier"}, {"phone", "1"}});
    // The second patient gets a later time, which puts the new row above the earlier one beyond
    // doubt.
    fixed.advance(1000);
    PatientRegistryView view(store());
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<AddPatientDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(child<QLineEdit>(*dialog, "FullNameInput"), "Tamsin Orrel");
        QTest::keyClicks(child<QLineEdit>(*dialog, "PhoneInput"), "555");
        child<QComboBox>(*dialog, "AdmissionStatusInput")->setCurrentText("Emergency");
        QTest::keyClick(child<QLineEdit>(*dialog, "PhoneInput"), Qt::Key_Return);  // Enter saves
    });
    click(view, "RegisterPatientButton");
    // No refresh is called here: the view has to reload by itself once the dialog is accepted.
    ASSERT_EQ(view.table()->rowCount(), 2);
    EXPECT_EQ(cell(view, 0, 1), "Tamsin Orrel");
    EXPECT_EQ(cell(view, 0, 2), "— / —");
    EXPECT_EQ(cell(view, 0, 3), "—");
    EXPECT_EQ(cell(view, 0, 5), "Emergency");
    EXPECT_EQ(cell(view, 0, 6), "None");
    EXPECT_EQ(store().count_patients(), 2);
}

TEST_F(RegistryTest, SearchAndStatusFilterNarrowThePage) {
    patient({{"name", "Asha Rao"}, {"phone", "98450"}, {"status", "Emergency"}});
    patient({{"name", "Élodie Núñez"}, {"phone", "555"}});
    patient({{"name", "Ravi Rao"}, {"status", "Admitted"}});
    PatientRegistryView view(store());
    EXPECT_EQ(view.table()->rowCount(), 3);
    // The search ignores the outer spaces and the case, so both patients with this surname match,
    // the later one first.
    search(view, "  RAO ");
    EXPECT_EQ(column(view, 1), (std::vector<QString>{"Ravi Rao", "Asha Rao"}));
    // A lower-case é must find a capital É, which takes case folding beyond ASCII.
    search(view, "élo");
    EXPECT_EQ(column(view, 1), std::vector<QString>{"Élodie Núñez"});
    // The search is emptied first so that the status filter is tested alone. The search for nobody
    // further down then works together with the filter still set.
    search(view, "");
    child<QComboBox>(view, "StatusFilter")->setCurrentText("Emergency");
    EXPECT_EQ(column(view, 1), std::vector<QString>{"Asha Rao"});
    EXPECT_EQ(column(view, 5), std::vector<QString>{"Emergency"});
    search(view, "nobody");
    EXPECT_EQ(view.table()->rowCount(), 0);
    EXPECT_EQ(view.pagination()->total_records(), 0);
}

TEST_F(RegistryTest, ASearchOnALaterPageKeepsThePageOrGoesToTheLast) {
    clock::FixedClock fixed(kFixedMs);
    // The first fifteen patients match the search and the ten newer ones don't. Newest first, page
    // 1 of the full list therefore holds no match at all.
    for (int i = 0; i < 25; ++i) {
        fixed.advance(1000);
        patient({{"name", (i < 15 ? "Match " : "Other ") + std::to_string(i)}, {"phone", "1"}});
    }
    PatientRegistryView view(store());
    // The next button is found by its arrow, and two clicks go from page 1 to page 3, where the
    // last 5 of 25 rows are.
    for (auto* b : view.pagination()->findChildren<QPushButton*>())
        if (b->text() == "▶") {
            QTest::mouseClick(b, Qt::LeftButton);
            QTest::mouseClick(b, Qt::LeftButton);
        }
    ASSERT_EQ(view.pagination()->current_page(), 3);
    EXPECT_EQ(view.table()->rowCount(), 5);
    // Fifteen matches make two pages, so page 3 falls back to page 2. Page 1 holds Match 14 down
    // to Match 5, and page 2 starts with Match 4 and has five rows.
    search(view, "match");
    EXPECT_EQ(view.pagination()->current_page(), 2);
    EXPECT_EQ(view.pagination()->total_records(), 15);
    EXPECT_EQ(view.table()->rowCount(), 5);
    EXPECT_EQ(cell(view, 0, 1), "Match 4");
}

TEST_F(RegistryTest, TheChartStaysOnTheChosenPatientThroughALanWrite) {
    clock::FixedClock fixed(kFixedMs);
    const std::string asha = patient({{"name", "Asha"}, {"phone", "1"}, {"bp", "110/70"}});
    fixed.advance(1000);
    const std::string ravi = patient({{"name", "Ravi"}, {"phone", "2"}});
    auto view = shown_view();
    // Nothing is charted until the user chooses a row.
    EXPECT_TRUE(view->selected_patient_id().empty());
    EXPECT_EQ(child<QLabel>(*view, "PatientBanner")->text(), "Select a patient from the table to view details.");
    // The patient registered first is in row 1, below the newer one.
    click_row(*view, 1);
    ASSERT_EQ(view->selected_patient_id(), asha);
    // Only the blood pressure was recorded, so the pulse shows a dash.
    EXPECT_TRUE(child<QLabel>(*view, "VitalsText")->text().startsWith("BP: 110/70 | Pulse: —"));
    EXPECT_EQ(child<QLineEdit>(*view, "BpInput")->text(), "");  // for a new reading

    // The nurse is typing when a LAN client registers a patient and the window reloads the view.
    auto* bp = child<QLineEdit>(*view, "BpInput");
    QTest::keyClicks(bp, "130/85");
    child<QTextEdit>(*view, "NotesInput")->setPlainText("Dizzy on standing");
    RevisionCounter revision;
    // The handler writes to the same store as the view but past the view, as a request from
    // another device would. The view learns of it only through refresh_data.
    HospitalAPIHandler lan(store(), revision, "127.0.0.1", 8080);
    fixed.advance(1000);
    ASSERT_EQ(lan.handle({"POST", "/api/patients", medivane::testing::basic("admin"), {}, "{\"name\": \"Lan Walk-in\"}", "", "application/json"}).status, 200);
    view->refresh_data();
    EXPECT_EQ(cell(*view, 0, 1), "Lan Walk-in");
    EXPECT_EQ(view->selected_patient_id(), asha);
    // The new patient took row 0 and pushed the chosen one from row 1 to row 2. The selection must
    // follow the patient's id: had it stayed on row 1, the typed readings would go to the other
    // patient's chart.
    EXPECT_EQ(view->table()->selectionModel()->selectedRows().front().row(), 2);
    EXPECT_EQ(bp->text(), "130/85");
    EXPECT_EQ(child<QTextEdit>(*view, "NotesInput")->toPlainText(), "Dizzy on standing");

    click(*view, "UpdateVitalsButton");
    EXPECT_EQ(store().get_patient_by_id(asha)->text("bp"), "130/85");
    EXPECT_EQ(store().get_patient_by_id(asha)->text("notes"), "Dizzy on standing");
    EXPECT_TRUE(store().get_patient_by_id(ravi)->is_null("bp"));  // the other chart is untouched
    ASSERT_NE(prompts().last(), nullptr);
    EXPECT_EQ(prompts().last()->title, "Vitals Updated");
    EXPECT_EQ(prompts().last()->text, "Successfully logged new clinical vitals for Asha.");
    EXPECT_EQ(view->selected_patient_id(), asha);
    EXPECT_TRUE(child<QLabel>(*view, "VitalsText")->text().startsWith("BP: 130/85 | Pulse: "));
    EXPECT_EQ(bp->text(), "");  // saved, so the form is ready for the next reading

    // Paging away leaves the chart where it is; only a click changes it.
    search(*view, "ravi");
    EXPECT_EQ(view->selected_patient_id(), asha);
    // The chosen patient isn't in the search result, so no row can be highlighted, yet the chart
    // and its id stay. Selection in the table and the open chart are two separate things.
    EXPECT_TRUE(view->table()->selectionModel()->selectedRows().isEmpty());
    click_row(*view, 0);
    EXPECT_EQ(view->selected_patient_id(), ravi);
}

TEST_F(RegistryTest, EachChartOpeningIsRecordedOnceAndARefreshRecordsNothing) {
    clock::FixedClock fixed(kFixedMs);
    const std::string asha = patient({{"name", "Asha"}, {"phone", "1"}});
    fixed.advance(1000);
    patient({{"name", "Ravi"}, {"phone", "2"}});
    // The sign-in comes before the view opens any chart, because the audit row is expected to
    // carry this account's username.
    DeskSession::sign_in(*store().get_active_account("admin"));
    auto view = shown_view();
    auto openings = [&] { return store().count_audit({.action = "open_chart"}); };
    EXPECT_EQ(openings(), 0);  // showing the list opens no chart
    click_row(*view, 1);
    EXPECT_EQ(openings(), 1);
    view->refresh_data();
    click_row(*view, 1);  // the chart already open
    EXPECT_EQ(openings(), 1);
    // Leaving the chart and coming back are two openings, so the count goes from 1 to 3: the other
    // patient, then the first one again.
    click_row(*view, 0);
    click_row(*view, 1);
    EXPECT_EQ(openings(), 3);
    const Row row = store().get_audit_page({.action = "open_chart"}, 0, 1).front();
    EXPECT_EQ(row.text("patient_id"), asha);
    EXPECT_EQ(row.text("summary"), "chart opened");
    EXPECT_EQ(row.text("username"), "admin");
    EXPECT_EQ(row.text("door"), "desk");
    DeskSession::sign_out();
}

TEST_F(RegistryTest, AnUpdateWritesTheReadingsEnteredAndShowsWhatIsRefused) {
    // Readings left blank must keep their stored values, so most cases also check one that wasn't
    // typed. In the impossible pulse case the blood pressure is valid, but the update is refused
    // as a whole and 110/70 stays.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> typed;
        Json stored;          // the readings after the update
        const char* refusal;  // the critical box's text; "" when saved
    } cases[] = {
        {"nothing but the notes", {}, {{"bp", "110/70"}, {"pulse", 80}, {"spo2", 97}, {"rr", 20}}, ""},
        {"a pulse the old form clamped", {{"PulseInput", "250"}}, {{"pulse", 250}, {"rr", 20}}, ""},
        {"an SpO2 the old form clamped", {{"Spo2Input", "48"}}, {{"spo2", 48}, {"pulse", 80}}, ""},
        {"a respiratory rate", {{"RrInput", "24"}}, {{"rr", 24}, {"bp", "110/70"}}, ""},
        {"letters in a count", {{"PulseInput", "9a0"}}, {{"pulse", 90}}, ""},
        {"an impossible pulse", {{"PulseInput", "310"}, {"BpInput", "120/80"}}, {{"pulse", 80}, {"bp", "110/70"}},
         "Pulse must be between 20 and 300 bpm."},
        {"a temperature without unit", {{"TempInput", "38.5"}}, {{"temp", "37.0\u00b0C"}},
         "Temperature must be given with its unit, for example 37.2\u00b0C or 99.0\u00b0F."},
    };
    for (const auto& c : cases) {
        prompts().shown.clear();
        const std::string id = patient({{"name", "Asha"}, {"phone", "1"}, {"bp", "110/70"}, {"pulse", 80}, {"spo2", 97},
                                        {"temp", "37.0\u00b0C"}, {"rr", 20}});
        PatientRegistryView view(store());
        // The view isn't shown in this test, so the row is selected in code. Row 0 is the patient
        // just added, as it is the only one.
        view.table()->selectRow(0);
        ASSERT_EQ(view.selected_patient_id(), id);
        // Letters typed into a count are dropped key by key, so 9a0 leaves 90 in the field and is
        // saved, not refused.
        for (const auto& [input, text] : c.typed) QTest::keyClicks(child<QLineEdit>(view, input), text);
        child<QTextEdit>(view, "NotesInput")->setPlainText("seen");
        click(view, "UpdateVitalsButton");
        ASSERT_NE(prompts().last(), nullptr);
        EXPECT_EQ(prompts().last()->text, *c.refusal ? QString(c.refusal) : "Successfully logged new clinical vitals for Asha.")
            << c.what;
        const Row p = *store().get_patient_by_id(id);
        for (const auto& [key, value] : c.stored.items())
            EXPECT_EQ(value.is_string() ? Json(p.text(key)) : Json(p.integer(key)), value) << c.what << ": " << key;
        // A refusal keeps what was typed; a save clears the form.
        for (const auto& [input, text] : c.typed)
            EXPECT_EQ(child<QLineEdit>(view, input)->text().isEmpty(), !*c.refusal) << c.what << ": " << input;
        SQLite::Database raw(path(), SQLite::OPEN_READWRITE);
        // The patient is removed for the next case, which expects its own patient in row 0 and no
        // other row.
        raw.exec("DELETE FROM patients");
    }
}

// What nobody recorded reads "—" or "Not recorded"; what an older file
// holds is shown as it is, never moved into a range.
TEST_F(RegistryTest, ThePanelSaysWhatWasNeverRecorded) {
    // NKDA is spelled out as no known allergies, while the free text "None known" keeps the
    // coloured span of an allergy: the panel does not interpret what was typed. Pulse 0 and SpO2
    // 40 are shown as stored, so a zero must not be taken for a missing reading.
    struct Case {
        const char* what;
        Json patient;
        QString row;     // the Age/Sex and Blood cells
        QString vitals;
        std::vector<QString> banner;  // texts the banner holds
    } cases[] = {
        {"a name and a phone", {{"name", "Asha"}, {"phone", "1"}, {"gender", ""}, {"allergies", ""}, {"bp", ""}, {"temp", ""}},
         "— / — | —", "BP: — | Pulse: —\nSpO2: — | Temp: —\nRR: —",
         {"Age: — | Sex: — | Blood: Unknown", "Allergies: <i>Not recorded</i>",
          "Chronic: <i>Not recorded</i>", "Emergency Contact: —"}},
        {"no known allergies", {{"name", "Asha"}, {"allergies", "NKDA"}, {"chronic_conditions", "Asthma"}}, "— / — | —",
         "BP: — | Pulse: —\nSpO2: — | Temp: —\nRR: —", {"Allergies: No known allergies (NKDA)<br>Chronic: Asthma<br>"}},
        {"an older file's values",
         {{"name", "Asha"}, {"age", 35}, {"gender", "Female"}, {"blood_group", "O+"}, {"allergies", "None known"},
          {"bp", "120/80"}, {"pulse", 0}, {"spo2", 40}, {"temp", "98.6\u00b0F"}, {"rr", 16}},
         "35y / Female | O+", "BP: 120/80 | Pulse: 0 bpm\nSpO2: 40% | Temp: 98.6\u00b0F\nRR: 16/min",
         {"Age: 35 | Sex: Female | Blood: O+", "Allergies: <span style=\"color: #f87171;\">None known</span>"}},
    };
    for (const auto& c : cases) {
        patient(c.patient);
        PatientRegistryView view(store());
        EXPECT_EQ(cell(view, 0, 2) + " | " + cell(view, 0, 3), c.row) << c.what;
        view.table()->selectRow(0);
        EXPECT_EQ(child<QLabel>(view, "VitalsText")->text(), c.vitals) << c.what;
        const QString banner = child<QLabel>(view, "PatientBanner")->text();
        for (const QString& text : c.banner) EXPECT_TRUE(banner.contains(text)) << c.what << ": " << banner.toStdString();
        // The form is for a new reading. Stored values appear in the panel but must not be copied
        // into the inputs, where the next save would record them again.
        for (const char* input : {"BpInput", "PulseInput", "Spo2Input", "TempInput", "RrInput"})
            EXPECT_EQ(child<QLineEdit>(view, input)->text(), "") << c.what << ": " << input;
        SQLite::Database raw(path(), SQLite::OPEN_READWRITE);
        raw.exec("DELETE FROM patients");
    }
}

TEST_F(RegistryTest, StoredTextIsNeverMarkup) {
    RevisionCounter revision;
    HospitalAPIHandler lan(store(), revision, "127.0.0.1", 8080);
    // The markup comes in through the LAN request, so the test covers text that was not typed at
    // the desk.
    ASSERT_EQ(lan.handle({"POST", "/api/patients", medivane::testing::basic("admin"), {},
                          "{\"name\": \"<b>x</b>\", \"allergies\": \"<i>latex</i> & co\", \"phone\": \"1\"}", "", "application/json"})
                  .status,
              200);
    PatientRegistryView view(store());
    EXPECT_EQ(cell(view, 0, 1), "<b>x</b>");
    view.table()->selectRow(0);
    auto* banner = child<QLabel>(view, "PatientBanner");
    // The banner is rich text, so stored text has to be escaped before it goes in. The outer bold
    // tags belong to the view, the escaped ones to the name. The table cell and the vitals label
    // show plain text and need no escaping.
    EXPECT_EQ(banner->textFormat(), Qt::RichText);
    EXPECT_TRUE(banner->text().startsWith("<b>&lt;b&gt;x&lt;/b&gt;</b> (")) << banner->text().toStdString();
    EXPECT_TRUE(banner->text().contains("&lt;i&gt;latex&lt;/i&gt; &amp; co"));
    EXPECT_EQ(child<QLabel>(view, "VitalsText")->textFormat(), Qt::PlainText);
    click(view, "UpdateVitalsButton");
    EXPECT_EQ(prompts().last()->text, "Successfully logged new clinical vitals for <b>x</b>.");
}

TEST_F(RegistryTest, TheChartPanelShowsTheLatestCompleteNews2AndItsAge) {
    clock::FixedClock fixed(kFixedMs);
    const std::string asha = patient({{"name", "Asha"}, {"phone", "1"}});
    fixed.advance(1000);
    patient({{"name", "Ravi"}, {"phone", "2"}});
    {
        CommandContext ctx(store(), Actor::desk(*store().get_active_account("admin")));
        // A complete set two hours back with one 3 (RR 25), then a pulse alone just now.
        VitalSigns complete{.recorded_at = clock::moment_text_at(kFixedMs + 1000 - 2 * 3600 * 1000),
                            .vitals = {.bp = "120/80", .pulse = 70, .spo2 = 97, .temp = "37.0\u00b0C", .rr = 25},
                            .oxygen = false,
                            .consciousness = "A"};
        ASSERT_TRUE(record_vital_signs(ctx, asha, complete).ok());
        // A pulse alone can't give a full score. The panel must go on showing the older complete
        // set with its own age, not the time of this newer reading.
        ASSERT_TRUE(record_vital_signs(ctx, asha, {.vitals = {.pulse = 90}}).ok());
    }
    auto view = shown_view();
    click_row(*view, 1);
    ASSERT_EQ(view->selected_patient_id(), asha);
    // A respiratory rate of 25 scores 3 and the other readings score 0. A total of 3 would be low,
    // but NEWS2 raises it to low-medium when a single parameter scores 3.
    EXPECT_EQ(child<QLabel>(*view, "News2Line")->text(), "NEWS2: 3 (low-medium), 2 h ago");
    // The other patient has no readings, so the line must change with the chart and not keep the
    // previous score.
    click_row(*view, 0);
    EXPECT_EQ(child<QLabel>(*view, "News2Line")->text(), "NEWS2: no complete score yet");
}

TEST_F(RegistryTest, TheDeskFormRecordsOxygenAndConsciousnessAndOnlyADoctorSetsScale2) {
    clock::FixedClock fixed(kFixedMs);
    const std::string asha = patient({{"name", "Asha"}, {"phone", "1"}});
    ASSERT_TRUE(store().create_user(::medivane::testing::staff_record({{"username", "nina"}, {"full_name", "Nina"},
                                                                      {"role", "NURSE"}, {"department", "Ward"},
                                                                      {"password", "pw-nina-1"}}))
                    .ok);
    // The nurse signs in before the view is built, so the controls are enabled or disabled for
    // that role.
    DeskSession::sign_in(*store().get_active_account("nina"));
    auto view = shown_view();
    click_row(*view, 0);
    auto* scale2 = child<QCheckBox>(*view, "Spo2Scale2Box");
    EXPECT_FALSE(scale2->isEnabled());  // a nurse does not change the scale

    auto* flow = child<QLineEdit>(*view, "O2FlowInput");
    EXPECT_FALSE(flow->isEnabled());  // no flow while on air or not recorded
    // These values are set directly because the temperature contains a degree sign, which key
    // clicks can't type.
    for (auto [name, text] : {std::pair{"BpInput", "118/76"}, {"PulseInput", "112"}, {"Spo2Input", "93"},
                              {"TempInput", "38.4\u00b0C"}, {"RrInput", "22"}})
        child<QLineEdit>(*view, name)->setText(QString::fromUtf8(text));
    child<QComboBox>(*view, "OxygenInput")->setCurrentIndex(2);  // oxygen
    ASSERT_TRUE(flow->isEnabled());
    // A decimal comma is accepted: the stored flow below is 2.5.
    flow->setText("2,5");
    child<QComboBox>(*view, "ConsciousnessInput")->setCurrentIndex(3);  // V
    click(*view, "UpdateVitalsButton");
    ASSERT_EQ(prompts().last()->kind, "information") << prompts().last()->text.toStdString();

    // The form has saved one recording, so a page of one row starting at 0 returns it.
    const Row stored = store().get_vital_signs_page(asha, 0, 1).front();
    EXPECT_EQ(stored.integer("oxygen"), 1);
    EXPECT_DOUBLE_EQ(stored.real("o2_flow"), 2.5);
    EXPECT_EQ(stored.text("consciousness"), "V");
    // The name kept with the recording is the username in lower case, not the full name given when
    // the account was created.
    EXPECT_EQ(stored.text("entered_by_name"), "nina");
    // RR 22 (2), SpO2 93 (2), oxygen (2), systolic 118 (0), pulse 112 (2), V (3), 38.4 (1).
    EXPECT_EQ(stored.integer("news2_score"), 12);
    // The parts add up to 2 + 2 + 2 + 0 + 2 + 3 + 1 = 12, and NEWS2 calls a total of 7 or more
    // high. The clock has not moved since the save, so the age reads just now.
    EXPECT_EQ(child<QLabel>(*view, "News2Line")->text(), "NEWS2: 12 (high), just now");
    // The form is empty again for the next reading.
    EXPECT_EQ(child<QComboBox>(*view, "OxygenInput")->currentIndex(), 0);
    EXPECT_EQ(child<QComboBox>(*view, "ConsciousnessInput")->currentIndex(), 0);

    DeskSession::sign_in(*store().get_active_account("admin"));
    // The assignment destroys the nurse's view and its widgets, so scale2 must be looked up again
    // in the new one. The old pointer is no longer valid.
    view = shown_view();
    click_row(*view, 0);
    scale2 = child<QCheckBox>(*view, "Spo2Scale2Box");
    ASSERT_TRUE(scale2->isEnabled());
    // The scale is stored as soon as the box is ticked, without the update button, and the score
    // line says which scale applies.
    scale2->setChecked(true);
    EXPECT_EQ(store().get_spo2_scale(asha), 2);
    EXPECT_TRUE(child<QLabel>(*view, "News2Line")->text().endsWith("SpO2 scale 2"));
}

TEST_F(RegistryTest, TheVitalsChartDrawsThePeriodChosenListsItNewestFirstAndPrintsIt) {
    clock::FixedClock fixed(kFixedMs);
    const std::string asha = patient({{"name", "Asha Rao"}, {"mrn", "MRN-4242"}, {"phone", "1"}});
    DeskSession::sign_in(*store().get_active_account("admin"));
    {
        // Three days of four-hourly recordings, entered as they were taken.
        CommandContext ctx = desk_context(store());
        // Counts down so that the oldest set is entered first. The blood pressure and the pulse
        // both carry i: the set from 72 hours ago is 128/70 with pulse 88, the newest is 110/70
        // with pulse 70.
        for (int i = 18; i >= 0; --i) {
            // No time is given with the readings, so each takes its time from the clock, which has
            // to be set before the recording.
            fixed.set(kFixedMs - i * 4LL * 3600 * 1000);
            ASSERT_TRUE(record_vital_signs(ctx, asha,
                                           {.vitals = {.bp = std::to_string(110 + i) + "/70", .pulse = 70 + i,
                                                       .spo2 = 96, .temp = "37.1\u00b0C", .rr = 16},
                                            .oxygen = false, .consciousness = "A"})
                            .ok());
        }
        fixed.set(kFixedMs);
    }
    VitalsChartDialog dialog(store(), *store().get_patient_by_id(asha));
    // The last 24 hours: the recordings at 0, 4, ... 24 h back.
    EXPECT_EQ(dialog.chart()->data().recordings, 7u);
    const auto& heart = dialog.chart()->data().panels.front();
    ASSERT_EQ(heart.series.size(), 3u);
    EXPECT_EQ(heart.series[2].points.size(), 7u);          // pulse
    EXPECT_DOUBLE_EQ(heart.series[2].points.back().y(), 70);  // the newest, drawn last
    EXPECT_EQ(dialog.chart()->data().panels.back().series[0].points.size(), 7u);  // every set was complete

    dialog.set_period(3);  // all
    // All 19 sets, from 72 hours ago up to now.
    EXPECT_EQ(dialog.chart()->data().recordings, 19u);
    dialog.show_table(true);
    ASSERT_EQ(dialog.table()->rowCount(), 19);
    // The table runs the other way from the chart: row 0 is the newest set and row 18 the oldest,
    // while in the chart the newest point comes last.
    EXPECT_EQ(dialog.table()->item(0, 1)->text(), "110/70");
    EXPECT_EQ(dialog.table()->item(18, 1)->text(), "128/70");
    // A systolic pressure of 110 scores 1 in NEWS2, as does anything from 101 to 110. The other
    // readings of this set score 0.
    EXPECT_EQ(dialog.table()->item(0, 8)->text(), "1 (low)");  // systolic 110

    QTemporaryDir dir;
    const QString pdf = dir.filePath("chart.pdf");
    // The path is queued before the save, and the fake prompt hands it out when the dialog asks
    // for a file name. The temporary directory takes the PDF with it when the test ends.
    prompts().files.push_back(pdf);
    dialog.save_pdf();
    ASSERT_EQ(prompts().last()->kind, "information") << prompts().last()->text.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(pdf.toLocal8Bit().constData(), &st), 0);
    // The file holds patient data, so only its owner may read or write it. The mask leaves out the
    // file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Every page names the patient and the period: the chart's and the table's.
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    // The permission check above has already run by now. Only the look at the page text depends on
    // the external tool and is skipped without it.
    if (!text.waitForStarted(5000)) GTEST_SKIP() << "pdftotext is not installed";
    ASSERT_TRUE(text.waitForFinished(20000));
    // pdftotext ends each page with a form feed, so the split leaves an empty part after the last
    // page. Dropping empty parts makes the count equal to the number of pages with text.
    const QStringList pages = QString::fromUtf8(text.readAllStandardOutput()).split('\f', Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 2);
    for (const QString& page : pages) {
        EXPECT_TRUE(page.contains("Asha Rao (MRN MRN-4242)")) << page.toStdString();
        EXPECT_TRUE(page.contains("Period: All recordings")) << page.toStdString();
    }
    // The oldest reading is in the last table row, so finding it on the second page shows that the
    // table was printed to its end.
    EXPECT_TRUE(pages[1].contains("128/70"));
}
