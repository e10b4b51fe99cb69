/*
 * Shows issued prescriptions on the left and composes a new one on the right. The history runs
 * from the pager through populate_table to on_rx_selected, with shown_id_ remembering which
 * prescription the detail panel holds. Items of the new prescription collect in pending_, in
 * memory only, until sign passes them to the prescribe command. Each pending item remembers the
 * patient its allergy question was answered for, so a change of patient leads to a new question
 * when signing. update_actions has to run after any change to the pickers or the item selection,
 * because it decides which buttons are enabled.
 */
#include "ui/components/cards.h"
#include "ui/views/ehr_view.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "db/database.h"
#include "services/commands/prescriptions.h"
#include "services/desk_session.h"
#include "ui/components/buttons.h"
#include "ui/components/allergy_check.h"
#include "ui/components/guarded.h"
#include "ui/components/pagination.h"
#include "ui/components/picker.h"
#include "ui/components/prompts.h"
#include "ui/components/record_pickers.h"
#include "ui/components/table_helpers.h"
#include "ui/components/qt_text.h"

namespace medivane {

namespace {

QLabel* panel_title(const QString& text) {
    auto* label = new QLabel(text);
    label->setProperty("class", "panel-title");
    return label;
}

// Enter in a field of the form must not press one of these.
QPushButton* button(const QString& text, const char* style_class, const char* object_name) {
    QPushButton* b = styled_button(nullptr, text, style_class, object_name);
    b->setAutoDefault(false);
    return b;
}

// A value of an item as text; items are written by this view, but a file may
// hold anything.
std::string item_text(const Json& item, const char* key, const char* fallback) {
    // The fallback covers an absent or null value, but not an empty string, which is returned as
    // it is. Values of other types go through json_text, since asking the JSON library for a
    // string from a number would throw.
    auto it = item.find(key);
    if (it == item.end() || it->is_null()) return fallback;
    return it->is_string() ? it->get<std::string>() : json_text(*it);
}

}  // namespace

EHRView::EHRView(Database& db, QWidget* parent) : QWidget(parent), db_(db) {
    setObjectName("EHRView");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 24);
    outer->setSpacing(16);
    auto* splitter = new QSplitter(Qt::Horizontal);
    outer->addWidget(splitter);
    splitter->addWidget(build_history());
    splitter->addWidget(build_form());
    splitter->setSizes({550, 400});

    loaded(this, [this] { refresh_data(); });
}

// Left: the issued prescriptions and the one selected.
QFrame* EHRView::build_history() {
    QFrame* left = content_card();
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(16, 16, 16, 16);
    left_layout->setSpacing(12);
    left_layout->addWidget(panel_title("Prescriptions & Clinical Encounter History"));
    table_ = new QTableWidget;
    table_->setObjectName("RxTable");
    table_->setAccessibleName("Prescriptions");
    setup_table(table_, {{"Rx ID", ColumnMode::Identifier},
                         {"Date", ColumnMode::Share},
                         {"Patient", ColumnMode::Name},
                         {"Attending Doctor", ColumnMode::Stretch},
                         {"Diagnosis", ColumnMode::Stretch}});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { loaded(this, [this] { on_rx_selected(); }); });
    left_layout->addWidget(table_);
    pager_ = new PaginationWidget(10);
    pager_->setObjectName("RxPager");
    connect(pager_, &PaginationWidget::page_changed, this, [this] { loaded(this, [this] { populate_table(); }); });
    left_layout->addWidget(pager_);
    detail_ = new QTextEdit;
    detail_->setObjectName("RxDetail");
    detail_->setAccessibleName("Prescription details");
    detail_->setReadOnly(true);
    detail_->setAcceptRichText(false);
    detail_->setMaximumHeight(140);
    detail_->setPlaceholderText("Select a prescription to view detailed dosage regimen...");
    left_layout->addWidget(detail_);
    return left;
}

