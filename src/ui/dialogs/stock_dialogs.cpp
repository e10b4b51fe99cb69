/*
 * Lets the pharmacy dispense medication to a patient, receive deliveries and write off units of a
 * lot. Each constructor builds its window from frame(), fills the form and adds the button row
 * with buttons(). Confirming runs the dialog's save method, which gathers the fields and runs one
 * command as the desk account. A thrown StoreError shows a critical box and a refused command a
 * warning, both leaving the dialog open; success shows a message and accepts.
 */
#include "ui/dialogs/stock_dialogs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "core/clock.h"
#include "core/text.h"
#include "db/database.h"
#include "services/commands/pharmacy.h"
#include "services/desk_session.h"
#include "ui/components/allergy_check.h"
#include "ui/components/guarded.h"
#include "ui/components/picker.h"
#include "ui/components/prompts.h"
#include "ui/components/record_pickers.h"
#include "ui/components/qt_text.h"
#include "ui/styles.h"

namespace medivane {

namespace {

constexpr const char* kNoMedications = "No medications are in the inventory yet. Import them with Bulk CSV Upload first.";
constexpr const char* kNoPatients = "No patients are registered yet. Register the patient in the Patient Registry first.";

// Title, width, heading and form of both dialogs; the caller fills the form and
// then adds the buttons.
QFormLayout* frame(QDialog* dialog, const QString& title, int width, const QString& heading, Tone tone) {
    dialog->setWindowTitle(title);
    dialog->setFixedWidth(width);
    auto* layout = new QVBoxLayout(dialog);
    layout->setSpacing(14);
    auto* label = new QLabel(heading);
    label->setStyleSheet("font-size: 16px; font-weight: bold;");
    set_tone(label, tone);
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
    // Push buttons in a dialog are auto-default and would take Enter while focused; with this off,
    // Enter on Cancel still goes to the confirm button.
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* confirm = new QPushButton(confirm_text);
    confirm->setObjectName("ConfirmButton");
    confirm->setProperty("class", confirm_class);
    confirm->setCursor(Qt::PointingHandCursor);
    confirm->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirm);
    // The cast relies on the dialog's layout being the QVBoxLayout made by frame(), so frame() has
    // to run first.
    static_cast<QVBoxLayout*>(dialog->layout())->addLayout(row);
    return confirm;
}

// Range first, then value: a QSpinBox starts with a maximum of 99, so a start of 100, as the
// restock dialog uses, would otherwise be cut to 99.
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
    QFormLayout* form = frame(this, "Dispense Medication to Patient", 580, "Pharmacy Dispensing Order", Tone::Accent);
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
    // save_dispense() catches StoreError alone; any other exception passes on to guarded.
    connect(confirm_, &QPushButton::clicked, this, [this] { guarded(this, [this] { save_dispense(); }); });
    // Both records are the user's explicit choice: nothing is dispensed to a patient nobody picked.
    enable_when_chosen(confirm_, {{medication_, "medication", kNoMedications}, {patient_, "patient", kNoPatients}});
}

// Repeats the choice checks that already control the button, because this method is public and can
// be called without a click. The allergy question comes before the command, so its answer travels
// with the request.
void DispenseDialog::save_dispense() {
    if (!require_choice(this, medication_, "medication", kNoMedications)) return;
    if (!require_choice(this, patient_, "patient", kNoPatients)) return;
    const QString med_id = medication_->selected_id(), patient_id = patient_->selected_id();
    // Filled inside the try and read after it. Each path that leaves it empty also leaves the
    // method, so the later dereference has a value.
    std::optional<Outcome<std::string>> result;
    try {
        const auto allergy_override = ask_allergy_override(this, db_, patient_id, med_id);
        // An empty answer ends the save quietly: nothing is dispensed and the dialog stays open
        // with its choices.
        if (!allergy_override) return;
        CommandContext ctx = desk_context(db_);
        result.emplace(dispense(ctx, {med_id.toStdString(), quantity_->value(), patient_id.toStdString(),
                                      *allergy_override}));
    } catch (const StoreError& e) {
        Prompts::get().critical(this, "Dispense Failed", qs(e.what()));
        return;
    }
    if (!result->ok()) {
        Prompts::get().warning(this, "Dispense Failed", qs(result->message()));
        return;
    }
    Prompts::get().information(this, "Success", qs(result->value()));
    accept();
}

