#pragma once
// The inpatient wards: a grid of bed cards, three to a row, green when free
// and amber when occupied, with admission and discharge from the cards.
// Cards are kept by bed ID and updated in place, so a refresh of a large
// hospital re-styles only the beds that changed.
#include <QDialog>
#include <QFrame>
#include <QWidget>
#include <unordered_map>
#include <vector>

#include "core/row.h"
#include "ui/views/refreshable.h"

class QComboBox;

class QLabel;
class QPushButton;

namespace medivane {

class TileLayout;

class Database;
class Picker;

// One bed's card. It shows the bed as read at the last refresh.
class BedCard : public QFrame {
public:
    explicit BedCard(QWidget* parent = nullptr);
    // Shows the bed (a get_beds_with_news2 row) in the theme, with its
    // patient's latest complete NEWS2 when there is one; does nothing when
    // none changed.
    void show_bed(const Row& bed, bool is_dark);
    const Row& bed() const { return bed_; }
    QPushButton* admit_button() const { return admit_; }
    QPushButton* discharge_button() const { return discharge_; }
    QPushButton* vitals_button() const { return vitals_; }

private:
    Row bed_;
    QString shown_;  // what the card shows, to skip unchanged beds
    int variant_ = -1;  // theme and free/occupied of the current style sheet
    QLabel* number_;
    QLabel* badge_;
    QLabel* ward_line_;
    QLabel* ventilator_;
    QLabel* oxygen_;
    QWidget* patient_row_;
    QLabel* patient_name_;
    QLabel* admitted_;
    QLabel* news2_;
    QLabel* intake_;
    QPushButton* vitals_;
    QPushButton* discharge_;
    QPushButton* admit_;
};

class BedManagementView : public QWidget, public Refreshable, public SessionView {
    Q_OBJECT
public:
    BedManagementView(Database& db, QWidget* parent = nullptr);

    // Reads the beds of the ward filter, updates the counts and the cards.
    void refresh_data() override;
    // The card for a bed, made once; later calls update it in place.
    BedCard* create_bed_card(const Row& bed);
    void open_admit_dialog(const Row& bed);
    // Records a set of vital signs for the patient in the bed.
    void open_vitals_dialog(const Row& bed);
    // Discharges the patient the bed's card shows, if the bed still holds them.
    void discharge_bed(const QString& bed_id);
    void open_add_bed_dialog();
    // All wards.
    void reset_session() override;

private:
    void reload();
    void fill_ward_filter();

    Database& db_;
    QComboBox* ward_filter_;
    QLabel* counts_;
    QWidget* grid_host_;
    TileLayout* grid_;
    std::unordered_map<QString, BedCard*> cards_;
    std::vector<BedCard*> placed_;  // cards in the grid, in grid order
};

class AdmitPatientDialog : public QDialog {
    Q_OBJECT
public:
    AdmitPatientDialog(Database& db, const Row& bed, QWidget* parent = nullptr);

    // Confirm action: admits the chosen patient through the store's checks.
    void confirm_admit();
    // The store refused the admission (the bed or the patient changed meanwhile).
    bool refused() const { return refused_; }

private:
    Database& db_;
    Row bed_;
    Picker* picker_ = nullptr;
    bool refused_ = false;
};

}  // namespace medivane