// Right: the new prescription.
QFrame* EHRView::build_form() {
    QFrame* right = content_card();
    right->setMinimumWidth(380);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(16, 16, 16, 16);
    right_layout->setSpacing(12);
    right_layout->addWidget(panel_title("Write Clinical Prescription"));

    auto* form = new QFormLayout;
    form->setSpacing(8);
    // The pickers are filled by the first refresh, whose failure the view shows.
    patient_ = new Picker(patient_source(db_), nullptr, Picker::FirstLoad::kWithItsView);
    patient_->setObjectName("PatientPicker");
    doctor_ = new Picker(doctor_source(db_, doctor_item_text), nullptr, Picker::FirstLoad::kWithItsView);
    doctor_->setObjectName("DoctorPicker");
    diagnosis_ = new QLineEdit;
    diagnosis_->setObjectName("DiagnosisInput");
    diagnosis_->setPlaceholderText("e.g. Acute Bronchitis / Hypertension Stage 1");
    instructions_ = new QLineEdit;
    instructions_->setObjectName("InstructionsInput");
    instructions_->setPlaceholderText("e.g. Take with water after meals. Review in 7 days.");
    // A narrow form elides the examples; the whole example shows on hovering.
    for (QLineEdit* field : {diagnosis_, instructions_}) field->setToolTip(field->placeholderText());
    form->addRow("Patient *:", patient_);
    form->addRow("Doctor *:", doctor_);
    form->addRow("Diagnosis *:", diagnosis_);
    form->addRow("Instructions:", instructions_);
    right_layout->addLayout(form);

    // Has to come after patient_ and doctor_ are created, because build_regimen connects the
    // selection signals of all three pickers to update_actions.
    build_regimen(right_layout);
    return right;
}

// The medication items of the new prescription, and the button that issues it.
void EHRView::build_regimen(QVBoxLayout* right_layout) {
    auto* items_label = new QLabel("Medication Regimen Items:");
    items_label->setStyleSheet("font-weight: bold; font-size: 12px; margin-top: 6px;");
    right_layout->addWidget(items_label);

    auto* entry = new QHBoxLayout;
    medication_ = new Picker(medication_source(db_, medication_item_text), nullptr, Picker::FirstLoad::kWithItsView);
    medication_->setObjectName("MedicationPicker");
    medication_->setAccessibleName("Medication");
    dosage_ = new QLineEdit;
    dosage_->setObjectName("DosageInput");
    dosage_->setAccessibleName("Dosage");
    dosage_->setPlaceholderText("Dosage (e.g. 500mg)");
    freq_ = new QLineEdit;
    freq_->setObjectName("FreqInput");
    freq_->setAccessibleName("Frequency");
    freq_->setPlaceholderText("Freq (e.g. BID)");
    // The course is the prescriber's to state; nothing is assumed.
    days_ = new QLineEdit;
    days_->setObjectName("DurationInput");
    days_->setAccessibleName("Duration in days");
    days_->setPlaceholderText("Days");
    // The validator limits typing but does not guarantee a value: the field can still be empty
    // when the button is clicked, so add_item parses it again. It also affects Enter, as a line
    // edit emits returnPressed only when its validator accepts the text; Enter in an empty Days
    // field therefore adds nothing.
    days_->setValidator(new QIntValidator(1, static_cast<int>(kMaxDurationDays), days_));
    add_button_ = button("+ Add", "secondary-button", "AddItemButton");
    connect(add_button_, &QPushButton::clicked, this, &EHRView::add_med_item);
    // Enter in the dosage, frequency or duration field adds the item, as the button does.
    for (QLineEdit* field : {dosage_, freq_, days_})
        connect(field, &QLineEdit::returnPressed, add_button_, &QPushButton::click);
    // The medication takes a line of its own, so its long names show; dosage
    // and frequency share the next, the duration and the button the one
    // after, so no field is narrower than its hint.
    right_layout->addWidget(medication_);
    entry->addWidget(dosage_, 1);
    entry->addWidget(freq_, 1);
    right_layout->addLayout(entry);
    auto* course = new QHBoxLayout;
    course->addWidget(days_, 1);
    course->addWidget(add_button_);
    right_layout->addLayout(course);

    items_table_ = new QTableWidget;
    items_table_->setObjectName("ItemsTable");
    items_table_->setAccessibleName("Medication regimen items");
    setup_table(items_table_, {{"Drug Name", ColumnMode::Stretch},
                               {"Dosage", ColumnMode::Stretch},
                               {"Frequency", ColumnMode::Stretch},
                               {"Duration", ColumnMode::Stretch}});
    items_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    items_table_->setSelectionMode(QAbstractItemView::SingleSelection);
    items_table_->setMaximumHeight(140);
    connect(items_table_, &QTableWidget::itemSelectionChanged, this, &EHRView::update_actions);
    right_layout->addWidget(items_table_);

    auto* item_actions = new QHBoxLayout;
    item_actions->addStretch();
    remove_button_ = button("Remove", "secondary-button", "RemoveItemButton");
    remove_button_->setToolTip("Remove the selected item from the regimen");
    connect(remove_button_, &QPushButton::clicked, this, &EHRView::remove_med_item);
    item_actions->addWidget(remove_button_);
    right_layout->addLayout(item_actions);

    sign_button_ = button("✍️ Sign && Issue Prescription", "primary-button", "SignButton");
    connect(sign_button_, &QPushButton::clicked, this, &EHRView::save_prescription);
    for (Picker* picker : {patient_, doctor_, medication_})
        connect(picker, &Picker::selection_changed, this, &EHRView::update_actions);
    right_layout->addWidget(sign_button_);
    right_layout->addStretch();
}

