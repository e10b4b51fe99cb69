#pragma once
// Prescriptions: the issued ones in a paged list with the selected one spelled
// out, and the form on which a doctor writes and signs a new one.
#include <QString>
#include <QWidget>
#include <vector>

#include "core/json_text.h"
#include "db/records.h"
#include "services/commands/outcome.h"
#include "ui/views/refreshable.h"

class QFrame;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTextEdit;
class QVBoxLayout;

namespace medivane {

class Database;
class PaginationWidget;
class Picker;

class EHRView : public QWidget, public Refreshable, public SessionView {
    Q_OBJECT
public:
    EHRView(Database& db, QWidget* parent = nullptr);

    void refresh_data() override;
    void populate_table();
    void on_rx_selected();
    void add_med_item();
    void remove_med_item();
    void refresh_items_table();
    void save_prescription();
    // An empty prescription form with no patient, doctor or medication chosen,
    // nothing selected in the list, the first page.
    void reset_session() override;

    // The detail panel's text for one prescription row.
    static QString detail_text(const Row& rx);

private:
    // A regimen item, its medication, the patient whose allergies it was
    // checked against and whether the prescriber overrode a clash with them.
    struct PendingItem {
        PrescriptionItem item;
        std::int64_t days = 0;
        QString med_id;
        QString checked_for;
        bool allergy_override = false;
    };

    QFrame* build_history();
    QFrame* build_form();
    void build_regimen(QVBoxLayout* right_layout);
    void add_item();
    void sign();
    // Asks about the items not yet checked against the chosen patient; false when the prescriber declined one.
    bool check_allergies(const QString& patient_id);
    // The warning or critical box for a refused prescription.
    void show_refusal(const Refused& refused);
    void update_actions();
    // A doctor signs as the doctor of their account: the doctor picker holds
    // that doctor and cannot be changed. Other accounts choose.
    void fix_signer();

    Database& db_;
    QTableWidget* table_;
    PaginationWidget* pager_;
    QTextEdit* detail_;
    Picker* patient_;
    Picker* doctor_;
    QLineEdit* diagnosis_;
    QLineEdit* instructions_;
    Picker* medication_;
    QLineEdit* dosage_;
    QLineEdit* freq_;
    QLineEdit* days_;
    QPushButton* add_button_;
    QTableWidget* items_table_;
    QPushButton* remove_button_;
    QPushButton* sign_button_;
    std::vector<PendingItem> pending_;
    QString shown_id_;  // the prescription in the detail panel
};

}  // namespace medivane
