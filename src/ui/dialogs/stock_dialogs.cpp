#include "ui/dialogs/stock_dialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "db/database.h"
#include "ui/components/allergy_check.h"
#include "ui/components/guarded.h"
#include "ui/components/picker.h"
#include "ui/components/prompts.h"
#include "ui/components/record_pickers.h"

namespace medivane {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

constexpr const char* kNoMedications = "No medications are in the inventory yet. Import them with Bulk CSV Upload first.";
constexpr const char* kNoPatients = "No patients are registered yet. Register the patient in the Patient Registry first.";

// Title, width, heading and form of both dialogs; the caller fills the form and
// then adds the buttons.
QFormLayout* frame(QDialog* dialog, const QString& title, int width, const QString& heading, const char* colour) {
    dialog->setWindowTitle(title);
    dialog->setFixedWidth(width);
    auto* layout = new QVBoxLayout(dialog);
    layout->setSpacing(14);
    auto* label = new QLabel(heading);
    label->setStyleSheet(QString("font-size: 16px; font-weight: bold; color: %1;").arg(colour));
    layout->addWidget(label);
    auto* form = new QFormLayout;
    form->setSpacing(10);
    layout->addLayout(form);
    return form;
}

// Cancel and the confirm button, right-aligned; Enter presses confirm.
QPushButton* buttons(QDialog* dialog, const QString& confirm_text, const char* confirm_class) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("CancelButton");
    cancel->setProperty("class", "secondary-button");
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* confirm = new QPushButton(confirm_text);
    confirm->setObjectName("ConfirmButton");
    confirm->setProperty("class", confirm_class);
    confirm->setCursor(Qt::PointingHandCursor);
    confirm->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirm);
    static_cast<QVBoxLayout*>(dialog->layout())->addLayout(row);
    return confirm;
}

QSpinBox* spin(const char* name, int min, int max, int value) {
    auto* box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(min, max);
    box->setValue(value);
    return box;
}

}  // namespace

DispenseDialog::DispenseDialog(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName("DispenseDialog");
    QFormLayout* form = frame(this, "Dispense Medication to Patient", 580, "Pharmacy Dispensing Order", "#38bdf8");
    medication_ = new Picker(medication_source(db_, [](const Row& m) {
        return qs(m.text("name") + " (" + m.text("code") + ") - " + std::to_string(m.integer("stock")) + " " +
                  m.text("unit") + " left");
    }));
    medication_->setObjectName("MedicationPicker");
    quantity_ = spin("QuantityInput", 1, 1000, 10);
    patient_ = new Picker(patient_source(db_));
    patient_->setObjectName("PatientPicker");
    form->addRow("Medication *:", medication_);
    form->addRow("Quantity to Dispense *:", quantity_);
    form->addRow("Recipient Patient *:", patient_);
    confirm_ = buttons(this, "Confirm Dispense", "primary-button");
    connect(confirm_, &QPushButton::clicked, this, [this] { guarded(this, [this] { save_dispense(); }); });
    confirm_->setEnabled(!medication_->is_empty() && !patient_->is_empty());
    confirm_->setToolTip(medication_->is_empty() ? "No medications are in the inventory yet."
                         : patient_->is_empty()  ? "No patients are registered yet."
                                                 : QString());
}

void DispenseDialog::save_dispense() {
    if (!require_choice(this, medication_, "medication", kNoMedications)) return;
    if (!require_choice(this, patient_, "patient", kNoPatients)) return;
    const QString med_id = medication_->selected_id(), patient_id = patient_->selected_id();
    OpResult result;
    try {
        const OptRow patient = db_.get_patient_by_id(patient_id.toStdString());
        if (!patient) {
            Prompts::get().warning(this, "Missing Data", "The chosen patient is no longer on record.");
            return;
        }
        if (!confirm_allergy(this, db_, patient_id, med_id)) return;
        result = db_.dispense_medication(med_id.toStdString(), quantity_->value(), patient->text("name"));
    } catch (const StoreError& e) {
        Prompts::get().critical(this, "Dispense Failed", qs(e.what()));
        return;
    }
    if (!result.ok) {
        Prompts::get().warning(this, "Dispense Failed", qs(result.text));
        return;
    }
    Prompts::get().information(this, "Success", qs(result.text));
    accept();
}

RestockDialog::RestockDialog(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName("RestockDialog");
    QFormLayout* form = frame(this, "Restock Inventory", 540, "Add Pharmacy Stock", "#10b981");
    medication_ = new Picker(medication_source(db_, [](const Row& m) {
        return qs(m.text("name") + " (" + m.text("code") + ") - Current: " + std::to_string(m.integer("stock")));
    }));
    medication_->setObjectName("MedicationPicker");
    units_ = spin("UnitsInput", 10, 5000, 100);
    form->addRow("Medication *:", medication_);
    form->addRow("Units to Add *:", units_);
    confirm_ = buttons(this, "Update Stock", "success-button");
    connect(confirm_, &QPushButton::clicked, this, [this] { guarded(this, [this] { save_restock(); }); });
    confirm_->setEnabled(!medication_->is_empty());
    if (medication_->is_empty()) confirm_->setToolTip("No medications are in the inventory yet.");
}

void RestockDialog::save_restock() {
    if (!require_choice(this, medication_, "medication", kNoMedications)) return;
    const std::string med_id = medication_->selected_id().toStdString();
    const int units = units_->value();
    std::string name;
    try {
        const OptRow med = db_.get_medication_by_id(med_id);
        if (!med) {
            Prompts::get().warning(this, "Missing Data", "The chosen medication is no longer in the inventory.");
            return;
        }
        name = med->text("name");
        db_.restock_medication(med_id, units);
    } catch (const StoreError& e) {
        Prompts::get().critical(this, "Restock Failed", qs(e.what()));
        return;
    }
    Prompts::get().information(this, "Restocked", qs("Added " + std::to_string(units) + " units to " + name + "."));
    accept();
}

}  // namespace medivane
