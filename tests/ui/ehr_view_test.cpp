#include <gtest/gtest.h>

#include <QCompleter>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTest>
#include <QTextEdit>

#include "rx_fixture.h"
#include "services/commands/prescriptions.h"
#include "ui/components/allergy_check.h"
#include "ui/components/pagination.h"
#include "ui/views/ehr_view.h"

using namespace medivane;
using namespace medivane::testing;

class EHRViewTest : public RxFixture {
protected:
    void SetUp() override {
        RxFixture::SetUp();
        asha_ = patient("Asha Rao", "MRN-2026-0001", "Penicillin");
        ben_ = patient("Ben Okafor", "MRN-2026-0002", "None known");
        doctor("doc-1", "Dr. Mehta", "Cardiology");
        medication("med-1", "Amoxicillin Penicillin 500mg", "AMX-500", 100);
        medication("med-2", "Ibuprofen Capsules", "IBU-400", 100);
        DeskSession::sign_in(*store().get_active_account("admin"));
    }
    EHRView& view() {
        if (!view_) view_ = std::make_unique<EHRView>(store());
        return *view_;
    }
    template <class T>
    T* find(const char* name) {
        T* w = view().findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    Picker* picker(const char* name) { return find<Picker>(name); }
    QTableWidget* items() { return find<QTableWidget>("ItemsTable"); }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    void add_item(const QString& med, const QString& dosage = "500mg", const QString& freq = "BID",
                  const QString& days = "7") {
        choose(picker("MedicationPicker"), med);
        QTest::keyClicks(find<QLineEdit>("DosageInput"), dosage);
        QTest::keyClicks(find<QLineEdit>("FreqInput"), freq);
        QTest::keyClicks(find<QLineEdit>("DurationInput"), days);
        click("AddItemButton");
    }
    std::int64_t prescriptions() { return count("SELECT COUNT(*) FROM prescriptions"); }

    std::string asha_, ben_;
    std::unique_ptr<EHRView> view_;
};

TEST_F(EHRViewTest, IssuesAPrescriptionWithTwoMedicationsAndShowsIt) {
    EXPECT_EQ(picker("DoctorPicker")->selected_id(), "");  // no one signs until chosen
    choose(picker("PatientPicker"), "Ben Okafor (MRN-2026-0002)");
    choose(picker("DoctorPicker"), "Dr. Mehta");
    EXPECT_EQ(picker("DoctorPicker")->currentText(), "Dr. Mehta - Cardiology");
    QTest::keyClicks(find<QLineEdit>("DiagnosisInput"), "  Acute Bronchitis ");
    add_item("Ibuprofen", " 400mg ", "TID", "5");
    add_item("Amoxicillin", "250mg", "QID", "1");
    EXPECT_EQ(column(items(), 0), (QStringList{"Ibuprofen Capsules", "Amoxicillin Penicillin 500mg"}));
    EXPECT_EQ(column(items(), 1), (QStringList{"400mg", "250mg"}));
    EXPECT_EQ(column(items(), 2), (QStringList{"TID", "QID"}));
    EXPECT_EQ(column(items(), 3), (QStringList{"5 days", "1 day"}));
    EXPECT_TRUE(find<QLineEdit>("DosageInput")->text().isEmpty());
    EXPECT_TRUE(find<QLineEdit>("DurationInput")->text().isEmpty());
    EXPECT_TRUE(prompts().shown.empty());  // "None known" matches nothing

    click("SignButton");
    const std::string id = text("SELECT id FROM prescriptions");
    const std::string date = text("SELECT date FROM prescriptions");
    ASSERT_NE(last(), nullptr);
    EXPECT_EQ(last()->title, "Prescription Signed");
    EXPECT_EQ(last()->text.toStdString(), "Successfully generated prescription " + id + ".");

    const std::string items_json =
        "[{\"name\": \"Ibuprofen Capsules\", \"code\": \"IBU-400\", \"dosage\": \"400mg\", \"freq\": \"TID\", "
        "\"duration\": \"5 days\"}, {\"name\": \"Amoxicillin Penicillin 500mg\", \"code\": \"AMX-500\", "
        "\"dosage\": \"250mg\", \"freq\": \"QID\", \"duration\": \"1 day\"}]";
    EXPECT_EQ(text("SELECT items_json FROM prescriptions"), items_json);
    EXPECT_EQ(text("SELECT payload_json FROM sync_outbox WHERE entity = 'prescription'"),
              "{\"patient_id\": \"" + ben_ + "\", \"patient_name\": \"Ben Okafor\", \"doctor_id\": \"doc-1\", "
              "\"doctor_name\": \"Dr. Mehta\", \"diagnosis\": \"Acute Bronchitis\", \"instructions\": \"\", "
              "\"items\": " + items_json + ", \"id\": \"" + id + "\", \"date\": \"" + date +
                  "\", \"entered_by\": \"usr-adm\"}");

    auto* table = find<QTableWidget>("RxTable");
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(column(table, 0), QStringList{QString::fromStdString(id)});
    EXPECT_EQ(column(table, 3), QStringList{"Dr. Mehta"});
    EXPECT_EQ(find<QTextEdit>("RxDetail")->toPlainText().toStdString(),
              "Prescription ID: " + id + "  |  Date: " + date + "\n"
              "Patient: Ben Okafor  |  Physician: Dr. Mehta\n"
              "Diagnosis: Acute Bronchitis\n"
              "Instructions: N/A\n"
              "Medications:\n"
              "  1. Ibuprofen Capsules - 400mg, TID (5 days)\n"
              "  2. Amoxicillin Penicillin 500mg - 250mg, QID (1 day)\n");
    // The form is ready for the next prescription; the patient and doctor stay.
    EXPECT_TRUE(find<QLineEdit>("DiagnosisInput")->text().isEmpty());
    EXPECT_EQ(items()->rowCount(), 0);
    EXPECT_EQ(picker("PatientPicker")->selected_id().toStdString(), ben_);
}

TEST_F(EHRViewTest, AsksForADiagnosisFirstThenForItems) {
    choose(picker("PatientPicker"), "Ben Okafor");
    choose(picker("DoctorPicker"), "Dr. Mehta");
    click("SignButton");
    EXPECT_EQ(last()->title, "Required Field");
    EXPECT_EQ(last()->text, "Please enter a clinical diagnosis.");
    QTest::keyClicks(find<QLineEdit>("DiagnosisInput"), "Hypertension");
    click("SignButton");
    EXPECT_EQ(last()->title, "Missing Medications");
    EXPECT_EQ(last()->text, "Please add at least one medication to the regimen.");
    EXPECT_EQ(prescriptions(), 0);
    EXPECT_EQ(find<QLineEdit>("DiagnosisInput")->text(), "Hypertension");
}

TEST_F(EHRViewTest, AllergyQuestionGuardsTheRegimenAndTheIssue) {
    choose(picker("PatientPicker"), "Asha Rao");
    choose(picker("DoctorPicker"), "Dr. Mehta");
    prompts().questions = {false};
    add_item("Amoxicillin", "500mg");
    ASSERT_NE(last(), nullptr);
    EXPECT_EQ(last()->kind, "question");
    EXPECT_EQ(last()->title, "Allergy Warning");
    EXPECT_EQ(last()->text,
              "Asha Rao has recorded allergies: Penicillin. Add Amoxicillin Penicillin 500mg anyway?");
    EXPECT_EQ(items()->rowCount(), 0);
    EXPECT_EQ(find<QLineEdit>("DosageInput")->text(), "500mg");  // nothing changed

    prompts().questions = {true};
    click("AddItemButton");
    EXPECT_EQ(items()->rowCount(), 1);
    const auto asked = prompts().shown.size();
    add_item("Ibuprofen");
    EXPECT_EQ(prompts().shown.size(), asked);  // no match, no question

    // An item added for one patient is checked again when the prescription goes to another.
    choose(picker("PatientPicker"), "Ben Okafor");
    add_item("Amoxicillin");
    choose(picker("PatientPicker"), "Asha Rao");
    QTest::keyClicks(find<QLineEdit>("DiagnosisInput"), "Otitis");
    prompts().questions = {false};
    click("SignButton");
    EXPECT_EQ(last()->title, "Allergy Warning");
    EXPECT_EQ(prescriptions(), 0);
    prompts().questions = {true};
    click("SignButton");
    EXPECT_EQ(last()->title, "Prescription Signed");
    EXPECT_EQ(text("SELECT patient_name FROM prescriptions"), "Asha Rao");
}

TEST(AllergyMatch, NameCodeOrALongWordOfTheName) {
    struct Case { const char* allergies; const char* name; const char* code; bool match; } cases[] = {
        {"Penicillin", "Amoxicillin Penicillin 500mg", "AMX-500", true},
        {"penicillin, sulfa drugs", "PENICILLIN V", "PV", true},
        {"Reacted to IBU-400 last year", "Ibuprofen", "IBU-400", true},
        {"ÉTHAMBUTOL rash", "éthambutol", "ETB", true},
        {"zinc oxide", "Zinc Tablets", "ZN", true},
        {"Aspirin", "Ibuprofen Capsules", "IBU-400", false},
        {"tea", "Tea Tree Oil", "TTO", false},  // words under four letters do not count
        {"500mg", "Amoxicillin 500mg", "AMX", false},
        {"None", "None", "NONE", false},
        {"None known", "Known Drug", "KD", false},
        {"  ", "Anything", "A", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allergy_matches(QString::fromUtf8(c.allergies), QString::fromUtf8(c.name), c.code), c.match)
            << c.allergies << " / " << c.name;
}

TEST_F(EHRViewTest, RemoveTakesOutOnlyTheSelectedPendingItem) {
    choose(picker("PatientPicker"), "Ben Okafor");
    choose(picker("DoctorPicker"), "Dr. Mehta");
    add_item("Ibuprofen", "200mg");
    add_item("Ibuprofen", "400mg");  // the same medication twice is two items
    add_item("Amoxicillin", "250mg");
    EXPECT_FALSE(find<QPushButton>("RemoveItemButton")->isEnabled());
    items()->selectRow(1);
    EXPECT_TRUE(find<QPushButton>("RemoveItemButton")->isEnabled());
    click("RemoveItemButton");
    EXPECT_EQ(column(items(), 1), (QStringList{"200mg", "250mg"}));
    QTest::keyClicks(find<QLineEdit>("DiagnosisInput"), "Pain");
    click("SignButton");
    Json stored = Json::parse(text("SELECT items_json FROM prescriptions"));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1]["dosage"], "250mg");
}

