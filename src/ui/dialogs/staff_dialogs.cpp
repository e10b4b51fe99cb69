/*
 * Builds the two dialogs that create sign-in accounts, one for doctors with their profile and one
 * for other staff. Each constructor gets a titled frame with an empty form from build_frame, makes
 * the fields with the small helpers and connects the submit button to its save method. The save
 * method reads the fields, stops with a warning if a required one is blank, and hands a plain
 * struct to the command through command_accepted. The dialog closes after the success message, so
 * a refusal leaves what was typed in place.
 */
#include "ui/dialogs/staff_dialogs.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "db/database.h"
#include "services/commands/staff.h"
#include "ui/components/dialog_buttons.h"
#include "ui/components/prompts.h"
#include "ui/components/table_helpers.h"
#include "ui/components/typing_field_names.h"
#include "ui/styles.h"

namespace medivane {

namespace {

// Heading, form and button row shared by both dialogs; gives the form.
QFormLayout* build_frame(QDialog* dialog, const QString& title, int width, const QString& heading,
                         Tone heading_tone, const QString& submit_text, QPushButton** submit) {
    dialog->setWindowTitle(title);
    dialog->setFixedWidth(width);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setSpacing(14);

    auto* head = new QLabel(heading, dialog);
    head->setObjectName("dialog_heading");
    head->setStyleSheet("font-size: 16px; font-weight: bold;");
    set_tone(head, heading_tone);
    layout->addWidget(head);

    // The form joins the layout while still empty, so the rows a caller adds later appear between
    // the heading and the buttons.
    auto* form = new QFormLayout();
    form->setSpacing(8);
    layout->addLayout(form);

    *submit = add_dialog_buttons(dialog, layout, submit_text);
    return form;
}

// The object name identifies the field to findChild and to style sheets; both dialogs reuse names
// such as name_input, each for its own field.
QLineEdit* line_edit(QWidget* parent, const char* name, const QString& placeholder = {}) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    return edit;
}

QLineEdit* password_edit(QWidget* parent) {
    QLineEdit* edit = line_edit(parent, "password_input");
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// With editable false the user can pick from the items alone, as for the role. With true the items
// are suggestions and currentText() may be anything, even empty, so save_doctor checks the
// department itself.
QComboBox* combo(QWidget* parent, const char* name, const QStringList& items, bool editable) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    box->setEditable(editable);
    // A typed department is stored as typed, not added to the list.
    if (editable) box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

// A password counts only if it is more than white space; it is stored exactly as typed.
bool blank(const QString& password) { return password.trimmed().isEmpty(); }

}  // namespace

// Creates the fields first and the rows after, so the order on screen is set by the addRow calls.
// The database is kept as a reference and used again on saving, so it must outlive the dialog.
CreateDoctorDialog::CreateDoctorDialog(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName("CreateDoctorDialog");
    QPushButton* submit = nullptr;
    // The doubled ampersand in the button text shows as a single one; a lone one would mark a
    // keyboard shortcut.
    QFormLayout* form = build_frame(this, "Onboard New Hospital Doctor", 640,
                                    QString::fromUtf8("🩺 Doctor Onboarding & Department Assignment"), Tone::Accent,
                                    "Register Doctor && Generate Credentials", &submit);

    name_input_ = line_edit(this, "name_input", "e.g. Dr. Orin Kesh, MD");
    department_box_ = combo(this, "department_box",
                            {"Cardiology", "Neurology", "Orthopedics", "Pediatrics", "Emergency Medicine",
                             "General Surgery", "Internal Medicine", "Radiology", "Oncology",
                             "Obstetrics & Gynecology"},
                            true);
    specialty_input_ = line_edit(this, "specialty_input", "e.g. Interventional Cardiology");
    room_input_ = line_edit(this, "room_input", "e.g. OPD-305");
    fee_box_ = new QDoubleSpinBox(this);
    fee_box_->setObjectName("fee_box");
    // The range is set before the value because a QDoubleSpinBox starts with a maximum of 99.99:
    // setting 120.0 first would leave 99.99.
    fee_box_->setRange(0.0, 5000.0);
    fee_box_->setDecimals(2);
    fee_box_->setPrefix(QString::fromStdString(currency_symbol(db_) + " "));
    fee_box_->setValue(120.0);
    phone_input_ = line_edit(this, "phone_input", "+1 (000) 000-0000");
    qualifications_input_ = line_edit(this, "qualifications_input", "e.g. MBBS, MS, FACS, Halvermoor");
    username_input_ = line_edit(this, "username_input", "e.g. dr.kesh");
    password_input_ = password_edit(this);

    auto* credentials = new QLabel("System Login Credentials:", this);
    credentials->setObjectName("credentials_label");
    // Near-white on the dark sheet; on the light sheet it would vanish, so it takes the light text colour there.
    credentials->setStyleSheet(QString("font-weight: bold; color: %1; margin-top: 6px;")
                                   .arg(window_is_dark(parent ? parent : this) ? "#f8fafc" : "#0f172a"));

    form->addRow("Doctor Full Name *:", name_input_);
    form->addRow("Hospital Department *:", department_box_);
    form->addRow("Clinical Specialty:", specialty_input_);
    form->addRow("Consultation Room / Cabin:", room_input_);
    form->addRow("Consultation Fee:", fee_box_);
    form->addRow("Contact Phone:", phone_input_);
    form->addRow("Qualifications / Reg No:", qualifications_input_);
    // A row with one widget and no label spans both columns, which makes this a subheading for the
    // two login fields.
    form->addRow(credentials);
    form->addRow("Portal Username *:", username_input_);
    form->addRow("Temporary Password *:", password_input_);

    connect(submit, &QPushButton::clicked, this, &CreateDoctorDialog::save_doctor);
    name_typing_fields(this);
}

// Trims name, department and username before testing them, so a field of spaces counts as missing,
// while the password is tested by blank() and passed on untrimmed. accept() is reached only after
// the command succeeded.
void CreateDoctorDialog::save_doctor() {
    const QString name = name_input_->text().trimmed();
    const QString department = department_box_->currentText().trimmed();
    const QString username = username_input_->text().trimmed();
    const QString password = password_input_->text();
    if (name.isEmpty() || department.isEmpty() || username.isEmpty() || blank(password)) {
        Prompts::get().warning(this, "Required Fields", "Please complete Doctor Name, Department, Username, and Password.");
        return;
    }
    // Trims an optional field and falls back when nothing is left: a room of two spaces becomes
    // "OPD-01", and " OPD-305 " becomes "OPD-305".
    const auto or_default = [](const QString& text, const QString& fallback) {
        const QString t = text.trimmed();
        return (t.isEmpty() ? fallback : t).toStdString();
    };
    NewDoctor doctor;
    doctor.name = name.toStdString();
    doctor.department = department.toStdString();
    doctor.specialty = specialty_input_->text().toStdString();  // none: the command takes the department
    doctor.room = or_default(room_input_->text(), "OPD-01");
    doctor.fee = to_cents(fee_box_->value());
    doctor.phone = phone_input_->text().toStdString();
    doctor.qualifications = or_default(qualifications_input_->text(), "MD");
    doctor.username = username.toStdString();
    doctor.password = password.toStdString();

    if (!command_accepted(db_, this, "Failed", [&](CommandContext& c) { return create_doctor_with_credentials(c, doctor); }))
        return;
    // The three-argument arg() fills all the markers in one pass, so a name that itself contains
    // %2 is shown as typed.
    Prompts::get().information(this, "Doctor Onboarded",
                               QString("Successfully registered %1 in %2.\nLogin Username: %3").arg(name, department, username));
    accept();
}

CreateStaffDialog::CreateStaffDialog(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName("CreateStaffDialog");
    QPushButton* submit = nullptr;
    QFormLayout* form = build_frame(this, "Register Hospital Staff Member", 580,
                                    QString::fromUtf8("👥 Create Staff User Account"), Tone::Success, "Create Account", &submit);

    name_input_ = line_edit(this, "name_input", "e.g. John Doe, RN");
    QStringList roles;
    // The choices come from kStaffRoles and the box is not editable, so the role sent to the
    // command is one from that list.
    for (const char* role : kStaffRoles) roles << role;
    role_box_ = combo(this, "role_box", roles, false);
    department_box_ = combo(this, "department_box",
                            {"Emergency", "ICU Ward", "Central Pharmacy", "Billing & Cashier", "Outpatient OPD",
                             "General Administration"},
                            true);
    username_input_ = line_edit(this, "username_input", "e.g. nurse.john");
    password_input_ = password_edit(this);

    form->addRow("Full Name *:", name_input_);
    form->addRow("Access Role *:", role_box_);
    form->addRow("Department:", department_box_);
    form->addRow("Username *:", username_input_);
    form->addRow("Password *:", password_input_);

    connect(submit, &QPushButton::clicked, this, &CreateStaffDialog::save_staff);
    name_typing_fields(this);
}

// Works like save_doctor with fewer checks: the role comes from a fixed list and the department is
// optional, so an empty department goes to the command as it is.
void CreateStaffDialog::save_staff() {
    const QString name = name_input_->text().trimmed();
    const QString username = username_input_->text().trimmed();
    const QString password = password_input_->text();
    if (name.isEmpty() || username.isEmpty() || blank(password)) {
        Prompts::get().warning(this, "Required Fields", "Please complete Full Name, Username, and Password.");
        return;
    }
    const QString role = role_box_->currentText();
    // Filled by position: name, role, department, username, password. If the order of NewStaff's
    // members changes, this must follow, as swapped strings would still compile.
    const NewStaff staff{name.toStdString(), role.toStdString(), department_box_->currentText().toStdString(),
                         username.toStdString(), password.toStdString()};
    if (!command_accepted(db_, this, "Failed", [&](CommandContext& c) { return create_user(c, staff); })) return;
    Prompts::get().information(this, "Account Created",
                               QString("Successfully created %1 account for %2.\nUsername: %3").arg(role, name, username));
    accept();
}

}  // namespace medivane