void EHRView::reset_session() {
    pending_.clear();
    refresh_items_table();
    for (QLineEdit* field : {diagnosis_, instructions_, dosage_, freq_, days_}) field->clear();
    for (Picker* picker : {patient_, doctor_, medication_}) picker->reset();
    doctor_->setEnabled(true);  // the next account's rule is set at its first refresh
    // With this empty, the next populate_table selects the first row of its page, and
    // on_rx_selected records the opening again even if it is the same prescription. The table's
    // signals are blocked below so that clearing the selection does not run that handler.
    shown_id_.clear();
    {
        const QSignalBlocker block(table_);
        table_->clearSelection();
    }
    detail_->clear();
    pager_->reset();
}

void EHRView::refresh_data() {
    // The order matters throughout. The pager gets the new total before populate_table asks it for
    // an offset, fix_signer sets the doctor after that picker has been reloaded, and
    // update_actions comes last because it reads whether fix_signer left the doctor picker
    // enabled.
    pager_->set_total(static_cast<int>(db_.count_prescriptions()));
    populate_table();
    // Records added since the last look are offered, and the choices stay.
    reload_unless_typing(patient_);
    reload_unless_typing(doctor_);
    reload_unless_typing(medication_);
    fix_signer();
    update_actions();
}

// An account with the DOCTOR role signs as itself: the picker is disabled and set to the doctor
// record tied to the account's user ID. Without such a record it stays disabled and empty, with
// the reason as its tooltip. For other roles it is enabled and the current choice is left alone.
// The tooltip is cleared first so that none remains from an earlier account.
void EHRView::fix_signer() {
    const Row& account = DeskSession::account();
    const bool doctor_account = account.has("role") && account.text("role") == "DOCTOR";
    doctor_->setEnabled(!doctor_account);
    doctor_->setToolTip(QString());
    if (!doctor_account) return;
    const OptRow own = db_.get_doctor_by_user_id(account.has("id") ? account.text("id") : "");
    if (!own) {
        doctor_->reset();
        doctor_->setToolTip(kNoDoctorProfile);
        return;
    }
    // Selecting only when the ID differs avoids setting the same doctor again at each refresh.
    if (doctor_->selected_id() != qs(own->text("id")))
        doctor_->select(qs(own->text("id")), qs(own->text("name") + " - " + own->text("specialty")));
    doctor_->setToolTip("Prescriptions from this account are signed by " + qs(own->text("name")) + ".");
}

