#pragma once
// Prescriptions: the issued ones in a paged list with the selected one spelled
// out, and the form on which a doctor writes and signs a new one.
#include <QString>
#include <QWidget>
#include <vector>

#include "core/json_text.h"
#include "ui/views/refreshable.h"

class QLineEdit;
class QPushButton;
class QTableWidget;
class QTextEdit;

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
    // A regimen item, its medication and the patient whose allergies it was checked against.
    struct PendingItem {
        Json item;
        QString med_id;
        QString checked_for;
    };

    void add_item();
    void sign();
    void update_actions();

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
    QPushButton* add_button_;
    QTableWidget* items_table_;
    QPushButton* remove_button_;
    QPushButton* sign_button_;
    std::vector<PendingItem> pending_;
    QString shown_id_;  // the prescription in the detail panel
};

}  // namespace medivane
