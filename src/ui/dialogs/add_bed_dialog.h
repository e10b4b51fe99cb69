#pragma once
// Adding a bed to a ward. Accepted only once the store has added the bed.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;

namespace medivane {

class Database;

class AddBedDialog : public QDialog {
    Q_OBJECT
public:
    static const QStringList kWards;
    static const QStringList kTypes;

    AddBedDialog(Database& db, QWidget* parent = nullptr);

    // Confirm action: checks the required fields, adds the bed, reports.
    void save_bed();

private:
    Database& db_;
    QComboBox* ward_;
    QLineEdit* number_;
    QComboBox* type_;
    QDoubleSpinBox* rate_;
    QCheckBox* oxygen_;
    QCheckBox* ventilator_;
};

}  // namespace medivane
