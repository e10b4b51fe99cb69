/*
 * Shows appointments a page at a time, filtered by doctor and status, moves them along their chain
 * of statuses and books new ones. A full refresh updates the doctor filter, then the total, then
 * the rows, while turning a page rereads the rows alone. Each row's button carries the appointment
 * id, the status shown and the next status as properties; a click passes them to the command layer
 * and the table is then reread. The booking dialog gathers the choices, asks before doubling a
 * slot, and closes as accepted only after the booking went through.
 */
#include "ui/views/appointments_view.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "db/database.h"
#include "services/commands/appointments.h"
#include "services/desk_session.h"
#include "ui/components/buttons.h"
#include "ui/components/dialog_buttons.h"
#include "ui/components/guarded.h"
#include "ui/components/pagination.h"
#include "ui/components/picker.h"
#include "ui/components/prompts.h"
#include "ui/components/record_pickers.h"
#include "ui/components/table_helpers.h"
#include "ui/components/qt_text.h"
#include "ui/styles.h"

namespace medivane {

namespace {

// Both labels must stay the first item of their filter, because query() tests the position and not
// the text.
const char* const kAllDoctors = "All Doctors";
const char* const kAllStatuses = "All";

// How a row offers the next step of the chain (next_appointment_status):
// button text and style class. Any status off the chain ends it.
struct QuickAction {
    const char* text;
    const char* style;
};

// Matches the status text exactly, so "Completed" and "Cancelled" both fall through to "Finished".
// It decides only the look: fill_action takes the actual step from next_appointment_status, and
// the two must agree or a button would announce one step and perform another.
QuickAction quick_action(const QString& status) {
    if (status == "Booked") return {"Check In", "table-action-btn"};
    if (status == "Checked-in") return {"Call In", "table-action-primary"};
    if (status == "In Consultation") return {"Complete", "table-action-success"};
    return {"Finished", "table-action-muted"};
}

}  // namespace

// ---- the view ----

AppointmentsView::AppointmentsView(Database& db, QWidget* parent) : QWidget(parent), db_(db) {
    setObjectName("AppointmentsView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(16);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(12);
    doctor_filter_ = new QComboBox(this);
    doctor_filter_->setObjectName("doctorFilter");
    doctor_filter_->setAccessibleName("Doctor filter");
    status_filter_ = new QComboBox(this);
    status_filter_->setObjectName("statusFilter");
    status_filter_->setAccessibleName("Status filter");
    // Apart from the first, these texts go into the query unchanged, so they must be spelled as
    // the statuses are stored.
    status_filter_->addItems({kAllStatuses, "Booked", "Checked-in", "In Consultation", "Completed", "Cancelled"});
    auto* book = styled_button(this, "➕ Schedule Appointment", "primary-button", "");
    book->setObjectName("scheduleButton");
    toolbar->addWidget(doctor_filter_, 2);
    toolbar->addWidget(status_filter_, 1);
    toolbar->addWidget(book);
    layout->addLayout(toolbar);

    auto* card = new QFrame(this);
    card->setProperty("class", "content-card");
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(12, 12, 12, 12);
    card_layout->setSpacing(8);
    table_ = new QTableWidget(card);
    table_->setAccessibleName("Appointments");
    table_->setObjectName("appointmentsTable");
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // populate_table fills these columns by number, 0 to 6, and fill_action puts the button in 7,
    // so a column moved here must be moved there too.
    setup_table(table_,
                {{"Token", ColumnMode::Identifier},
                 {"Date & Time", ColumnMode::Share},
                 {"Patient Name", ColumnMode::Name},
                 {"MRN", ColumnMode::Identifier},
                 {"Doctor", ColumnMode::Share},
                 {"Specialty", ColumnMode::Share, 0, true},
                 {"Status", ColumnMode::Share},
                 {"Quick Action", ColumnMode::Fixed, 140}},
                46);
    pager_ = new PaginationWidget(kPageSize, {}, card);
    pager_->setObjectName("appointmentsPager");
    card_layout->addWidget(table_);
    card_layout->addWidget(pager_);
    layout->addWidget(card, 1);

    // Connected only now because adding the first items to an empty combo box changes its index
    // from -1 to 0. An earlier connection would start a reload before the table and pager exist.
    connect(doctor_filter_, &QComboBox::currentIndexChanged, this, [this] { reload(); });
    connect(status_filter_, &QComboBox::currentIndexChanged, this, [this] { reload(); });
    // A page turn changes neither the filters nor the total, so only the rows are read again.
    connect(pager_, &PaginationWidget::page_changed, this, [this] { reload(&AppointmentsView::populate_table); });
    connect(book, &QPushButton::clicked, this, &AppointmentsView::open_book_dialog);

    // Must come last, as loading uses the filters, the table and the pager.
    reload();
}

// Doctors hired since the last refresh join the filter; the choice stays.
void AppointmentsView::reload_doctor_filter() {
    QStringList names{kAllDoctors};
    for (const Row& d : db_.get_doctors()) names << qs(d.text("name"));
    QStringList now;
    for (int i = 0; i < doctor_filter_->count(); ++i) now << doctor_filter_->itemText(i);
    // An unchanged list leaves the combo box alone, so a routine refresh does not disturb it.
    if (names == now) return;
    // Clearing and refilling would otherwise emit index changes, each starting another reload from
    // inside this one.
    const QSignalBlocker block(doctor_filter_);
    const QString keep = doctor_filter_->currentText();
    doctor_filter_->clear();
    doctor_filter_->addItems(names);
    // A doctor who left the list keeps their filter until it is changed.
    if (doctor_filter_->findText(keep) < 0 && !keep.isEmpty()) doctor_filter_->addItem(keep);
    // On the first fill there is no earlier choice, findText gives -1 and the maximum turns that
    // into 0, "All Doctors". For example, with B chosen and only A left in the store, the list
    // becomes "All Doctors", A, B and index 2 is selected again.
    doctor_filter_->setCurrentIndex(std::max(0, doctor_filter_->findText(keep)));
}

// "All Doctors" and "All" are the first items and mean no condition.
Database::AppointmentQuery AppointmentsView::query() const {
    // An index of -1, meaning nothing selected, also counts as no condition. The doctor is matched
    // by the name shown, not by id.
    return {doctor_filter_->currentIndex() <= 0 ? std::string() : doctor_filter_->currentText().toStdString(),
            status_filter_->currentIndex() <= 0 ? std::string() : status_filter_->currentText().toStdString()};
}

// The view's own reloads (after an action, a filter or a page change) show a
// store failure in the view instead of letting it escape the event loop.
void AppointmentsView::reload(void (AppointmentsView::*read)()) {
    // The read to run arrives as a member pointer, so a full refresh and a plain page read share
    // the same failure handling.
    loaded(this, [this, read] { (this->*read)(); });
}

// Returns the filters and the pager to their starting state. The filters' signals are blocked so
// that resetting two of them does not start two reloads.
void AppointmentsView::reset_session() {
    for (QComboBox* filter : {doctor_filter_, status_filter_}) {
        const QSignalBlocker block(filter);
        filter->setCurrentIndex(0);
    }
    pager_->reset();
}

// The order matters: the doctor filter is settled before query() reads it, and the pager learns
// the new total before populate_table asks it for an offset. The count and the rows use the same
// query, so they describe the same set.
void AppointmentsView::refresh_data() {
    reload_doctor_filter();
    pager_->set_total(static_cast<int>(db_.count_appointments(query())));
    populate_table();
}

// Reads one page and writes it over the rows already there. Going from 20 rows to 5 drops the last
// 15; growing again adds bare rows, for which fill_action makes new buttons.
void AppointmentsView::populate_table() {
    const auto [offset, limit] = pager_->get_offset_limit();
    const Rows page = db_.get_appointments_page(query(), offset, limit);
    // Looked up once per page; the status colours are fixed as the cells are filled, so a change
    // of theme needs the rows filled again.
    const bool dark = window_is_dark(this);

    table_->setRowCount(static_cast<int>(page.size()));
    for (int row = 0; row < static_cast<int>(page.size()); ++row) {
        const Row& a = page[static_cast<std::size_t>(row)];
        set_text_cell(table_, row, 0, qs(a.text("token_number")));
        set_text_cell(table_, row, 1, qs(a.text("date") + " " + a.text("time")));
        set_text_cell(table_, row, 2, qs(a.text("patient_name")));
        set_text_cell(table_, row, 3, qs(a.text("mrn")));
        set_text_cell(table_, row, 4, qs(a.text("doctor_name")));
        set_text_cell(table_, row, 5, qs(a.text("specialty")));
        set_status_cell(table_, row, 6, qs(a.text("status")), dark);
        fill_action(row, qs(a.text("id")), qs(a.text("status")));
    }
    // Runs after the loop, when the texts of the whole page are in place.
    fit_identifier_columns(table_);
}

// The row's button is made once and then re-labelled, so paging and refreshing
// do not rebuild a widget per row.
void AppointmentsView::fill_action(int row, const QString& id, const QString& status) {
    // A row new to the table has no cell widget yet, which leads to the branch that creates the
    // button.
    auto* cell = table_->cellWidget(row, 7);
    QPushButton* button = cell ? cell->findChild<QPushButton*>() : nullptr;
    if (!button) {
        cell = new QWidget;
        auto* box = new QHBoxLayout(cell);
        box->setContentsMargins(0, 0, 0, 0);
        box->setAlignment(Qt::AlignCenter);
        button = styled_button(cell, QString(), "table-action-btn", "");
        button->setFixedHeight(28);
        box->addWidget(button);
        // The handler reads the properties at the moment of the click instead of capturing an id.
        // One connection therefore serves whichever appointment the row shows after paging; a
        // captured id would keep acting on the first one.
        connect(button, &QPushButton::clicked, this, [this, button] {
            const QString next = button->property("next_status").toString();
            if (!next.isEmpty())
                change_status(button->property("appointment_id").toString(), next,
                              button->property("shown_status").toString());
        });
        // The cell was created without a parent; the table takes ownership of it here.
        table_->setCellWidget(row, 7, cell);
    }
    const QuickAction action = quick_action(status);
    const std::optional<std::string> next = next_appointment_status(status.toStdString());
    button->setText(action.text);
    button->setAccessibleName(QString(action.text));
    button->setProperty("appointment_id", id);
    // Kept beside the next status so that the command can be told what the user saw when clicking.
    button->setProperty("shown_status", status);
    // At the end of the chain this is a null string, which the click handler treats as nothing to
    // do; the button is disabled as well.
    button->setProperty("next_status", next ? qs(*next) : QString());
    button->setEnabled(next.has_value());
    // Qt does not reapply style sheet rules when a dynamic property changes, so the button is
    // unpolished and polished by hand. "Booked" to "Checked-in" changes table-action-btn to
    // table-action-primary and needs this; a row whose class stays the same skips the cost.
    if (button->property("class").toString() != action.style) {
        button->setProperty("class", action.style);
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

// The table is reread after a refusal or failure too, so an outdated row gives way to what the
// store holds now.
void AppointmentsView::change_status(const QString& appointment_id, const QString& new_status,
                                     const QString& shown_status) {
    guarded(this, [&] { advance(appointment_id, new_status, shown_status); });
    reload();
}

// A refusal by the command comes back as a result and is shown as a warning, while a store failure
// arrives as an exception and is shown as critical. Other exceptions pass on to the guarded call
// in change_status.
void AppointmentsView::advance(const QString& appointment_id, const QString& new_status, const QString& shown_status) {
    try {
        // From the status the row showed, so a stale row never revives a
        // cancelled booking or skips a step.
        CommandContext ctx = desk_context(db_);
        const auto r = change_appointment_status(ctx, appointment_id.toStdString(), shown_status.toStdString(),
                                                 new_status.toStdString());
        if (!r) Prompts::get().warning(this, "Appointment Changed", qs(r.message()));
    } catch (const StoreError& e) {
        Prompts::get().critical(this, "Status Update Failed", QString::fromUtf8(e.what()));
    }
}

// The flag lives outside the guarded call, so if the dialog fails or is cancelled it stays false
// and the table is not reread. The dialog is already destroyed when the reload starts.
void AppointmentsView::open_book_dialog() {
    bool booked = false;
    guarded(this, [&] {
        BookAppointmentDialog dialog(db_, this);
        booked = dialog.exec() == QDialog::Accepted;
    });
    if (booked) reload();
}

// ---- the booking dialog ----

const QStringList BookAppointmentDialog::kTimeSlots = {"09:00 AM", "09:30 AM", "10:00 AM", "10:30 AM",
                                                       "11:00 AM", "11:30 AM", "02:00 PM", "02:30 PM",
                                                       "03:00 PM", "03:30 PM", "04:00 PM"};
// The first entry is preselected, so a booking is a "Consultation" unless the user picks another.
// The text is stored as shown.
const QStringList BookAppointmentDialog::kVisitTypes = {"Consultation", "Follow-up", "Routine Checkup", "Review",
                                                        "Emergency"};

BookAppointmentDialog::BookAppointmentDialog(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName("BookAppointmentDialog");
    setWindowTitle("Schedule Clinical Appointment");
    setFixedWidth(600);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);

    auto* heading = new QLabel("Book OPD / Clinical Consultation", this);
    heading->setStyleSheet("font-size: 16px; font-weight: bold; margin-bottom: 4px;");
    // The style sheet above sets only size and weight, because a colour there would override the
    // tone.
    set_tone(heading, Tone::Accent);
    layout->addWidget(heading);

    auto* form = new QFormLayout;
    form->setSpacing(10);
    // The doctor picker's text function also remembers each offered row, so
    // the slot question names the doctor as shown.
    patient_picker_ = new Picker(patient_source(db_), this);
    patient_picker_->setObjectName("patientPicker");
    doctor_picker_ = new Picker(doctor_source(db_, [this](const Row& d) {
                                    // Keyed by id, so a doctor offered again after another search
                                    // replaces the earlier copy. book() relies on this map to turn
                                    // the picked id back into a row.
                                    doctors_[qs(d.text("id"))] = d;
                                    return doctor_item_text(d);
                                }),
                                this);
    doctor_picker_->setObjectName("doctorPicker");
    date_edit_ = new QDateEdit(QDate::currentDate(), this);
    date_edit_->setObjectName("dateEdit");
    date_edit_->setCalendarPopup(true);
    time_combo_ = new QComboBox(this);
    time_combo_->setObjectName("timeSlot");
    time_combo_->addItems(kTimeSlots);
    type_combo_ = new QComboBox(this);
    type_combo_->setObjectName("visitType");
    type_combo_->addItems(kVisitTypes);
    complaint_ = new QLineEdit(this);
    complaint_->setObjectName("complaint");
    complaint_->setPlaceholderText("Chief symptoms or clinical complaint");
    form->addRow("Select Patient *:", patient_picker_);
    form->addRow("Consulting Doctor *:", doctor_picker_);
    form->addRow("Appointment Date *:", date_edit_);
    form->addRow("Time Slot *:", time_combo_);
    form->addRow("Visit Type:", type_combo_);
    form->addRow("Chief Complaint:", complaint_);
    layout->addLayout(form);

    QPushButton* confirm = add_dialog_buttons(this, layout, "Confirm Booking");
    // The messages name what is lacking for each picker. book() checks both pickers again and does
    // not depend on the button's state.
    enable_when_chosen(confirm, {{patient_picker_, "patient", "No patients found to book an appointment."},
                                 {doctor_picker_, "doctor", "No doctors found to book an appointment."}});
    connect(confirm, &QPushButton::clicked, this, &BookAppointmentDialog::save_appointment);
}

void BookAppointmentDialog::save_appointment() {
    guarded(this, [this] { book(); });
}

// Checks the choices, asks about a taken slot, then writes. Each early return leaves the dialog
// open with its entries in place, so the user can correct them and try again.
void BookAppointmentDialog::book() {
    // Nothing to choose from is reported apart from nothing chosen, since the remedies differ:
    // adding a record or picking one.
    if (patient_picker_->is_empty() || doctor_picker_->is_empty()) {
        Prompts::get().warning(this, "Missing Data", "No patients or doctors found to book an appointment.");
        return;
    }
    const QString patient_id = patient_picker_->selected_id();
    // An empty choice and an id that was never offered both end at doctors_.end(), so one test
    // below covers them.
    const auto doctor = doctors_.find(doctor_picker_->selected_id());
    if (patient_id.isEmpty() || doctor == doctors_.end()) {
        Prompts::get().warning(this, "Missing Data", "Choose a patient and a doctor from the lists.");
        return;
    }
    const Row& d = doctor->second;
    // Zero-padded year, month and day, so the fifth of March ends in 03-05. The slot count and the
    // booking use this same string and so refer to the same day.
    const std::string date = date_edit_->date().toString("yyyy-MM-dd").toStdString();
    const std::string time = time_combo_->currentText().toStdString();
    try {
        // Past dates stay accepted; a taken slot is the desk's call, once it knows.
        const std::int64_t taken = db_.count_slot_bookings(d.text("id"), date, time);
        // With a count of 0 the question is skipped. With 2, the user reads that the doctor
        // already has 2 booking(s) at that time, and declining returns to the open dialog.
        if (taken > 0 &&
            !Prompts::get().question(this, "Slot Already Booked",
                                     qs(d.text("name") + " already has " + std::to_string(taken) + " booking(s) at " +
                                        time + " on " + date + ". Book anyway?")))
            return;
        const QString complaint = complaint_->text().trimmed();
        // Names, MRN and the date's next token come from the store, inside its write.
        Booking booking{.patient_id = patient_id.toStdString(), .doctor_id = d.text("id"), .date = date, .time = time};
        booking.type = type_combo_->currentText().toStdString();
        // The text was trimmed first, so a complaint of spaces alone also becomes "Standard
        // consultation".
        booking.notes = complaint.isEmpty() ? std::string("Standard consultation") : complaint.toStdString();
        CommandContext ctx = desk_context(db_);
        const auto r = book_appointment(ctx, booking);
        // A refused booking and a store failure are both reported under the same title, and
        // neither reaches accept().
        if (!r) {
            Prompts::get().critical(this, "Booking Failed", qs(r.message()));
            return;
        }
    } catch (const StoreError& e) {
        Prompts::get().critical(this, "Booking Failed", QString::fromUtf8(e.what()));
        return;
    }
    // Reached only after a successful booking; the Accepted result is what makes open_book_dialog
    // reload the table.
    accept();
}

}  // namespace medivane