TEST_F(RxFixture, EmptyStoreDisablesTheActionsAndSaysWhatIsMissing) {
    EHRView view(store());
    auto* add = view.findChild<QPushButton*>("AddItemButton");
    auto* sign = view.findChild<QPushButton*>("SignButton");
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(sign->isEnabled());
    view.save_prescription();
    EXPECT_EQ(last()->title, "Missing Data");
    EXPECT_NE(last()->text.indexOf("No patients"), -1) << last()->text.toStdString();
    view.add_med_item();
    EXPECT_EQ(last()->title, "Missing Data");
    EXPECT_NE(last()->text.indexOf("No medications"), -1) << last()->text.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM prescriptions"), 0);

    // Records added later are offered at the next refresh, without a restart.
    patient("Zara Late", "MRN-2026-0099");
    medication("med-9", "Cetirizine", "CTZ", 10);
    view.refresh_data();
    EXPECT_FALSE(add->isEnabled());  // offered, not chosen
    EXPECT_EQ(add->toolTip(), "Choose a medication from the list.");
    choose(view.findChild<Picker*>("MedicationPicker"), "Cetirizine");
    EXPECT_TRUE(add->isEnabled());
    choose(view.findChild<Picker*>("PatientPicker"), "Zara Late");
    EXPECT_FALSE(sign->isEnabled());  // still no doctor
    EXPECT_EQ(sign->toolTip(), "No doctors are on record yet.");
    view.save_prescription();
    EXPECT_NE(last()->text.indexOf("No doctors"), -1) << last()->text.toStdString();
}