void EHRView::populate_table() {
    const auto [offset, limit] = pager_->get_offset_limit();
    const Rows page = db_.get_prescriptions_page(offset, limit);
    // With nothing shown yet, row 0 is the default. Otherwise -1 means not found, and the loop
    // replaces it when the ID turns up: a prescription that has moved to the fourth row gives 3.
    // If it is on another page, -1 remains and the function returns before touching the detail
    // panel.
    int keep = shown_id_.isEmpty() ? 0 : -1;
    {
        const QSignalBlocker block(table_);
        table_->clearSelection();
        table_->setRowCount(static_cast<int>(page.size()));
        for (int r = 0; r < static_cast<int>(page.size()); ++r) {
            const Row& rx = page[static_cast<std::size_t>(r)];
            const char* columns[] = {"id", "date", "patient_name", "doctor_name", "diagnosis"};
            for (int c = 0; c < 5; ++c) set_text_cell(table_, r, c, qs(rx.text(columns[c])));
            if (qs(rx.text("id")) == shown_id_) keep = r;
        }
        fit_identifier_columns(table_);
    }
    // The prescription being read stays in the panel: selected while it is on
    // the page, and still shown, with nothing selected, when it is not.
    if (page.empty() || keep < 0) return;
    // selectRow would emit itemSelectionChanged and run the handler as well as the direct call
    // below, so the signal is blocked and the handler runs once. Calling it even for an unchanged
    // ID rereads the prescription, so the panel shows its current contents.
    const QSignalBlocker block(table_);
    table_->selectRow(keep);
    on_rx_selected();
}

void EHRView::on_rx_selected() {
    const QList<QTableWidgetItem*> selected = table_->selectedItems();
    if (selected.isEmpty()) return;
    // The ID is taken from column 0 of the selected row, whichever cell comes first in the
    // selection. If the prescription can no longer be found, the panel and shown_id_ keep what
    // they had.
    const QTableWidgetItem* id_cell = table_->item(selected.first()->row(), 0);
    if (!id_cell) return;
    const OptRow rx = db_.get_prescription(id_cell->text().toStdString());
    if (!rx) return;
    // Refreshes and page changes come through here with the same prescription, and comparing with
    // shown_id_ keeps them from being recorded as new openings. The record is made before the text
    // is set, so if recording throws, the details do not appear.
    if (id_cell->text() != shown_id_) record_chart_opened(db_, "prescription", rx->text("id"), rx->text("patient_id"));
    shown_id_ = id_cell->text();
    detail_->setPlainText(detail_text(*rx));
}

QString EHRView::detail_text(const Row& rx) {
    // With exceptions turned off, the parser returns a discarded value for bad JSON. That, and
    // anything that is not an array, is treated as an empty list, so the heading fields still show
    // with no medications under them.
    Json items = Json::parse(rx.text("items_json"), nullptr, false);
    if (items.is_discarded() || !items.is_array()) items = Json::array();
    const std::string instructions = rx.text("instructions");
    std::string out = "Prescription ID: " + rx.text("id") + "  |  Date: " + rx.text("date") + "\n" +
                      "Patient: " + rx.text("patient_name") + "  |  Physician: " + rx.text("doctor_name") + "\n" +
                      "Diagnosis: " + rx.text("diagnosis") + "\n" +
                      "Instructions: " + (instructions.empty() ? "N/A" : instructions) + "\n" + "Medications:\n";
    // Counts only the entries printed, so skipped ones leave no gap: an object, a bare string and
    // another object are numbered 1 and 2.
    int n = 0;
    for (const Json& item : items) {
        if (!item.is_object()) continue;
        out += "  " + std::to_string(++n) + ". " + item_text(item, "name", "") + " - " + item_text(item, "dosage", "") +
               ", " + item_text(item, "freq", "") + " (" + item_text(item, "duration", "7d") + ")\n";
    }
    return qs(out);
}

void EHRView::add_med_item() {
    guarded(this, [this] { add_item(); });
}