RestockDialog::RestockDialog(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName("RestockDialog");
    QFormLayout* form = frame(this, "Restock Inventory", 540, "Add Pharmacy Stock", Tone::Success);
    medication_ = new Picker(medication_source(db_, [](const Row& m) {
        return qs(m.text("name") + " (" + m.text("code") + ") - Current: " + std::to_string(m.integer("stock")));
    }));
    medication_->setObjectName("MedicationPicker");
    // A new number is typed; one the medication holds is picked with its expiry beside it.
    lot_ = new QComboBox;
    lot_->setObjectName("LotInput");
    lot_->setEditable(true);
    lot_->setInsertPolicy(QComboBox::NoInsert);
    lot_->lineEdit()->setObjectName("LotNumberInput");
    expiry_ = new QDateEdit;
    expiry_->setObjectName("ExpiryInput");
    expiry_->setDisplayFormat("yyyy-MM-dd");
    expiry_->setCalendarPopup(true);
    // Expired stock is never received: the earliest expiry is today.
    const QDate today = QDate::fromString(qs(clock::date_text()), "yyyy-MM-dd");
    expiry_->setMinimumDate(today);
    // Starts a year ahead; addYears() turns 29 February into 28 February when the target year has
    // no such day.
    expiry_->setDate(today.addYears(1));
    // Any whole delivery: a single box as much as a pallet.
    units_ = spin("UnitsInput", 1, static_cast<int>(kMaxUnits), 100);
    unit_cost_ = new QLineEdit;
    unit_cost_->setObjectName("UnitCostInput");
    unit_cost_->setPlaceholderText("optional, e.g. 1.25");
    supplier_ = new QLineEdit;
    supplier_->setObjectName("SupplierInput");
    supplier_->setPlaceholderText("optional");
    form->addRow("Medication *:", medication_);
    form->addRow("Lot Number *:", lot_);
    form->addRow("Expiry Date *:", expiry_);
    form->addRow("Units to Add *:", units_);
    form->addRow("Unit Cost:", unit_cost_);
    form->addRow("Supplier:", supplier_);
    connect(medication_, &Picker::selection_changed, this, [this] { guarded(this, [this] { load_lots(); }); });
    // activated fires for a user's pick and not for changes made in code, so refilling the list in
    // load_lots() leaves the expiry alone. Picking "A123 (exp 2027-03-31)" puts "A123" in the
    // field and 2027-03-31 in the date; a lot without an expiry keeps the date shown.
    connect(lot_, &QComboBox::activated, this, [this](int index) {
        const QString expiry = lot_->itemData(index, Qt::UserRole + 1).toString();
        lot_->setEditText(lot_->itemData(index).toString());
        if (!expiry.isEmpty()) expiry_->setDate(QDate::fromString(expiry, "yyyy-MM-dd"));
    });
    confirm_ = buttons(this, "Update Stock", "success-button");
    connect(confirm_, &QPushButton::clicked, this, [this] { guarded(this, [this] { save_restock(); }); });
    enable_when_chosen(confirm_, {{medication_, "medication", kNoMedications}});
}

// Rebuilds the lot list for the chosen medication, or leaves it empty when none is chosen. Each
// entry carries two hidden values: the bare lot number as its item data, and the expiry one role
// higher for the activated handler.
void RestockDialog::load_lots() {
    // Clearing the box also clears its text, and the first item added becomes the current one. The
    // typed text is put back at the end so that a lot nobody chose does not appear as the entry.
    const QString typed = lot_->currentText();
    lot_->clear();
    const QString med_id = medication_->selected_id();
    if (!med_id.isEmpty())
        for (const Row& lot : db_.get_medication_lots(med_id.toStdString())) {
            if (lot.text("lot_number").empty()) continue;
            lot_->addItem(qs(lot_picker_text(lot)), qs(lot.text("lot_number")));
            lot_->setItemData(lot_->count() - 1, qs(lot.text("expiry_date")), Qt::UserRole + 1);
        }
    lot_->setEditText(typed);
}

