#pragma once
// The pharmacy's two stock dialogs: dispensing to a patient and restocking.
// Both are made fresh each time, so their lists show the store as it is now.
#include <QDialog>

class QComboBox;
class QDateEdit;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;

#include <string>

#include "core/row.h"

namespace medivane {

class Database;
class Picker;

// How every lot picker names a lot: "A123 (exp 2027-03-31)", "(exp unknown)" for stock of unknown expiry.
std::string lot_picker_text(const Row& lot);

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

// Adds delivered units to one lot of a medication: a new lot number with its
// expiry, or one the medication holds (listed with its expiry).
class RestockDialog : public QDialog {
    Q_OBJECT
public:
    RestockDialog(Database& db, QWidget* parent = nullptr);
    void save_restock();

private:
    // The chosen medication's lots, each "A123 (exp 2027-03-31)".
    void load_lots();

    Database& db_;
    Picker* medication_;
    QComboBox* lot_;
    QDateEdit* expiry_;
    QSpinBox* units_;
    QLineEdit* unit_cost_;
    QLineEdit* supplier_;
    QPushButton* confirm_;
};

// Takes units out of one lot as a recorded loss: the quantity and the reason.
class WriteOffDialog : public QDialog {
    Q_OBJECT
public:
    // lot: a row of Database::get_medication_lots; med_name names it in the heading.
    WriteOffDialog(Database& db, const Row& lot, const std::string& med_name, QWidget* parent = nullptr);
    void save_write_off();

private:
    Database& db_;
    std::int64_t lot_id_;
    QSpinBox* quantity_;
    QComboBox* reason_;
    QPushButton* confirm_;
};

}  // namespace medivane
