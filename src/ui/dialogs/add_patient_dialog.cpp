#include "ui/dialogs/add_patient_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "db/database.h"
#include "services/desk_session.h"
#include "ui/components/prompts.h"

namespace medivane {

namespace {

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
    heading->setStyleSheet("font-size: 16px; font-weight: bold; color: #38bdf8; margin-bottom: 4px;");
    layout->addWidget(heading);

    name_ = text_field("FullNameInput", "e.g. Tamsin Orrel");
    age_ = new QSpinBox;
    age_->setObjectName("AgeInput");
    age_->setRange(0, 130);
    age_->setValue(35);
    gender_ = choice("GenderInput", {"Female", "Male", "Non-binary", "Other"});
    phone_ = text_field("PhoneInput", "+1 (000) 000-0000");
    email_ = text_field("EmailInput", "e.g. tamsin.orrel@mail.example");
    blood_group_ = choice("BloodGroupInput", {"O+", "O-", "A+", "A-", "B+", "B-", "AB+", "AB-"});
    allergies_ = text_field("AllergiesInput", "e.g. Penicillin, Latex (or None)");
    chronic_ = text_field("ChronicInput", "e.g. Hypertension, Type 2 Diabetes");
    emergency_ = text_field("EmergencyContactInput", "Name, Relationship, Phone");
    status_ = choice("AdmissionStatusInput", {"Outpatient", "Emergency", "Admitted"});

    // Each label is its input's buddy, so screen readers name the inputs.
    auto* form = new QFormLayout;
    form->setSpacing(10);
    form->addRow("Full Name *:", name_);
    form->addRow("Age *:", age_);
    form->addRow("Gender *:", gender_);
    form->addRow("Phone Number *:", phone_);
    form->addRow("Email Address:", email_);
    form->addRow("Blood Group:", blood_group_);
    form->addRow("Known Allergies:", allergies_);
    form->addRow("Chronic Conditions:", chronic_);
    form->addRow("Emergency Contact:", emergency_);
    form->addRow("Admission Status:", status_);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("CancelButton");
    cancel->setProperty("class", "secondary-button");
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
    const std::string allergies = trimmed(allergies_), chronic = trimmed(chronic_);
    NewPatient p;
    p.name = trimmed(name_);
    p.age = age_->value();
    p.gender = gender_->currentText().toStdString();
    p.phone = trimmed(phone_);
    p.email = trimmed(email_);
    p.blood_group = blood_group_->currentText().toStdString();
    p.allergies = allergies.empty() ? "None known" : allergies;
    p.chronic_conditions = chronic.empty() ? "None" : chronic;
    p.emergency_contact = trimmed(emergency_);
    p.status = status_->currentText().toStdString();
    p.vitals = {"120/80", 72, 99, "98.6\u00b0F", 16};
    p.notes = "Patient registered at outpatient clinic.";
    return p;
}

void AddPatientDialog::save_patient() {
    if (trimmed(name_).empty() || trimmed(phone_).empty()) {
        Prompts::get().warning(this, "Required Fields", "Please enter both Patient Name and Phone Number.");
        return;
    }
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
