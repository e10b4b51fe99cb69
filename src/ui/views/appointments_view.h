#pragma once
// Outpatient scheduling: one page of appointments, filtered by doctor and
// status in the store, each moved along Booked → Checked-in → In Consultation
// → Completed by its row's button; bookings through BookAppointmentDialog.
#include <QDialog>
#include <QWidget>
#include <unordered_map>

#include "core/row.h"
#include "db/database.h"
#include "ui/views/refreshable.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace medivane {

class PaginationWidget;
class Picker;

class AppointmentsView : public QWidget, public Refreshable, public SessionView {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;

    AppointmentsView(Database& db, QWidget* parent = nullptr);

    // Re-reads the count and the current page with the filters; the page is
    // kept when it still exists, otherwise the last page is shown.
    void refresh_data() override;
    // Re-reads and redraws the current page (the pager's page_changed).
    void populate_table();
    // Sets the status; with the status the row showed, only while it still
    // has it. Store failures and refusals are shown; the view then reloads.
    void change_status(const QString& appointment_id, const QString& new_status,
                       const QString& shown_status = QString());
    void open_book_dialog();
    // All doctors, all statuses, the first page.
    void reset_session() override;

private:
    void reload(void (AppointmentsView::*read)() = &AppointmentsView::refresh_data);
    void advance(const QString& appointment_id, const QString& new_status, const QString& shown_status);
    Database::AppointmentQuery query() const;
    void reload_doctor_filter();
    void fill_action(int row, const QString& id, const QString& status);

    Database& db_;
    QComboBox* doctor_filter_;
    QComboBox* status_filter_;
    QTableWidget* table_;
    PaginationWidget* pager_;
};

class BookAppointmentDialog : public QDialog {
    Q_OBJECT
public:
    static const QStringList kTimeSlots;
    static const QStringList kVisitTypes;

    BookAppointmentDialog(Database& db, QWidget* parent = nullptr);

    // Confirm action: checks the choice, asks about a taken slot, books, accepts.
    void save_appointment();

private:
    void book();
    Database& db_;
    // Rows the pickers offered, by ID, so a choice maps back to its record.
    std::unordered_map<QString, Row> patients_;
    std::unordered_map<QString, Row> doctors_;
    Picker* patient_picker_;
    Picker* doctor_picker_;
    QDateEdit* date_edit_;
    QComboBox* time_combo_;
    QComboBox* type_combo_;
    QLineEdit* complaint_;
};

}  // namespace medivane