TEST_F(EHRViewTest, PickersFindPatientsAddedAfterTheViewWasBuiltAndKeepTheChoice) {
    Picker* patients = picker("PatientPicker");
    const std::string zara = patient("Zara Late", "MRN-2026-0099");
    patients->lineEdit()->clear();
    QTest::keyClicks(patients->lineEdit(), "zara");
    patients->flush();
    const QAbstractItemModel* offered = patients->completer()->model();
    ASSERT_EQ(offered->rowCount(), 1);
    EXPECT_EQ(offered->index(0, 0).data().toString(), "Zara Late (MRN-2026-0099)");
    patients->setEditText("Zara Late (MRN-2026-0099)");
    EXPECT_EQ(patients->selected_id().toStdString(), zara);

    QTest::keyClicks(find<QLineEdit>("DiagnosisInput"), "Flu");
    view().refresh_data();
    EXPECT_EQ(patients->selected_id().toStdString(), zara);
    EXPECT_EQ(find<QLineEdit>("DiagnosisInput")->text(), "Flu");
}

TEST(EHRDetail, SpellsOutThePrescriptionAsPlainText) {
    auto rx = [](const char* instructions, const char* items) {
        return Row::make({{"id", "rx-1"}, {"date", "2026-10-01"}, {"patient_name", "<b>Asha</b>"},
                          {"doctor_name", "Dr. Mehta"}, {"diagnosis", "Flu"}, {"instructions", instructions},
                          {"items_json", items}});
    };
    EXPECT_EQ(EHRView::detail_text(rx("Rest", "[{\"name\": \"Zinc\", \"dosage\": \"10mg\", \"freq\": \"OD\"}]")),
              "Prescription ID: rx-1  |  Date: 2026-10-01\n"
              "Patient: <b>Asha</b>  |  Physician: Dr. Mehta\n"
              "Diagnosis: Flu\n"
              "Instructions: Rest\n"
              "Medications:\n"
              "  1. Zinc - 10mg, OD (7d)\n");
    EXPECT_TRUE(EHRView::detail_text(rx("", "not json")).endsWith("Instructions: N/A\nMedications:\n"));
}

