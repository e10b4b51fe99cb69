#pragma once
// The recall question: which patients and customers received a lot. Every
// dispense and sale of the lot number, exportable as a CSV file; each list
// read is recorded in the audit trail.
#include <QDialog>

#include "core/row.h"

class QLineEdit;
class QTableWidget;

namespace medivane {

class Database;

class LotRecallDialog : public QDialog {
    Q_OBJECT
public:
    LotRecallDialog(Database& db, QWidget* parent = nullptr);
    // Reads the list of the typed lot number.
    void search();
    void export_csv();
    QTableWidget* table() const { return table_; }

private:
    Database& db_;
    QLineEdit* lot_;
    QTableWidget* table_;
    Rows rows_;
    std::string shown_lot_;
};

}  // namespace medivane