void EHRView::add_item() {
    if (!require_choice(this, medication_, "medication",
                 "No medications are in the inventory yet. Import them in the Pharmacy view first."))
        return;
    const QString med_id = medication_->selected_id();
    const QString patient_id = patient_->selected_id();
    bool days_ok = false;
    // The flag separates a missing number from a real one, since toLongLong returns 0 for text it
    // cannot read. An unreadable field goes to prescription_item as nullopt rather than as a
    // course of 0 days.
    const std::int64_t days = days_->text().trimmed().toLongLong(&days_ok);
    try {
        const OptRow med = db_.get_medication_by_id(med_id.toStdString());
        if (!med) {
            Prompts::get().warning(this, "Missing Data", "The chosen medication is no longer in the inventory.");
            return;
        }
        Outcome<PrescriptionItem> item = prescription_item(*med, dosage_->text().toStdString(),
                                                           freq_->text().toStdString(),
                                                           days_ok ? std::optional(days) : std::nullopt);
        if (!item) {
            Prompts::get().warning(this, "Required Field", qs(item.message()));
            return;
        }
        // Three outcomes matter here: nullopt means the user backed out and the item is not added,
        // false means no override, true means one was given. With no patient chosen yet the
        // question is skipped and false is stored with an empty patient ID, which no chosen
        // patient matches, so the item is still open to a question at signing.
        std::optional<bool> allergy_override = false;
        if (!patient_id.isEmpty()) allergy_override = ask_allergy_override(this, db_, patient_id, med_id);
        if (!allergy_override) return;
        pending_.push_back({std::move(item.value()), days, med_id, patient_id, *allergy_override});
    } catch (const StoreError& e) {
        Prompts::get().critical(this, "Store Error", QString::fromStdString(e.what()));
        return;
    }
    refresh_items_table();
    // Reached only once the item has been added; each refusal above returns early and leaves the
    // typed values to be corrected. The medication stays chosen.
    dosage_->clear();
    freq_->clear();
    days_->clear();
}

void EHRView::remove_med_item() {
    const QList<QTableWidgetItem*> selected = items_table_->selectedItems();
    if (selected.isEmpty()) return;
    const int row = selected.first()->row();
    // A table row number is also an index into pending_, because refresh_items_table writes one
    // row per item in the same order. Sorting the table would break that.
    if (row < 0 || row >= static_cast<int>(pending_.size())) return;
    pending_.erase(pending_.begin() + row);
    refresh_items_table();
}

void EHRView::refresh_items_table() {
    {
        // Clearing the selection keeps Remove from acting on whichever item moves up into the
        // removed one's row. The signals are blocked during the refill, so update_actions is
        // called once at the end instead.
        const QSignalBlocker block(items_table_);
        items_table_->clearSelection();
        items_table_->setRowCount(static_cast<int>(pending_.size()));
        for (int r = 0; r < static_cast<int>(pending_.size()); ++r) {
            const PrescriptionItem& item = pending_[static_cast<std::size_t>(r)].item;
            set_text_cell(items_table_, r, 0, qs(item.name));
            set_text_cell(items_table_, r, 1, qs(item.dosage));
            set_text_cell(items_table_, r, 2, qs(item.freq));
            set_text_cell(items_table_, r, 3, qs(item.duration));
        }
    }
    update_actions();
}

void EHRView::save_prescription() {
    guarded(this, [this] { sign(); });
}

