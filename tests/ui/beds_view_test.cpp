/*
 * Drives the bed grid, its cards and the add, admit and vitals dialogs as a user would, on a
 * temporary store, and checks both what the widgets show and what the store and its outbox hold.
 * The fixture helpers add beds and patients and return their ids, which lead back to a card
 * through its bed_id property. Changes made straight on the store stand for other clients, and the
 * tests call refresh_data() to bring them into the view. Card and badge pointers are kept across
 * refreshes, because cards are updated in place rather than rebuilt.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include "support/fake_prompts.h"
#include "support/records.h"
#include "support/temp_store.h"
#include "support/vitals.h"
#include "services/commands/registry.h"
#include "services/desk_session.h"
#include "ui/dialogs/record_vitals_dialog.h"
#include "ui/styles.h"
#include "ui/components/picker.h"
#include "ui/dialogs/add_bed_dialog.h"
#include "ui/views/bed_management_view.h"

using namespace medivane;
using medivane::testing::FakePrompts;
using medivane::testing::TempStore;

class BedsViewTest : public TempStore {
protected:
    // Returns the new bed's id, which the store hands back in the result text. A failed add is
    // reported with EXPECT, since the ASSERT macros return without a value and cannot be used in a
    // function that returns a string.
    std::string bed(const std::string& ward, const std::string& number) {
        auto r = store().add_bed(
            ::medivane::testing::bed_record({{"ward", ward}, {"number", number}, {"type", "General"}, {"daily_rate", 150.0}}));
        EXPECT_TRUE(r.ok) << r.text;
        return r.text;
    }
    std::string patient(const std::string& name) { return store().add_patient(::medivane::testing::patient_record({{"name", name}})).text; }
    // Finds a card by the bed_id property set on it, and gives nullptr when the view has no card
    // for that bed.
    static BedCard* card(BedManagementView& view, const std::string& bed_id) {
        for (auto* c : view.findChildren<BedCard*>())
            if (c->property("bed_id").toString().toStdString() == bed_id) return c;
        return nullptr;
    }
    // The label holds rich text, so it goes through a QTextDocument to compare the words and
    // spacing without the markup.
    static QString counts(BedManagementView& view) {
        QTextDocument doc;
        doc.setHtml(view.findChild<QLabel*>("bedCounts")->text());
        return doc.toPlainText();
    }
    static QString label(QWidget* w, const char* name) { return w->findChild<QLabel*>(name)->text(); }
    // Part of the fixture, so the fake is in place for the whole of a test, and message boxes are
    // recorded instead of waiting for a user.
    FakePrompts::Guard prompts = FakePrompts::install();
};

TEST_F(BedsViewTest, AddBedDialogWritesTheRecordAndShowsRefusals) {
    // The order matters: the first row stores ICU-5, and the next two must clash with it. "ICU 5"
    // differs only by a space for the hyphen, and the General Ward row only by its ward, so a bed
    // number has to be unique across wards.
    struct Case { const char* ward; const char* number; const char* kind; const char* title; const char* text; } cases[] = {
        {" ICU ", " ICU-5 ", "information", "Success", "Bed ICU-5 successfully added to ICU."},
        {"ICU", "ICU 5", "critical", "Error", "Bed number 'ICU 5' already exists."},
        {"General Ward", "ICU-5", "critical", "Error", "Bed number 'ICU-5' already exists."},
        {"ICU", "   ", "warning", "Required Fields", "Please specify both Ward and Bed Identifier."},
        {"  ", "X-1", "warning", "Required Fields", "Please specify both Ward and Bed Identifier."},
    };
    for (const Case& c : cases) {
        AddBedDialog d(store());
        d.findChild<QComboBox*>("wardInput")->setEditText(c.ward);
        QTest::keyClicks(d.findChild<QLineEdit*>("numberInput"), c.number);
        // Only the row that succeeds fills in the other fields. The oxygen box is left alone, so
        // the true stored for it below is the dialog's own default.
        if (c.kind == std::string("information")) {
            d.findChild<QComboBox*>("typeInput")->setEditText("");
            d.findChild<QDoubleSpinBox*>("rateInput")->setValue(350.5);
            d.findChild<QCheckBox*>("ventilatorInput")->setChecked(true);
        }
        QTest::mouseClick(d.findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
        ASSERT_NE(prompts.fake->last(), nullptr);
        EXPECT_EQ(prompts.fake->last()->kind, c.kind) << c.number;
        EXPECT_EQ(prompts.fake->last()->title, c.title);
        EXPECT_EQ(prompts.fake->last()->text, c.text);
        // A refusal must not accept the dialog, so the result is Accepted for the first row alone.
        EXPECT_EQ(d.result() == QDialog::Accepted, c.kind == std::string("information")) << c.number;
    }
    EXPECT_EQ(store().get_beds().size(), 1u);
    // Ward and number are stored without the blanks typed around them, and an emptied type is kept
    // as an empty string.
    EXPECT_EQ(text("SELECT payload_json FROM sync_outbox WHERE entity = 'bed'"),
              "{\"ward\": \"ICU\", \"number\": \"ICU-5\", \"type\": \"\", \"daily_rate\": 350.5, \"oxygen\": true, "
              "\"ventilator\": true}");
}

TEST_F(BedsViewTest, GridCountsAndWardFilterWithCardsKeptAcrossRefreshes) {
    BedManagementView view(store());
    EXPECT_EQ(counts(view), "Beds: 0 Total  |  0 Occupied  |  0 Available");
    // Added out of order, so the order seen later comes from sorting and not from insertion.
    for (const char* n : {"GW-9", "GW-10", "GW-2"}) bed("General Ward", n);
    for (const char* n : {"ICU-1", "ICU-2"}) bed("ICU", n);
    bed("Pediatrics Ward", "P-1");
    const std::string last = bed("Surgical Recovery", "S-1");
    ASSERT_TRUE(store().admit_patient(bed("ICU", "ICU-3"), patient("Asha")).ok);
    // Sets the status by SQL to get one that is neither Available nor Occupied.
    exec("UPDATE beds SET status = 'Cleaning' WHERE number = 'ICU-1'");
    view.refresh_data();
    // Three General Ward beds, three ICU beds and one in each of two other wards make 8. Only
    // ICU-3 has a patient, and the bed being cleaned counts as available, which gives 7.
    EXPECT_EQ(counts(view), "Beds: 8 Total  |  1 Occupied  |  7 Available");
    auto* grid = view.findChild<QWidget*>("bedGrid")->layout();
    // Index 7 is the last of eight: the cards are sorted by ward, and Surgical Recovery comes
    // after the others in text order.
    ASSERT_EQ(grid->indexOf(card(view, last)), 7);
    view.resize(1100, 800);
    view.show();
    // Makes the layout compute its geometry now, so the positions can be read without waiting for
    // the event loop.
    grid->activate();
    // The eighth card: third row, second column.
    const QRect eighth = card(view, last)->geometry();
    // With three columns, index 7 falls in row 7 / 3 = 2 and column 7 % 3 = 1. It therefore shares
    // its x with item 1 and its y with item 6, while items 2 and 3 lie on either side of the first
    // row break.
    EXPECT_EQ(eighth.x(), grid->itemAt(1)->geometry().x());
    EXPECT_EQ(eighth.y(), grid->itemAt(6)->geometry().y());
    EXPECT_GT(eighth.y(), grid->itemAt(3)->geometry().y());
    EXPECT_GT(grid->itemAt(3)->geometry().y(), grid->itemAt(2)->geometry().y());
    // Kept to compare pointers after the filter has changed three times.
    const QList<BedCard*> first = view.findChildren<BedCard*>();

    view.findChild<QComboBox*>("wardFilter")->setCurrentText("General Ward");
    EXPECT_EQ(counts(view), "Beds: 3 Total  |  0 Occupied  |  3 Available");
    QStringList shown;
    for (int i = 0; i < grid->count(); ++i)
        shown << label(grid->itemAt(i)->widget(), "bedNumber");
    // The numbers are compared character by character, so GW-10 comes before GW-2 because '1'
    // sorts before '2'.
    EXPECT_EQ(shown, (QStringList{"GW-10", "GW-2", "GW-9"}));  // text order
    view.findChild<QComboBox*>("wardFilter")->setCurrentText("ICU");
    EXPECT_EQ(counts(view), "Beds: 3 Total  |  1 Occupied  |  2 Available");

    // Same cards, updated in place; an unknown status is amber and offers admission.
    view.findChild<QComboBox*>("wardFilter")->setCurrentText("All");
    // Equal lists mean the same eight objects in the same order: filtering neither deleted nor
    // recreated a card.
    EXPECT_EQ(view.findChildren<BedCard*>(), first);
    BedCard* cleaning = card(view, "bed-icu-ICU-1");
    EXPECT_EQ(label(cleaning, "bedBadge"), "● Cleaning");
    EXPECT_TRUE(cleaning->styleSheet().contains("#d97706"));
    EXPECT_FALSE(cleaning->admit_button()->isHidden());
    EXPECT_EQ(label(card(view, last), "bedWard"), "Surgical Recovery • General");
}

TEST_F(BedsViewTest, TheWardFilterOffersEveryWardABedCanBeIn) {
    bed("Pediatrics Ward", "PW-1");
    bed("Maternity & Neonatal", "MN-1");
    bed("ICU", "ICU-1");
    BedManagementView view(store());
    auto* wards = view.findChild<QComboBox*>("wardFilter");
    QStringList offered;
    for (int i = 0; i < wards->count(); ++i) offered << wards->itemText(i);
    // The wards offered come from the dialog's list and not from the beds present: only three
    // wards have a bed here, yet all of them are listed.
    EXPECT_EQ(offered, QStringList{"All"} + AddBedDialog::kWards);

    struct Case { const char* ward; const char* counts; } cases[] = {
        {"Pediatrics Ward", "Beds: 1 Total  |  0 Occupied  |  1 Available"},
        {"Maternity & Neonatal", "Beds: 1 Total  |  0 Occupied  |  1 Available"},
        {"Surgical Recovery", "Beds: 0 Total  |  0 Occupied  |  0 Available"},
        {"All", "Beds: 3 Total  |  0 Occupied  |  3 Available"},
    };
    for (const Case& c : cases) {
        wards->setCurrentText(c.ward);
        // A combo box that is not editable ignores setCurrentText() for a text it does not hold,
        // so this check catches a ward missing from the list before the counts are compared.
        EXPECT_EQ(wards->currentText(), c.ward);
        EXPECT_EQ(counts(view), c.counts) << c.ward;
    }

    // A ward only a LAN client or an older file knows joins the list; the chosen ward stays chosen.
    wards->setCurrentText("Pediatrics Ward");
    bed("Burns Unit", "BU-1");
    view.refresh_data();
    // The unknown ward goes after the known ones, so their places in the list do not shift.
    EXPECT_EQ(wards->itemText(wards->count() - 1), "Burns Unit");
    EXPECT_EQ(wards->currentText(), "Pediatrics Ward");
    EXPECT_EQ(counts(view), "Beds: 1 Total  |  0 Occupied  |  1 Available");
    wards->setCurrentText("Burns Unit");
    EXPECT_EQ(counts(view), "Beds: 1 Total  |  0 Occupied  |  1 Available");
}

TEST_F(BedsViewTest, AdmissionAndDischargeThroughTheCards) {
    // The bed and patient names contain markup characters on purpose: they have to appear as typed
    // in labels, titles and prompts.
    const std::string id = bed("ICU", "ICU-<1>");
    const std::string asha = patient("Asha <i>R</i>");
    patient("Ravi");
    store().add_patient(::medivane::testing::patient_record({{"name", "Old Admit"}, {"status", "Admitted"}}));  // registered as admitted in an older file: no bed, so offered
    BedManagementView view(store());
    BedCard* c = card(view, id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(label(c, "bedNumber"), "ICU-<1>");
    EXPECT_EQ(c->findChild<QLabel*>("bedNumber")->textFormat(), Qt::PlainText);
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false for every
    // card here, because the view is never shown.
    EXPECT_FALSE(c->admit_button()->isHidden());

    AdmitPatientDialog d(store(), c->bed());
    EXPECT_EQ(d.windowTitle(), "Admit Patient to Bed ICU-<1>");
    EXPECT_EQ(label(&d, "admitHeading"), "Admit to ICU - ICU-<1>");
    EXPECT_EQ(label(&d, "bedInfo"), QString::fromUtf8("Type: General  |  Daily Rate: \u20b9 150.00"));
    auto* picker = d.findChild<Picker*>("patientPicker");
    // Asha, Ravi and Old Admit are all offered: having no bed is what counts, not the Admitted
    // status. The newest comes first, which puts Asha at index 2.
    EXPECT_EQ(picker->count(), 3);
    EXPECT_TRUE(picker->itemText(0).startsWith("Old Admit (")) << picker->itemText(0).toStdString();
    picker->setCurrentText(picker->itemText(2));  // Asha, registered first
    QTest::mouseClick(d.findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(store().get_patient_by_id(asha)->text("status"), "Admitted");
    view.refresh_data();
    // The card found before the admission is still the one in use, so the checks below can go on
    // with c.
    EXPECT_EQ(card(view, id), c);
    EXPECT_EQ(label(c, "patientName"), "Asha <i>R</i>");
    EXPECT_EQ(label(c, "bedBadge"), "● Occupied");
    EXPECT_FALSE(c->discharge_button()->isHidden());

    // The answers are used up in order: the first press of Discharge gets No and the second gets
    // Yes.
    prompts.fake->questions = {false, true};
    QTest::mouseClick(c->discharge_button(), Qt::LeftButton);  // No: nothing changes
    EXPECT_EQ(prompts.fake->last()->title, "Confirm Discharge");
    EXPECT_EQ(prompts.fake->last()->text, "Are you sure you want to discharge Asha <i>R</i> and vacate bed ICU-<1>?");
    EXPECT_EQ(store().get_beds().at(0).text("status"), "Occupied");
    QTest::mouseClick(c->discharge_button(), Qt::LeftButton);
    EXPECT_EQ(store().get_beds().at(0).text("status"), "Available");
    EXPECT_EQ(store().get_patient_by_id(asha)->text("status"), "Outpatient");
    // Audit entries go into the same outbox, so they are left out to find the last real change.
    EXPECT_EQ(text("SELECT action FROM sync_outbox WHERE entity <> 'audit' ORDER BY id DESC LIMIT 1"), "DISCHARGE");
    // No refresh_data() was called after the discharge, so the button's own handling must have
    // updated the card.
    EXPECT_EQ(label(c, "bedBadge"), "● Available");
}

TEST_F(BedsViewTest, StaleCardsAreRefusedByTheStoreAndReloaded) {
    const std::string id = bed("ICU", "ICU-1");
    const std::string asha = patient("Asha"), ravi = patient("Ravi");
    BedManagementView view(store());
    BedCard* c = card(view, id);
    // A copy of the row as the card showed it, which stays free when the view is refreshed later.
    const Row free_as_shown = c->bed();

    // A LAN client admits Ravi while the card still shows the bed free.
    ASSERT_TRUE(store().admit_patient(id, ravi).ok);
    AdmitPatientDialog admit(store(), free_as_shown);
    // The picker reads the store when the dialog is built, after Ravi was admitted, so Asha is its
    // only entry.
    admit.findChild<Picker*>("patientPicker")->setCurrentIndex(0);  // Asha, the one without a bed
    QTest::mouseClick(admit.findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    // The dialog still believes the bed is free, so the refusal has to come from the store when
    // the admission is tried.
    EXPECT_TRUE(admit.refused());
    EXPECT_EQ(prompts.fake->last()->kind, "critical");
    EXPECT_EQ(prompts.fake->last()->text, "Bed ICU-1 is already occupied.");
    EXPECT_EQ(store().get_patient_by_id(asha)->text("status"), "Outpatient");

    // The card now shows Ravi; the LAN discharges him and admits Asha before Discharge is pressed.
    view.refresh_data();
    ASSERT_TRUE(store().discharge_bed(id).ok);
    ASSERT_TRUE(store().admit_patient(id, asha).ok);
    // Counted after the other client's changes, so an equal count later shows that the press
    // itself wrote nothing.
    const auto before = outbox_rows();
    QTest::mouseClick(c->discharge_button(), Qt::LeftButton);
    EXPECT_EQ(prompts.fake->last()->kind, "warning");
    EXPECT_EQ(prompts.fake->last()->title, "Bed Changed");
    EXPECT_EQ(outbox_rows(), before);
    // The card named Ravi when Discharge was pressed. Going by the bed alone would have discharged
    // Asha, who was never shown to the user.
    EXPECT_EQ(store().get_patient_by_id(asha)->text("status"), "Admitted");
    EXPECT_EQ(label(c, "patientName"), "Asha");  // reloaded

    // Every patient admitted: nothing to offer, and confirming is impossible.
    ASSERT_TRUE(store().admit_patient(bed("ICU", "ICU-2"), ravi).ok);
    AdmitPatientDialog none(store(), free_as_shown);
    EXPECT_TRUE(none.findChild<Picker*>("patientPicker")->isHidden());
    EXPECT_FALSE(none.findChild<QLabel*>("noPatients")->isHidden());
    EXPECT_EQ(label(&none, "noPatients"), "⚠️ No unadmitted patients currently available in registry.");
    EXPECT_FALSE(none.findChild<QPushButton*>("confirmButton")->isEnabled());
}

TEST_F(BedsViewTest, OccupiedCardsCarryTheLatestCompleteNews2InItsBandsColour) {
    CommandContext ctx(store(), Actor::desk(*store().get_active_account("admin")));
    const std::string scored = bed("ICU", "ICU-1"), unscored = bed("ICU", "ICU-2"), free = bed("ICU", "ICU-3");
    const std::string asha = patient("Asha"), ravi = patient("Ravi");
    ASSERT_TRUE(store().admit_patient(scored, asha).ok && store().admit_patient(unscored, ravi).ok);
    // Under NEWS2 a respiratory rate of 22, a saturation of 93 and a pulse of 112 score 2 each,
    // which makes the 6 expected on the badge, in the medium band.
    ASSERT_TRUE(record_vital_signs(ctx, asha, medivane::testing::observations(22, 93, 112)).ok());
    ASSERT_TRUE(record_vital_signs(ctx, asha, {.vitals = {.pulse = 130}}).ok());  // incomplete: the 6 stays
    // A rate of 30 would score high on its own, but Ravi has no complete set, so his card must
    // show no badge at all.
    ASSERT_TRUE(record_vital_signs(ctx, ravi, {.vitals = {.rr = 30}}).ok());

    BedManagementView view(store());
    auto* badge = card(view, scored)->findChild<QLabel*>("news2Badge");
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(badge->text(), QString::fromUtf8("NEWS2 6 \u00b7 medium"));
    EXPECT_EQ(badge->styleSheet(), badge_style(Badge::News2Medium));
    EXPECT_TRUE(card(view, unscored)->findChild<QLabel*>("news2Badge")->isHidden());
    EXPECT_TRUE(card(view, free)->findChild<QLabel*>("news2Badge")->isHidden());
    EXPECT_TRUE(card(view, free)->findChild<QPushButton*>("vitalsButton")->isHidden());

    // A new complete set from the card's own dialog shows on the next refresh.
    RecordVitalsDialog dialog(store(), asha, "Asha");
    // The dialog is given only the store and the patient, so the desk user is signed in before
    // save() is called.
    DeskSession::sign_in(*store().get_active_account("admin"));
    for (auto [name, text] : {std::pair{"BpInput", "120/80"}, {"PulseInput", "70"}, {"Spo2Input", "97"},
                              {"TempInput", "37.0\u00b0C"}, {"RrInput", "16"}})
        dialog.findChild<QLineEdit*>(name)->setText(QString::fromUtf8(text));
    // The four numeric readings typed above each score 0, and the choices at index 1 must add
    // nothing for the total to be 0.
    dialog.findChild<QComboBox*>("OxygenInput")->setCurrentIndex(1);
    dialog.findChild<QComboBox*>("ConsciousnessInput")->setCurrentIndex(1);
    dialog.save();
    // The message after << is evaluated only when the check fails, so last() is not dereferenced
    // after a successful save that showed no prompt.
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << prompts.fake->last()->text.toStdString();
    view.refresh_data();
    // The badge pointer dates from before the refresh, so this also shows that the label was
    // updated in place.
    EXPECT_EQ(badge->text(), QString::fromUtf8("NEWS2 0 \u00b7 low"));
    EXPECT_EQ(badge->styleSheet(), badge_style(Badge::News2Low));
}