TEST_F(EHRViewTest, AStoreFailureIsShownAndTheFormKeepsItsContents) {
    sql("CREATE TRIGGER no_rx BEFORE INSERT ON prescriptions BEGIN SELECT RAISE(ABORT, 'prescriptions are closed'); "
        "END");
    choose(picker("PatientPicker"), "Ben Okafor");
    choose(picker("DoctorPicker"), "Dr. Mehta");
    QTest::keyClicks(find<QLineEdit>("DiagnosisInput"), "Flu");
    add_item("Ibuprofen");
    click("SignButton");
    EXPECT_EQ(last()->kind, "critical");
    EXPECT_EQ(last()->title, "Prescription Failed");
    EXPECT_NE(last()->text.indexOf("prescriptions are closed"), -1) << last()->text.toStdString();
    EXPECT_EQ(find<QLineEdit>("DiagnosisInput")->text(), "Flu");
    EXPECT_EQ(items()->rowCount(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE entity = 'prescription'"), 0);
}

TEST_F(EHRViewTest, AnItemWithoutDosageFrequencyOrDurationIsNotAdded) {
    choose(picker("PatientPicker"), "Ben Okafor");
    struct Case { const char* dosage; const char* freq; const char* days; const char* says; } cases[] = {
        {"", "BID", "7", kDosageRequired},
        {"   ", "BID", "7", kDosageRequired},
        {"500mg", "", "7", kFrequencyRequired},
        {"500mg", "BID", "", kDurationRequired},
        {"500mg", "BID", "0", kDurationRequired},
        {"500mg", "BID", "x", kDurationRequired},  // the field takes digits only
    };
    for (const Case& c : cases) {
        for (const char* name : {"DosageInput", "FreqInput", "DurationInput"}) find<QLineEdit>(name)->clear();
        add_item("Ibuprofen", c.dosage, c.freq, c.days);
        ASSERT_NE(last(), nullptr);
        EXPECT_EQ(last()->kind, "warning") << c.says;
        EXPECT_EQ(last()->title, "Required Field") << c.says;
        EXPECT_EQ(last()->text, c.says);
        EXPECT_EQ(items()->rowCount(), 0) << c.says;
        EXPECT_EQ(find<QLineEdit>("FreqInput")->text(), c.freq);  // what was typed stays to correct
    }
}

TEST_F(EHRViewTest, ADoctorSignsAsTheDoctorOfTheirAccount) {
    const OpResult account = store().create_user(staff_record({{"username", "dr.iyer"}, {"full_name", "Dr. Iyer"},
                                                               {"role", "DOCTOR"}, {"department", "OPD"},
                                                               {"password", "pw-dr.iyer"}}));
    ASSERT_TRUE(account.ok) << account.text;
    doctor("doc-2", "Dr. Iyer", "Neurology");
    sql("UPDATE doctors SET user_id = '" + account.text + "' WHERE id = 'doc-2'");
    DeskSession::sign_in(*store().get_active_account("dr.iyer"));

    Picker* doctors = picker("DoctorPicker");
    EXPECT_FALSE(doctors->isEnabled());
    EXPECT_EQ(doctors->currentText(), "Dr. Iyer - Neurology");
    choose(picker("PatientPicker"), "Ben Okafor");
    QTest::keyClicks(find<QLineEdit>("DiagnosisInput"), "Migraine");
    add_item("Ibuprofen");
    view().refresh_data();  // a refresh keeps the signer
    EXPECT_EQ(doctors->selected_id(), "doc-2");
    click("SignButton");
    EXPECT_EQ(last()->title, "Prescription Signed");
    EXPECT_EQ(text("SELECT doctor_id || '|' || doctor_name || '|' || entered_by FROM prescriptions"),
              "doc-2|Dr. Iyer|" + account.text);

    // An administrator chooses the doctor and is recorded as the one who entered it.
    view_.reset();
    DeskSession::sign_in(*store().get_active_account("admin"));
    EXPECT_TRUE(picker("DoctorPicker")->isEnabled());
    choose(picker("DoctorPicker"), "Dr. Iyer");
    choose(picker("PatientPicker"), "Ben Okafor");
    QTest::keyClicks(find<QLineEdit>("DiagnosisInput"), "Review");
    add_item("Ibuprofen");
    click("SignButton");
    EXPECT_EQ(last()->title, "Prescription Signed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM prescriptions WHERE doctor_id = 'doc-2' AND entered_by = 'usr-adm'"), 1);
}

TEST_F(EHRViewTest, TheShownPrescriptionStaysInTheDetailWhenItLeavesThePage) {
    for (int i = 0; i < 10; ++i)
        store().add_prescription({.patient_id = ben_, .patient_name = "Ben Okafor", .doctor_id = "doc-1",
                                  .doctor_name = "Dr. Mehta", .diagnosis = "Visit " + std::to_string(i)});
    auto* table = find<QTableWidget>("RxTable");
    auto* detail = find<QTextEdit>("RxDetail");
    ASSERT_EQ(table->rowCount(), 10);
    table->selectRow(9);  // the oldest, last on the first page
    const QString shown = detail->toPlainText();
    ASSERT_TRUE(shown.contains("Diagnosis: Visit 0"));

    // A newer prescription pushes it to the second page.
    store().add_prescription({.patient_id = ben_, .patient_name = "Ben Okafor", .doctor_id = "doc-1",
                              .doctor_name = "Dr. Mehta", .diagnosis = "Visit 10"});
    view().refresh_data();
    EXPECT_EQ(detail->toPlainText(), shown);
    EXPECT_TRUE(table->selectedItems().isEmpty());  // not row 0 of the page
    // Where it is, it is selected again.
    QTest::mouseClick(find<PaginationWidget>("RxPager")->findChild<QPushButton*>("next_page"), Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->selectedItems().size(), 5);
    EXPECT_EQ(detail->toPlainText(), shown);
}
