#pragma once
// Registers one new patient. The dialog is accepted only once the store has
// the patient; a refusal keeps it open with everything the user typed.
// Nothing but the name and phone is needed: what the user leaves empty is
// stored as not recorded, never as a likely value.
#include <QDialog>
#include <QString>

#include "services/commands/registry.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace medivane {

class Database;

class AddPatientDialog : public QDialog {
    Q_OBJECT
public:
    AddPatientDialog(Database& db, QWidget* parent = nullptr);

    // The registration the dialog asks for.
    NewPatient patient_record() const;
    // The new patient's ID once stored.
    const QString& new_patient_id() const { return new_id_; }

public slots:
    void save_patient();

private:
    Database& db_;
    QString new_id_;
    QLineEdit* name_;
    QLineEdit* age_;
    QComboBox* gender_;
    QLineEdit* phone_;
    QLineEdit* email_;
    QComboBox* blood_group_;
    QLineEdit* allergies_;
    QCheckBox* no_known_allergies_;
    QLineEdit* chronic_;
    QLineEdit* emergency_;
    QComboBox* status_;
};

}  // namespace medivane
