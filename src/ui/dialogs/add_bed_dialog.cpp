/*
 * Collects the details of a new bed and passes them to the add_bed command. The constructor builds
 * the form and wires the confirm button to save_bed(), which checks the two required fields, runs
 * the command and reports the outcome. A refusal by the command and a store error end in the same
 * error prompt and leave the dialog open, so the entries can be corrected and sent again. Only
 * success reaches accept().
 */
#include "ui/dialogs/add_bed_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "core/money.h"
#include "db/database.h"
#include "services/commands/wards.h"
#include "services/desk_session.h"
#include "ui/components/dialog_buttons.h"
#include "ui/components/guarded.h"
#include "ui/components/prompts.h"
#include "ui/components/typing_field_names.h"
#include "ui/styles.h"

namespace medivane {

// Suggestions only: the combo is editable, so a ward outside this list can be typed.
const QStringList AddBedDialog::kWards = {"ICU",           "Emergency",           "General Ward",     "Deluxe Private",
                                          "Pediatrics Ward", "Maternity & Neonatal", "Surgical Recovery"};
const QStringList AddBedDialog::kTypes = {"Intensive Care", "General",       "Private Room",
                                          "Semi-Private",   "Emergency Bed", "Pediatric Crib"};

AddBedDialog::AddBedDialog(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName("AddBedDialog");
    setWindowTitle("Add Hospital Inpatient Bed");
    setFixedWidth(560);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);

    auto* heading = new QLabel("🛏️ Configure & Add Inpatient Bed", this);
    heading->setStyleSheet("font-size: 16px; font-weight: bold;");
    set_tone(heading, Tone::Accent);
    layout->addWidget(heading);

    auto* form = new QFormLayout;
    form->setSpacing(10);
    ward_ = new QComboBox(this);
    ward_->setObjectName("wardInput");
    ward_->setEditable(true);
    // Typed text is used for this bed but is not added to the drop-down list.
    ward_->setInsertPolicy(QComboBox::NoInsert);
    ward_->addItems(kWards);
    number_ = new QLineEdit(this);
    number_->setObjectName("numberInput");
    number_->setPlaceholderText("e.g. ICU-104 or GW-205");
    type_ = new QComboBox(this);
    type_->setObjectName("typeInput");
    type_->setEditable(true);
    type_->setInsertPolicy(QComboBox::NoInsert);
    type_->addItems(kTypes);
    rate_ = new QDoubleSpinBox(this);
    rate_->setObjectName("rateInput");
    // The spin box keeps its value within this range, so save_bed() does not check the rate
    // itself.
    rate_->setRange(10.0, 10000.0);
    rate_->setDecimals(2);
    rate_->setPrefix(QString::fromStdString(currency_symbol(db_) + " "));
    rate_->setValue(200.0);
    oxygen_ = new QCheckBox("Equipped with Medical Oxygen (O₂) Supply", this);
    oxygen_->setObjectName("oxygenInput");
    oxygen_->setChecked(true);
    ventilator_ = new QCheckBox("Equipped with Critical Ventilator Unit", this);
    ventilator_->setObjectName("ventilatorInput");
    form->addRow("Ward / Unit *:", ward_);
    form->addRow("Bed Identifier *:", number_);
    form->addRow("Bed Type:", type_);
    form->addRow("Daily Tariff Rate:", rate_);
    form->addRow("Oxygen Support:", oxygen_);
    form->addRow("Ventilator Support:", ventilator_);
    layout->addLayout(form);

    connect(add_dialog_buttons(this, layout, "Add Bed to Ward"), &QPushButton::clicked, this,
            [this] { guarded(this, [this] { save_bed(); }); });
    // Must come after addLayout(): only then do the form's labels belong to this dialog, where the
    // search for each combo's buddy label finds them. The ward and type fields get their names
    // here.
    name_typing_fields(this);
}

void AddBedDialog::save_bed() {
    // Trimmed before the check, so a ward or number of spaces alone counts as missing.
    const QString ward = ward_->currentText().trimmed();
    const QString number = number_->text().trimmed();
    if (ward.isEmpty() || number.isEmpty()) {
        Prompts::get().warning(this, "Required Fields", "Please specify both Ward and Bed Identifier.");
        return;
    }
    // Holds the reason from either failure path. The prompt is shown after the try block, when ctx
    // has already been destroyed, so the command context does not stay alive while the message
    // waits for the user.
    std::optional<std::string> refused;
    try {
        CommandContext ctx = desk_context(db_);
        const auto r = add_bed(ctx, {.ward = ward.toStdString(),
                                     .number = number.toStdString(),
                                     .type = type_->currentText().toStdString(),
                                     .daily_rate = to_cents(rate_->value()),
                                     .oxygen = oxygen_->isChecked(),
                                     .ventilator = ventilator_->isChecked()});
        if (!r) refused = r.message();
    } catch (const StoreError& e) {
        refused = e.what();
    }
    if (refused) {
        Prompts::get().critical(this, "Error", QString::fromStdString(*refused));
        return;
    }
    Prompts::get().information(this, "Success", "Bed " + number + " successfully added to " + ward + ".");
    accept();
}

}  // namespace medivane
