#pragma once
// The staff module's two account dialogs. Each accepts only after the store
// has created the account; any refusal or error keeps it open with its inputs.
#include <QDialog>
#include <QString>
#include <exception>

#include "core/row.h"
#include "ui/components/prompts.h"

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

namespace medivane {

class Database;

// Runs a store action that may refuse (an OpResult): a refusal shows the
// store's message in a warning titled refused_title, any error a critical box
// titled "Failed". True only when the store accepted.
template <class F>
bool store_accepted(QWidget* parent, const QString& refused_title, F&& action) {
    try {
        const OpResult r = action();
        if (r.ok) return true;
        Prompts::get().warning(parent, refused_title, QString::fromStdString(r.text));
    } catch (const std::exception& e) {
        Prompts::get().critical(parent, "Failed", QString::fromStdString(e.what()));
    }
    return false;
}

// A doctor profile with its DOCTOR account.
class CreateDoctorDialog : public QDialog {
    Q_OBJECT
public:
    CreateDoctorDialog(Database& db, QWidget* parent = nullptr);

public slots:
    void save_doctor();

private:
    Database& db_;
    QLineEdit* name_input_;
    QComboBox* department_box_;
    QLineEdit* specialty_input_;
    QLineEdit* room_input_;
    QDoubleSpinBox* fee_box_;
    QLineEdit* phone_input_;
    QLineEdit* qualifications_input_;
    QLineEdit* username_input_;
    QLineEdit* password_input_;
};

// Any other staff account (never DOCTOR).
class CreateStaffDialog : public QDialog {
    Q_OBJECT
public:
    CreateStaffDialog(Database& db, QWidget* parent = nullptr);

public slots:
    void save_staff();

private:
    Database& db_;
    QLineEdit* name_input_;
    QComboBox* role_box_;
    QComboBox* department_box_;
    QLineEdit* username_input_;
    QLineEdit* password_input_;
};

}  // namespace medivane
