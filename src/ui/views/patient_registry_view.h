#pragma once
// The patient module: find, page through and register patients, and chart
// vitals for the one the user chose. The table holds one page read from the
// store; the chart stays on the chosen patient whatever the refreshes do.
#include <QString>
#include <QWidget>

#include "core/row.h"
#include "db/database.h"
#include "ui/views/refreshable.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTextEdit;

namespace medivane {

class PaginationWidget;
class SearchDebouncer;
class VitalsForm;

class PatientRegistryView : public QWidget, public Refreshable, public SessionView {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;

    PatientRegistryView(Database& db, QWidget* parent = nullptr);

    // Counts the matching patients again and redraws the current page.
    void refresh_data() override;
    // The search or status filter changed: a reload whose failure is shown in the view.
    void filter_patients();
    // No search, all statuses, the first page, no charted patient, an empty form.
    void reset_session() override;
    // Reads and draws the current page.
    void populate_table();
    // The user chose a row: it becomes the charted patient.
    void on_patient_selected();
    void save_updated_vitals();
    void open_add_patient_dialog();

    // The charted patient's ID; empty until the user chooses one.
    const std::string& selected_patient_id() const { return selected_id_; }
    PaginationWidget* pagination() const { return pager_; }
    SearchDebouncer* search() const { return debouncer_; }
    QTableWidget* table() const { return table_; }

private:
    void save_vitals();
    Database::PatientQuery query() const;
    // Shows the patient in the chart; the inputs are filled only when the
    // choice is new or the user just saved them.
    void show_patient(const Row& patient, bool fill_inputs);
    void show_news2(const std::string& patient_id);
    void clear_vitals_inputs();
    void change_spo2_scale(bool scale2);
    void open_vitals_chart();

    Database& db_;
    Rows page_;
    std::string selected_id_;

    QLineEdit* search_;
    SearchDebouncer* debouncer_;
    QComboBox* status_filter_;
    QTableWidget* table_;
    PaginationWidget* pager_;
    QLabel* banner_;
    QLabel* vitals_;
    QLabel* news2_;  // the latest complete NEWS2 and its age
    // The vitals form holds new readings only: it starts empty for each
    // patient, and a field left empty keeps the stored reading.
    VitalsForm* vitals_form_;
    QCheckBox* scale2_;  // the patient's NEWS2 SpO2 scale; doctors and administrators change it
    QTextEdit* notes_;
};

}  // namespace medivane
