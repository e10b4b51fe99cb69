/*
 * Puts the booking dialog and the appointments table through a desk's work by clicks and key
 * strokes, then compares what they show with what the store holds. The fixture writes doctors,
 * patients and bookings to the store, and a test builds its dialogs and views on that same store.
 * Prompts go to a fake, which hands out answers queued before the click and keeps what was shown.
 * Booked or changed records are checked through the newest outbox payload, and store failures are
 * provoked by SQL triggers that abort the write.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "support/fake_prompts.h"
#include "support/records.h"
#include "support/temp_store.h"
#include "ui/components/pagination.h"
#include "ui/components/picker.h"
#include "ui/views/appointments_view.h"

using namespace medivane;
using medivane::testing::FakePrompts;
using medivane::testing::TempStore;

class AppointmentsViewTest : public TempStore {
protected:
    // Gives back the new doctor's id, which r.text holds on success and which turns up as
    // doctor_id in the payload. The fixed department and room matter too: the picker text "Dr.
    // Meera - Cardiology (OPD-3)" shows them. A refusal fails the test but does not stop it.
    std::string doctor(const std::string& name, const std::string& user) {
        DoctorRecord d;
        d.name = name;
        d.department = d.specialty = "Cardiology";
        d.room = "OPD-3";
        auto r = store().create_doctor_with_credentials(d, user, ::medivane::testing::password_record("pw"));
        EXPECT_TRUE(r.ok) << r.text;
        return r.text;
    }
    // A booking of Asha (pat-1) with Dr. Rao (doc-1), both written on first use.
    void book(const std::string& time, const std::string& status = "Booked", const std::string& date = "2026-10-01") {
        // The count lets the inserts run for a test's first booking and skips them afterwards, so
        // repeated calls do not write pat-1 and doc-1 again.
        if (count("SELECT COUNT(*) FROM patients WHERE id = 'pat-1'") == 0)
            exec("INSERT INTO patients (id, mrn, name, registered_at) VALUES ('pat-1', 'MRN-T-1', 'Asha', '2026-01-01');"
                 "INSERT INTO doctors (id, name, specialty, department) VALUES ('doc-1', 'Dr. Rao', 'ENT', 'ENT')");
        // On failure ASSERT_TRUE leaves just this helper; the calling test is marked failed but
        // runs on.
        ASSERT_TRUE(store().add_appointment(::medivane::testing::appointment_record(
            {{"patient_id", "pat-1"}, {"doctor_id", "doc-1"}, {"date", date}, {"time", time}, {"status", status}})).ok);
    }
    // The step button sits inside the cell widget of column 7. Tests look it up anew for each
    // click instead of keeping the pointer, so a table that rebuilds its rows after a change
    // cannot leave them holding a deleted button.
    static QPushButton* action(QTableWidget* table, int row) {
        return table->cellWidget(row, 7)->findChild<QPushButton*>();
    }
    // The dialog chooses no one: the desk picks the patient and the doctor.
    static void pick_first(BookAppointmentDialog& d) {
        // Index 0 is the first entry of a picker. The tests that call this have one patient and
        // one doctor on record, so it means those two.
        for (const char* name : {"patientPicker", "doctorPicker"}) d.findChild<Picker*>(name)->setCurrentIndex(0);
    }
    // Audit entries share the outbox, so they are left out; otherwise one queued after a booking
    // could be taken for the booking itself.
    std::string last_payload() const { return text("SELECT payload_json FROM sync_outbox WHERE entity <> 'audit' ORDER BY id DESC LIMIT 1"); }
    // As a member of the fixture the fake is in place before the test body builds its first
    // dialog, and each test starts with a new one.
    FakePrompts::Guard prompts = FakePrompts::install();
};

TEST_F(AppointmentsViewTest, BookingWritesTheRecordWithTheDatesTokenAndAsksAboutATakenSlot) {
    const std::string doc = doctor("Dr. Meera", "h10_meera");
    // The markup in the name must come through as plain characters, both in the picker's text and
    // in the payload.
    const std::string pat = store().add_patient(::medivane::testing::patient_record({{"name", "Ravi <b>K</b>"}, {"mrn", "MRN-2026-0001"}})).text;

    auto fill = [](BookAppointmentDialog& d, const QString& complaint) {
        d.findChild<QDateEdit*>("dateEdit")->setDate(QDate(2026, 9, 17));
        d.findChild<QComboBox*>("timeSlot")->setCurrentText("09:30 AM");
        d.findChild<QComboBox*>("visitType")->setCurrentText("Review");
        QTest::keyClicks(d.findChild<QLineEdit*>("complaint"), complaint);
    };
    BookAppointmentDialog first(store());
    pick_first(first);
    EXPECT_EQ(first.findChild<Picker*>("patientPicker")->currentText(), "Ravi <b>K</b> (MRN-2026-0001)");
    EXPECT_EQ(first.findChild<Picker*>("doctorPicker")->currentText(), "Dr. Meera - Cardiology (OPD-3)");
    // Three spaces count as no complaint: the payload below carries "Standard consultation" as its
    // notes.
    fill(first, "   ");
    QTest::mouseClick(first.findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    EXPECT_EQ(first.result(), QDialog::Accepted);
    EXPECT_TRUE(prompts.fake->shown.empty());
    // The whole text is compared, so the order and spacing of the keys count as well. The id is
    // read back from the store because it is made at booking time.
    EXPECT_EQ(last_payload(), "{\"patient_id\": \"" + pat +
                                  "\", \"patient_name\": \"Ravi <b>K</b>\", \"mrn\": \"MRN-2026-0001\", "
                                  "\"doctor_id\": \"" + doc +
                                  "\", \"doctor_name\": \"Dr. Meera\", \"specialty\": \"Cardiology\", "
                                  "\"date\": \"2026-09-17\", \"time\": \"09:30 AM\", \"token_number\": \"A-01\", "
                                  "\"type\": \"Review\", \"status\": \"Booked\", \"notes\": \"Standard consultation\", "
                                  "\"id\": \"" + store().get_appointments().at(0).text("id") + "\"}");

    // The same doctor at the same slot: No keeps the dialog open and writes nothing; Yes books.
    BookAppointmentDialog second(store());
    pick_first(second);
    fill(second, " chest pain ");
    // Both answers must be queued before the first click, since the dialog asks while the click is
    // being handled. The first click takes the No, the second one the Yes.
    prompts.fake->questions = {false, true};
    QTest::mouseClick(second.findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    ASSERT_EQ(prompts.fake->shown.size(), 1u);
    EXPECT_EQ(prompts.fake->shown[0].title, "Slot Already Booked");
    EXPECT_EQ(prompts.fake->shown[0].text, "Dr. Meera already has 1 booking(s) at 09:30 AM on 2026-09-17. Book anyway?");
    EXPECT_NE(second.result(), QDialog::Accepted);
    EXPECT_EQ(store().count_appointments(), 1);
    QTest::mouseClick(second.findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    EXPECT_EQ(second.result(), QDialog::Accepted);
    // The second booking of the date gets the next token, A-02 after A-01, and " chest pain " is
    // stored without its outer spaces.
    const Row booked = store().get_appointments().at(1);
    EXPECT_EQ(booked.text("token_number"), "A-02");
    EXPECT_EQ(booked.text("notes"), "chest pain");

    // A cancelled booking does not hold the slot.
    ASSERT_TRUE(store().change_appointment_status(booked.text("id"), "Booked", "Cancelled").ok);
    // Two bookings were made for this slot and one is now cancelled, which leaves 1.
    EXPECT_EQ(store().count_slot_bookings(doc, "2026-09-17", "09:30 AM"), 1);
}

TEST_F(AppointmentsViewTest, BookingRefusesWithoutRecordsAndShowsStoreFailures) {
    AppointmentsView view(store());
    // The pointer is kept to the end of the test, where the same box must have gained the new
    // doctor.
    auto* doctors = view.findChild<QComboBox*>("doctorFilter");
    EXPECT_EQ(doctors->count(), 1);
    EXPECT_EQ(doctors->itemText(0), "All Doctors");
    {
        BookAppointmentDialog d(store());
        auto* confirm = d.findChild<QPushButton*>("confirmButton");
        EXPECT_FALSE(confirm->isEnabled());
        EXPECT_EQ(confirm->toolTip(), "No patients found to book an appointment.");
        // A click on a disabled button does nothing in Qt, so the method is called directly to
        // reach its own check for missing records.
        d.save_appointment();
        ASSERT_NE(prompts.fake->last(), nullptr);
        EXPECT_EQ(prompts.fake->last()->title, "Missing Data");
        EXPECT_EQ(prompts.fake->last()->text, "No patients or doctors found to book an appointment.");
        EXPECT_NE(d.result(), QDialog::Accepted);
    }
    doctor("Dr. Meera", "h10_meera");
    store().add_patient(::medivane::testing::patient_record({{"name", "Ravi"}}));
    // The trigger aborts each insert into appointments, so the dialog passes its own checks and
    // then meets a failure in the store.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON appointments BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    // Counted after the doctor and the patient were added, so that a difference at the end could
    // come from the refused booking alone. An outbox entry for it would announce an appointment
    // that does not exist.
    const auto before = outbox_rows();
    BookAppointmentDialog d(store());
    pick_first(d);
    QTest::mouseClick(d.findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    EXPECT_EQ(prompts.fake->last()->kind, "critical");
    EXPECT_TRUE(prompts.fake->last()->text.contains("disk is full"));
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(outbox_rows(), before);

    // A doctor hired after the view was built joins its filter at the next refresh.
    view.refresh_data();
    // "All Doctors" and Dr. Meera make 2.
    EXPECT_EQ(doctors->count(), 2);
}

TEST_F(AppointmentsViewTest, RowButtonsWalkTheChainAndAFilteredPageStepsBackWhenItsLastRowLeaves) {
    // Written out of time order on purpose. Sorted as text, "02:00 PM" would come before "09:00
    // AM"; the table must put it last of the day, in row 3.
    book("02:00 PM");
    book("09:00 AM", "In Consultation");
    book("10:00 AM", "Cancelled");
    book("11:00 AM", "No-show");
    for (int i = 0; i < 10; ++i) book("09:00 AM", "Booked", "2026-10-02");
    AppointmentsView view(store());
    auto* table = view.findChild<QTableWidget*>("appointmentsTable");
    auto* pager = view.findChild<PaginationWidget*>("appointmentsPager");

    // A clinic day in time order, each row with its step.
    struct Step { const char* when; const char* button; bool enabled; } rows[] = {
        {"2026-10-01 09:00 AM", "Complete", true}, {"2026-10-01 10:00 AM", "Finished", false},
        {"2026-10-01 11:00 AM", "Finished", false}, {"2026-10-01 02:00 PM", "Check In", true},
    };
    // Rows 0 to 3 are the four bookings of 1 October; those of 2 October come after them.
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(table->item(r, 1)->text(), rows[r].when);
        EXPECT_EQ(action(table, r)->text(), rows[r].button);
        EXPECT_EQ(action(table, r)->isEnabled(), rows[r].enabled);
    }
    // Row 3 starts at "Check In", and each click must bring up the next label, so three clicks end
    // at "Finished".
    const char* chain[] = {"Call In", "Complete", "Finished"};
    for (const char* next : chain) {
        QTest::mouseClick(action(table, 3), Qt::LeftButton);
        EXPECT_EQ(action(table, 3)->text(), next);
    }
    EXPECT_EQ(table->item(3, 6)->text(), "Completed");
    EXPECT_EQ(last_payload(), "{\"status\": \"Completed\"}");

    // Under "Booked", page 2 holds one row; checking it in steps back to page 1.
    book("08:00 AM", "Booked", "2026-10-03");
    view.findChild<QComboBox*>("statusFilter")->setCurrentText("Booked");
    // Ten bookings of 2 October and the one of 3 October. The 02:00 PM booking is Completed by now
    // and no longer counts.
    EXPECT_EQ(pager->total_records(), 11);
    QTest::mouseClick(pager->findChild<QPushButton*>("next_page"), Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), "2026-10-03 08:00 AM");
    // Checking in takes the row out of the "Booked" filter. Ten rows remain and fit on one page,
    // so staying on page 2 would show an empty table.
    QTest::mouseClick(action(table, 0), Qt::LeftButton);
    EXPECT_EQ(pager->current_page(), 1);
    EXPECT_EQ(table->rowCount(), 10);

    // A row shown before a LAN client cancelled its booking does not revive it.
    ASSERT_TRUE(store().change_appointment_status(store().get_appointments_page({"", "Booked"}, 0, 1).at(0).text("id"),
                                                  "Booked", "Cancelled").ok);
    QTest::mouseClick(action(table, 0), Qt::LeftButton);
    EXPECT_EQ(prompts.fake->last()->title, "Appointment Changed");
    EXPECT_EQ(prompts.fake->last()->text, "The appointment of Asha is now \"Cancelled\"; nothing was changed.");
    // The 10:00 AM booking was cancelled from the start; the one changed behind the view makes 2.
    // The table drops it as well, going from 10 rows to 9.
    EXPECT_EQ(store().count_appointments({"", "Cancelled"}), 2);
    EXPECT_EQ(table->rowCount(), 9);

    // A status change the store refuses is shown and changes nothing.
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON appointments BEGIN SELECT RAISE(ABORT, 'file is locked'); END;");
    QTest::mouseClick(action(table, 0), Qt::LeftButton);
    ASSERT_NE(prompts.fake->last(), nullptr);
    EXPECT_EQ(prompts.fake->last()->kind, "critical");
    EXPECT_TRUE(prompts.fake->last()->text.contains("file is locked"));
    EXPECT_EQ(table->item(0, 6)->text(), "Booked");
}
