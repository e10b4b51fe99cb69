/*
 * Takes in a new patient's details and registers them through the register_patient command. The
 * constructor builds the inputs and their rules, patient_record() turns the current entries into a
 * NewPatient, and save_patient() checks, registers and closes. The ID that the command returns is
 * stored in new_id_ before accept(), so a caller can read it as soon as the dialog is accepted. A
 * failure shows a prompt and returns with the inputs untouched.
 */
#include "ui/dialogs/add_patient_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "db/database.h"
#include "services/desk_session.h"
#include "ui/components/prompts.h"
#include "ui/styles.h"

namespace medivane {

namespace {

// Created without a parent: the field gets one when its form layout is added to the dialog's
// layout, and the dialog then deletes it. The same holds for choice().
QLineEdit* text_field(const char* object_name, const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setObjectName(object_name);
    field->setPlaceholderText(placeholder);
    return field;
}

QComboBox* choice(const char* object_name, const QStringList& items) {
    auto* box = new QComboBox;
    box->setObjectName(object_name);
    box->addItems(items);
    return box;
}

// Text of spaces alone comes out empty, so it fails the required check in save_patient().
std::string trimmed(const QLineEdit* field) { return field->text().trimmed().toStdString(); }

}  // namespace

AddPatientDialog::AddPatientDialog(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName("AddPatientDialog");
    setWindowTitle("Register New Hospital Patient");
    setModal(true);
    setFixedWidth(620);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);

    auto* heading = new QLabel("Patient Intake & Registration");
    heading->setStyleSheet("font-size: 16px; font-weight: bold; margin-bottom: 4px;");
    set_tone(heading, Tone::Accent);
    layout->addWidget(heading);

    name_ = text_field("FullNameInput", "e.g. Tamsin Orrel");
    // Digits only; the registration command says which ages are possible.
    age_ = text_field("AgeInput", "Not recorded");
    age_->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d{0,3}"), age_));
    gender_ = choice("GenderInput", {"Female", "Male", "Non-binary", "Other"});
    gender_->setPlaceholderText("Not recorded");
    // Adding items selects the first one, so the selection is removed here. Without this, an
    // untouched field would be stored as "Female", and the placeholder would not show.
    gender_->setCurrentIndex(-1);
    phone_ = text_field("PhoneInput", "+1 (000) 000-0000");
    email_ = text_field("EmailInput", "e.g. tamsin.orrel@mail.example");
    // "Unknown" comes first and is therefore what an untouched field stores.
    blood_group_ = choice("BloodGroupInput", {"Unknown", "O+", "O-", "A+", "A-", "B+", "B-", "AB+", "AB-"});
    allergies_ = text_field("AllergiesInput", "e.g. Penicillin, Latex (empty: not recorded)");
    // Saying "none" is a clinical statement of its own, so it is a separate tick.
    no_known_allergies_ = new QCheckBox("No known allergies");
    no_known_allergies_->setObjectName("NoKnownAllergiesInput");
    // Keeps the tick and the text from contradicting each other. Ticking discards what was typed,
    // and unticking enables the field again but does not bring the text back.
    connect(no_known_allergies_, &QCheckBox::toggled, this, [this](bool none) {
        if (none) allergies_->clear();
        allergies_->setEnabled(!none);
    });
    chronic_ = text_field("ChronicInput", "e.g. Hypertension, Type 2 Diabetes");
    emergency_ = text_field("EmergencyContactInput", "Name, Relationship, Phone");
    // Admission happens by giving a bed, in the wards.
    status_ = choice("AdmissionStatusInput", {"Outpatient", "Emergency"});

    // Each label is its input's buddy, so screen readers name the inputs.
    auto* form = new QFormLayout;
    form->setSpacing(10);
    form->addRow("Full Name *:", name_);
    form->addRow("Age:", age_);
    form->addRow("Gender:", gender_);
    form->addRow("Phone Number *:", phone_);
    form->addRow("Email Address:", email_);
    form->addRow("Blood Group:", blood_group_);
    form->addRow("Known Allergies:", allergies_);
    form->addRow("", no_known_allergies_);
    form->addRow("Chronic Conditions:", chronic_);
    form->addRow("Emergency Contact:", emergency_);
    form->addRow("Registration Status:", status_);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("CancelButton");
    cancel->setProperty("class", "secondary-button");
    // Push buttons in a dialog are auto-default, so Cancel would become the default button while
    // it has the focus.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* save = new QPushButton("Save Patient Record");
    save->setObjectName("SavePatientButton");
    save->setProperty("class", "primary-button");
    save->setDefault(true);  // Enter in any field saves, once
    connect(save, &QPushButton::clicked, this, &AddPatientDialog::save_patient);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
}

NewPatient AddPatientDialog::patient_record() const {
    NewPatient p;
    p.name = trimmed(name_);
    // An empty field leaves age unset, which differs from an age of 0, as for a newborn. Typed
    // text holds at most three digits, so the conversion cannot overflow.
    if (!age_->text().isEmpty()) p.age = age_->text().toLongLong();
    if (gender_->currentIndex() >= 0) p.gender = gender_->currentText().toStdString();
    p.phone = trimmed(phone_);
    p.email = trimmed(email_);
    p.blood_group = blood_group_->currentText().toStdString();
    // Three cases stay distinct: the tick stores kNoKnownAllergies, typed text is stored trimmed,
    // and neither gives an empty string, meaning not recorded.
    p.allergies = no_known_allergies_->isChecked() ? kNoKnownAllergies : trimmed(allergies_);
    p.chronic_conditions = trimmed(chronic_);
    p.emergency_contact = trimmed(emergency_);
    p.status = status_->currentText().toStdString();
    // Compares with the text of the choice itself, so renaming "Emergency" in the status list must
    // be matched here, or such patients get the outpatient note.
    p.notes = p.status == "Emergency" ? "Patient registered at emergency department."
                                      : "Patient registered at outpatient clinic.";
    return p;
}

void AddPatientDialog::save_patient() {
    if (trimmed(name_).empty() || trimmed(phone_).empty()) {
        Prompts::get().warning(this, "Required Fields", "Please enter both Patient Name and Phone Number.");
        return;
    }
    // The command can fail in two ways, by returning a refusal or by throwing. Both must return
    // before accept(), since acceptance tells the caller that the patient is stored.
    try {
        CommandContext ctx = desk_context(db_);
        const auto r = register_patient(ctx, patient_record());
        if (!r) {
            Prompts::get().critical(this, "Registration Failed", QString::fromStdString(r.message()));
            return;
        }
        new_id_ = QString::fromStdString(r.value());
    } catch (const std::exception& e) {
        Prompts::get().critical(this, "Registration Failed", QString::fromUtf8(e.what()));
        return;
    }
    accept();
}

}  // namespace medivane
