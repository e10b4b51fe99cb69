#pragma once
// The pharmacy's two stock dialogs: dispensing to a patient and restocking.
// Both are made fresh each time, so their lists show the store as it is now.
#include <QDialog>

class QFormLayout;
class QPushButton;
class QSpinBox;

namespace medivane {

class Database;
class Picker;

// Hands a quantity of one medication to a patient, taking it off the stock.
class DispenseDialog : public QDialog {
    Q_OBJECT
public:
    DispenseDialog(Database& db, QWidget* parent = nullptr);
    // Accepts the dialog only after a successful dispense; any refusal keeps it open.
    void save_dispense();

private:
    Database& db_;
    Picker* medication_;
    QSpinBox* quantity_;
    Picker* patient_;
    QPushButton* confirm_;
};

// Adds delivered units to one medication's stock.
class RestockDialog : public QDialog {
    Q_OBJECT
public:
    RestockDialog(Database& db, QWidget* parent = nullptr);
    void save_restock();

private:
    Database& db_;
    Picker* medication_;
    QSpinBox* units_;
    QPushButton* confirm_;
};

}  // namespace medivane
