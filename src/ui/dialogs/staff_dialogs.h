#pragma once
// The staff module's two account dialogs. Each accepts only after its command
// has created the account; any refusal or error keeps it open with its inputs.
#include <QDialog>
#include <QString>
#include <exception>

#include "services/desk_session.h"
#include "ui/components/prompts.h"

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

namespace medivane {

class Database;

// Runs a command as the signed-in desk account: a refusal shows its message
// in a warning titled refused_title, any error a critical box titled "Failed".
// True only when the command succeeded.
template <class F>
bool command_accepted(Database& db, QWidget* parent, const QString& refused_title, F&& command) {
    try {
        CommandContext ctx = desk_context(db);
        const auto r = command(ctx);
        if (r.ok()) return true;
        Prompts::get().warning(parent, refused_title, QString::fromStdString(r.message()));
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