void EHRView::sign() {
    if (!require_choice(this, patient_, "patient",
                 "No patients are registered yet. Register the patient in the Patient Registry first."))
        return;
    // A doctor's own picker is fixed; the command says when the account has no doctor's profile.
    if (doctor_->isEnabled() &&
        !require_choice(this, doctor_, "doctor", "No doctors are on record yet. Add a doctor in Staff Management first."))
        return;
    const QString patient_id = patient_->selected_id();
    Prescription rx{patient_id.toStdString(), doctor_->selected_id().toStdString(), diagnosis_->text().toStdString(),
                    instructions_->text().toStdString(), {}};
    // The items are rebuilt on each call because check_allergies may change the answers between
    // two attempts. An override counts only for the patient it was given for: if it was confirmed
    // for one patient and another is chosen afterwards, it is sent as false. The patient ID was
    // read once above, so both attempts concern the same person.
    auto issue = [&] {
        rx.items.clear();
        for (const PendingItem& p : pending_)
            rx.items.push_back({p.med_id.toStdString(), p.item.dosage, p.item.freq, p.days,
                                p.checked_for == patient_id && p.allergy_override});
        CommandContext ctx = desk_context(db_);
        return prescribe(ctx, rx);
    };
    std::optional<Outcome<std::string>> result;
    try {
        result.emplace(issue());
        // A clash with items added while another patient was chosen: ask about those, then issue again.
        if (!result->ok() && result->refused().kind == Refusal::Conflict) {
            // Backing out of a question ends signing with nothing issued and the form intact.
            // There is one retry at most; if the second attempt is refused as well, for example
            // because every item had already been asked about, the refusal is shown below.
            if (!check_allergies(patient_id)) return;
            result.emplace(issue());
        }
    } catch (const StoreError& e) {
        Prompts::get().critical(this, "Prescription Failed", QString::fromStdString(e.what()));
        return;
    }
    if (!result->ok()) {
        show_refusal(result->refused());
        return;
    }
    Prompts::get().information(this, "Prescription Signed",
                               qs("Successfully generated prescription " + result->value() + "."));
    // The form is emptied only after success, and the pickers keep their choices. shown_id_ is
    // untouched, so the refresh leaves the prescription being read in the panel instead of jumping
    // to the new one.
    diagnosis_->clear();
    instructions_->clear();
    pending_.clear();
    refresh_items_table();
    loaded(this, [this] { refresh_data(); });
}

// Asks about each item not yet answered for this patient and stores the answer at once, so answers
// given before the user backs out are not asked for again at the next attempt. Returns false as
// soon as one question is abandoned.
bool EHRView::check_allergies(const QString& patient_id) {
    for (PendingItem& p : pending_) {
        if (p.checked_for == patient_id) continue;
        const auto allergy_override = ask_allergy_override(this, db_, patient_id, p.med_id);
        if (!allergy_override) return false;
        p.checked_for = patient_id;
        p.allergy_override = *allergy_override;
    }
    return true;
}

void EHRView::show_refusal(const Refused& refused) {
    const QString text = qs(refused.message);
    // Refusals are recognised by comparing the message with the shared constants, and this comes
    // before the test on kind. A message worded outside those constants falls through to its kind,
    // and a conflict that is still unresolved ends in the critical box.
    if (refused.message == kDiagnosisRequired || refused.message == kDosageRequired ||
        refused.message == kFrequencyRequired || refused.message == kDurationRequired ||
        refused.message == kDoctorRequired)
        Prompts::get().warning(this, "Required Field", text);
    else if (refused.message == kMedicationsRequired) Prompts::get().warning(this, "Missing Medications", text);
    else if (refused.kind == Refusal::NotFound) Prompts::get().warning(this, "Missing Data", text);
    else Prompts::get().critical(this, "Prescription Failed", text);
}

// Adding and signing wait for records the user chose; none is chosen for them.
void EHRView::update_actions() {
    // missing_choice gives an empty text when nothing is missing, so one string both decides
    // whether the button is enabled and explains in the tooltip why it is not. An empty diagnosis
    // or item list does not disable signing; prescribe is left to refuse those.
    const QString no_medication =
        missing_choice(medication_, "medication", "No medications are in the inventory yet.");
    add_button_->setEnabled(no_medication.isEmpty());
    add_button_->setToolTip(no_medication);
    QString no_signer = missing_choice(patient_, "patient", "No patients are registered yet.");
    // A doctor's own picker is fixed and may be empty (no profile): the command then says why it cannot sign.
    if (no_signer.isEmpty() && doctor_->isEnabled())
        no_signer = missing_choice(doctor_, "doctor", "No doctors are on record yet.");
    sign_button_->setEnabled(no_signer.isEmpty());
    sign_button_->setToolTip(no_signer);
    remove_button_->setEnabled(!items_table_->selectedItems().isEmpty());
}

}  // namespace medivane