// Turns the form into a Restock and runs the command. The unit cost is checked before the desk
// context is made, so a bad amount stops here with nothing sent.
void RestockDialog::save_restock() {
    if (!require_choice(this, medication_, "medication", kNoMedications)) return;
    Restock r;
    r.med_id = medication_->selected_id().toStdString();
    // A picked entry shows its expiry; the lot number is what it carries.
    const int picked = lot_->findText(lot_->currentText());
    // After a normal pick the field holds "A123", which matches no entry's display text, so it is
    // used as it stands. If the field holds the full "A123 (exp 2027-03-31)", findText() finds the
    // entry and its item data gives "A123".
    r.lot_number = (picked >= 0 ? lot_->itemData(picked).toString() : lot_->currentText()).toStdString();
    r.expiry_date = expiry_->date().toString("yyyy-MM-dd").toStdString();
    r.qty = units_->value();
    r.supplier = supplier_->text().toStdString();
    const std::string cost = trim(unit_cost_->text().toStdString());
    if (!cost.empty()) {
        const auto amount = parse_real(cost);
        // The empty check must come first, as the comparisons dereference amount. Zero and
        // kMaxUnitPrice itself are accepted.
        if (!amount || *amount < 0 || *amount > kMaxUnitPrice) {
            Prompts::get().warning(this, "Restock Failed", "Unit cost must be an amount such as 1.25, or left empty.");
            return;
        }
        r.unit_cost = to_cents(*amount);
    }
    std::optional<Outcome<Restocked>> result;
    try {
        CommandContext ctx = desk_context(db_);
        result.emplace(restock(ctx, r));
    } catch (const StoreError& e) {
        Prompts::get().critical(this, "Restock Failed", qs(e.what()));
        return;
    }
    if (!result->ok()) {
        Prompts::get().warning(this, "Restock Failed", qs(result->message()));
        return;
    }
    Prompts::get().information(this, "Restocked",
                               qs("Added " + std::to_string(r.qty) + " units to " + result->value().med_name + "."));
    accept();
}

// Keeps just the id of the lot row for saving; the other columns are read here for the label, the
// limit and the first reason.
WriteOffDialog::WriteOffDialog(Database& db, const Row& lot, const std::string& med_name, QWidget* parent)
    : QDialog(parent), db_(db), lot_id_(lot.integer("id")) {
    setObjectName("WriteOffDialog");
    QFormLayout* form = frame(this, "Write Off Stock", 480, qs("Write off " + med_name), Tone::Danger);
    auto* lot_label = new QLabel(qs(lot_picker_text(lot)));
    lot_label->setTextFormat(Qt::PlainText);
    lot_label->setObjectName("LotLabel");
    // The limit is applied in 64 bits before the cast, so a large quantity cannot overflow an int.
    const int held = static_cast<int>(std::min<std::int64_t>(lot.integer("quantity"), kMaxUnits));
    // The box starts at the whole lot: 40 units give a range of 1 to 40, set to 40. A lot of 0
    // gives 1 to 1, so the upper end never falls below the lower.
    quantity_ = spin("QuantityInput", 1, std::max(held, 1), std::max(held, 1));
    reason_ = new QComboBox;
    reason_->setObjectName("ReasonInput");
    for (const char* reason : kWriteOffReasons) reason_->addItem(reason);
    // An expired lot can leave no other way: the reason says so from the start.
    if (lot_expired(lot.text("expiry_date"), clock::date_text())) reason_->setCurrentText("Expired");
    else reason_->setCurrentText("Damaged");
    form->addRow("Lot:", lot_label);
    form->addRow("Quantity *:", quantity_);
    form->addRow("Reason *:", reason_);
    confirm_ = buttons(this, "Write Off", "primary-button");
    connect(confirm_, &QPushButton::clicked, this, [this] { guarded(this, [this] { save_write_off(); }); });
}

// Needs no choice check: the lot is fixed by the constructor, the spin box cannot go below 1 and
// the reason comes from a list that cannot be edited.
void WriteOffDialog::save_write_off() {
    std::optional<Outcome<std::string>> result;
    try {
        CommandContext ctx = desk_context(db_);
        result.emplace(write_off(ctx, {lot_id_, quantity_->value(), reason_->currentText().toStdString()}));
    } catch (const StoreError& e) {
        Prompts::get().critical(this, "Write Off Failed", qs(e.what()));
        return;
    }
    if (!result->ok()) {
        Prompts::get().warning(this, "Write Off Failed", qs(result->message()));
        return;
    }
    Prompts::get().information(this, "Written Off", qs(result->value()));
    accept();
}

// Replaces each part that is empty, so a lot with neither reads "(no number) (exp unknown)". This
// is display text; the restock list keeps the bare number beside it.
std::string lot_picker_text(const Row& lot) {
    const std::string expiry = lot.text("expiry_date");
    return (lot.text("lot_number").empty() ? std::string("(no number)") : lot.text("lot_number")) + " (exp " +
           (expiry.empty() ? std::string("unknown") : expiry) + ")";
}

}  // namespace medivane
