/*
 * Checks that a form acting on records never picks one for the user and keeps records of the same
 * name apart. SetUp seeds patients, doctors and medications so that each kind has one name shared
 * by two records and one name held by a single record. The test then runs a table of forms through
 * the same steps: open empty, press Enter, fill the pickers one by one, clear the first, and walk
 * the items. The helpers work out the kind of record from a picker's object name, so those names
 * steer what is chosen and which IDs are expected.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <set>

#include "rx_fixture.h"
#include "ui/dialogs/stock_dialogs.h"
#include "ui/views/appointments_view.h"
#include "ui/views/bed_management_view.h"
#include "ui/views/billing_view.h"
#include "ui/views/ehr_view.h"

using namespace medivane;
using namespace medivane::testing;

namespace {

// A form that acts on records: its pickers and the button that confirms.
struct FormCase {
    const char* name;
    // Called inside the loop with the fixture's store, so the form is built after SetUp has
    // written the records its pickers offer.
    std::function<std::unique_ptr<QWidget>(Database&)> make;
    std::vector<const char*> pickers;
    const char* confirm;
};

// A record of each kind that is the only one of its name, and the name that two records share.
struct Kind {
    const char* unique;
    const char* shared;
};

// The first letter is left out of the match because the forms spell the names both ways, as in
// "doctorPicker" and "DoctorPicker". Whatever matches neither test counts as a patient picker,
// which is how "invoice_patient" gets its names.
Kind kind_of(const QString& picker) {
    if (picker.contains("octor")) return {"Dr. Mehta", "Dr. Iyer"};
    if (picker.contains("edication")) return {"Ibuprofen", "Paracetamol"};
    return {"Ben Okafor", "Asha Rao"};
}

}  // namespace

class RecordPickersTest : public RxFixture {
protected:
    void SetUp() override {
        RxFixture::SetUp();
        asha_ = patient("Asha Rao", "MRN-2026-0001");
        other_asha_ = patient("Asha Rao", "MRN-2026-0003");
        patient("Ben Okafor", "MRN-2026-0002");
        // Two doctors of one name and specialty, told apart by their rooms.
        sql("INSERT INTO doctors (id, name, specialty, department, room) VALUES "
            "('doc-1', 'Dr. Iyer', 'Cardiology', 'OPD', 'OPD-1'), ('doc-2', 'Dr. Iyer', 'Cardiology', 'OPD', 'OPD-2'),"
            "('doc-3', 'Dr. Mehta', 'Neurology', 'OPD', 'OPD-3')");
        medication("med-1", "Paracetamol", "PCM-500", 100);
        medication("med-2", "Paracetamol", "PCM-SYR", 40);
        // medication() writes 'Tablets' for each row, so the second Paracetamol gets its own unit
        // afterwards.
        sql("UPDATE medications SET unit = 'Bottles' WHERE id = 'med-2'");
        medication("med-3", "Ibuprofen", "IBU-400", 100);
        // The admit form is built on the first bed in the store, so one has to exist.
        ASSERT_TRUE(store().add_bed(bed_record({{"ward", "ICU"}, {"number", "ICU-1"}, {"type", "General"}})).ok);
    }
    // Patient IDs come back from the store when the rows are added, so they are read from the
    // fixture; the other IDs are fixed by the inserts in SetUp.
    std::set<QString> shared_ids(const QString& picker) const {
        if (picker.contains("octor")) return {"doc-1", "doc-2"};
        if (picker.contains("edication")) return {"med-1", "med-2"};
        return {QString::fromStdString(asha_), QString::fromStdString(other_asha_)};
    }

    std::string asha_, other_asha_;
};

TEST_F(RecordPickersTest, NothingIsChosenForTheUserAndLikeNamedRecordsStayApart) {
    const FormCase cases[] = {
        {"dispense", [](Database& db) { return std::make_unique<DispenseDialog>(db); },
         {"MedicationPicker", "PatientPicker"}, "ConfirmButton"},
        {"restock", [](Database& db) { return std::make_unique<RestockDialog>(db); }, {"MedicationPicker"},
         "ConfirmButton"},
        {"admit", [](Database& db) { return std::make_unique<AdmitPatientDialog>(db, db.get_beds().at(0)); },
         {"patientPicker"}, "confirmButton"},
        {"book", [](Database& db) { return std::make_unique<BookAppointmentDialog>(db); },
         {"patientPicker", "doctorPicker"}, "confirmButton"},
        {"invoice", [](Database& db) { return std::make_unique<CreateInvoiceDialog>(db); }, {"invoice_patient"},
         "btn_issue_invoice"},
        {"prescribe", [](Database& db) { return std::make_unique<EHRView>(db); }, {"PatientPicker", "DoctorPicker"},
         "SignButton"},
        {"prescription item", [](Database& db) { return std::make_unique<EHRView>(db); }, {"MedicationPicker"},
         "AddItemButton"},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> form = c.make(store());
        form->show();
        auto* confirm = form->findChild<QPushButton*>(c.confirm);
        ASSERT_NE(confirm, nullptr);
        std::vector<Picker*> pickers;
        for (const char* name : c.pickers) {
            pickers.push_back(form->findChild<Picker*>(name));
            ASSERT_NE(pickers.back(), nullptr) << name;
            EXPECT_EQ(pickers.back()->selected_id(), "") << name;
            EXPECT_EQ(pickers.back()->currentText(), "") << name;
        }
        EXPECT_FALSE(confirm->isEnabled());

        // Enter with nothing chosen confirms nothing.
        const std::size_t prompts_before = prompts().shown.size();
        // For a form that is not a QDialog the cast gives null and the Enter step is skipped.
        if (auto* dialog = qobject_cast<QDialog*>(form.get())) {
            // QDialog passes Enter to its default button, so the key press really aims at the
            // confirm button, which is disabled at this point.
            EXPECT_TRUE(confirm->isDefault());
            QTest::keyClick(dialog, Qt::Key_Return);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_NE(dialog->result(), QDialog::Accepted);
        }
        EXPECT_EQ(prompts().shown.size(), prompts_before);

        // The button waits for every choice, and waits again when one is cleared.
        for (std::size_t i = 0; i < pickers.size(); ++i) {
            // With two pickers this runs before the first and again before the second choice, so
            // one choice out of two must leave the button disabled.
            EXPECT_FALSE(confirm->isEnabled()) << i;
            choose(pickers[i], kind_of(pickers[i]->objectName()).unique);
            EXPECT_NE(pickers[i]->selected_id(), "");
        }
        EXPECT_TRUE(confirm->isEnabled());
        pickers.front()->lineEdit()->clear();
        // "Be" begins "Ben Okafor", yet typed text that stops short of a choice must leave the ID
        // empty.
        QTest::keyClicks(pickers.front()->lineEdit(), "Be");
        EXPECT_FALSE(confirm->isEnabled());
        EXPECT_EQ(pickers.front()->selected_id(), "");

        // Two records of one name are two items, shown apart, each with its own ID.
        for (Picker* picker : pickers) {
            const QString shared = kind_of(picker->objectName()).shared;
            // Sets fold duplicates: two items with the same ID would leave one entry in ids, and
            // two items that read alike would leave one in texts, so either mix-up fails below.
            std::set<QString> ids, texts;
            for (int i = 0; i < picker->count(); ++i) {
                if (!picker->itemText(i).startsWith(shared)) continue;
                picker->setCurrentIndex(i);
                ids.insert(picker->selected_id());
                texts.insert(picker->currentText());
            }
            EXPECT_EQ(ids, shared_ids(picker->objectName())) << picker->objectName().toStdString();
            EXPECT_EQ(texts.size(), 2u) << picker->objectName().toStdString();
        }
    }
}
