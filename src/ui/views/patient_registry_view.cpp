/*
 * Lists patients a page at a time, narrowed by search text and status, and charts the one the user
 * picks beside the list. Filter changes recount and reload; page changes only reload. Both end in
 * populate_table, which redraws the list and brings the charted patient's banner and readings up
 * to date. The id of the charted patient ties the two halves together: it is set only by a
 * selection in the table, survives redraws and page changes, and decides whose record the vitals,
 * notes and SpO2 scale are saved to.
 */
#include "ui/components/cards.h"
#include "ui/views/patient_registry_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "core/clock.h"
#include "core/text.h"
#include "ui/components/guarded.h"
#include "services/commands/registry.h"
#include "services/desk_session.h"
#include "ui/components/pagination.h"
#include "ui/components/prompts.h"
#include "ui/components/search_debouncer.h"
#include "ui/components/table_helpers.h"
#include "ui/dialogs/add_patient_dialog.h"
#include "ui/dialogs/vitals_chart_dialog.h"
#include "ui/components/vitals_form.h"
#include "ui/components/qt_text.h"
#include "ui/components/keyed_text.h"
#include "ui/styles.h"

namespace medivane {

namespace {

// Must stay the first entry of the status filter: query() recognises "no filter" by index 0, not
// by this text.
const QString kAnyStatus = "All Statuses";
const QString kNoPatient = "Select a patient from the table to view details.";
const QString kNoPatientStyle = "font-size: 12px;";
const QString kNoVitals = "BP: -- | Pulse: -- | SpO2: -- | Temp: --";
// A value nobody recorded: a dash for readings, words for clinical statements.
const QString kNotMeasured = "—";
// Italic in the theme's own text colour, legible on both backgrounds.
const QString kNotRecordedHtml = "<i>Not recorded</i>";

// Null, empty and blank all count as not recorded: a stored "  " trims to nothing and gives false.
bool recorded(const Row& r, const char* key) { return !r.is_null(key) && !trim(r.text(key)).empty(); }

// The value with its unit, or the dash.
QString reading(const Row& r, const char* key, const QString& unit = {}) {
    // Plain text, meant for table cells and plain labels; the rich text banner needs the escaping
    // helpers below. A pulse of 72 with unit " bpm" reads "72 bpm", while a missing one is the
    // dash alone, without its unit.
    return recorded(r, key) ? qs(r.text(key)) + unit : kNotMeasured;
}

// Stored text goes into a rich text label, so it is escaped first; otherwise a "<" in a name or an
// allergy would be read as markup and could hide what follows.
QString html(const Row& r, const char* key) { return qs(html_escape(r.text(key))); }
QString html_or(const Row& r, const char* key, const QString& absent) { return recorded(r, key) ? html(r, key) : absent; }

QString blood_group(const Row& r) { return recorded(r, "blood_group") ? qs(r.text("blood_group")) : "Unknown"; }

// Allergies in red when some are recorded; "not recorded" is not "none".
QString allergies_html(const Row& r, bool dark) {
    // This test comes first so that a blank field never reaches the two clinical statements below.
    // Only an exact match with the constant reads as no known allergies; any other text is shown
    // in red as entered.
    if (!recorded(r, "allergies")) return kNotRecordedHtml;
    if (r.text("allergies") == kNoKnownAllergies) return "No known allergies (NKDA)";
    return "<span style=\"color: " + tone_colour(Tone::Danger, dark) + ";\">" + html(r, "allergies") + "</span>";
}

}  // namespace

// Builds the toolbar, list and chart, then loads the first page. The load comes last because it
// uses the pager, the table and the filter widgets, which must all exist by then.
PatientRegistryView::PatientRegistryView(Database& db, QWidget* parent) : QWidget(parent), db_(db) {
    setObjectName("PatientRegistryView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(16);

    // Toolbar.
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(12);
    search_ = new QLineEdit;
    search_->setObjectName("PatientSearch");
    search_->setPlaceholderText("🔍 Search by Patient Name, MRN, or Phone...");
    search_->setAccessibleName("Search by Patient Name, MRN, or Phone");
    set_keyed_text(search_, "search_patient", "Search by Patient Name, MRN, or Phone...", "🔍 ");
    debouncer_ = new SearchDebouncer(search_);
    connect(debouncer_, &SearchDebouncer::search_changed, this, &PatientRegistryView::filter_patients);
    status_filter_ = new QComboBox;
    status_filter_->setObjectName("StatusFilter");
    status_filter_->setAccessibleName("Status filter");
    status_filter_->addItems({kAnyStatus, "Admitted", "Outpatient", "Emergency"});
    // Connected after the items are added: filling an empty combo box moves its index from -1 to 0
    // and emits this signal, which would start a reload before the table and pager exist.
    connect(status_filter_, &QComboBox::currentIndexChanged, this, &PatientRegistryView::filter_patients);
    auto* register_button = new QPushButton("➕ Register New Patient");
    register_button->setObjectName("RegisterPatientButton");
    set_keyed_text(register_button, "register_patient", "Register New Patient", "➕ ");
    register_button->setProperty("class", "primary-button");
    register_button->setCursor(Qt::PointingHandCursor);
    connect(register_button, &QPushButton::clicked, this, &PatientRegistryView::open_add_patient_dialog);
    toolbar->addWidget(search_, 2);
    toolbar->addWidget(status_filter_, 1);
    toolbar->addWidget(register_button);
    layout->addLayout(toolbar);

    auto* splitter = new QSplitter(Qt::Horizontal);

    // Left: the page of patients.
    auto* list_card = content_card();
    auto* list = new QVBoxLayout(list_card);
    list->setContentsMargins(12, 12, 12, 12);
    list->setSpacing(8);
    table_ = new QTableWidget;
    table_->setAccessibleName("Patients");
    table_->setObjectName("PatientTable");
    setup_table(table_,
                {{"MRN", ColumnMode::Identifier},
                 {"Patient Name", ColumnMode::Name},
                 {"Age/Sex", ColumnMode::Share},
                 // On a small screen these give way to the name, the bed first.
                 {"Blood", ColumnMode::Share, 50, true},
                 {"Phone", ColumnMode::Share, 110, true},
                 {"Status", ColumnMode::Share, 85},
                 {"Bed", ColumnMode::Share, 60, true}},
                36);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &PatientRegistryView::on_patient_selected);
    pager_ = new PaginationWidget(kPageSize);
    // A page change leaves the total as it is, so it redraws the rows without counting again.
    connect(pager_, &PaginationWidget::page_changed, this, [this] { loaded(this, [this] { populate_table(); }); });
    list->addWidget(table_);
    list->addWidget(pager_);
    splitter->addWidget(list_card);

    // Right: the chart of the chosen patient.
    auto* chart_card = content_card();
    chart_card->setMinimumWidth(280);
    auto* chart = new QVBoxLayout(chart_card);
    chart->setContentsMargins(16, 16, 16, 16);
    chart->setSpacing(12);
    auto* chart_title = new QLabel("Patient Medical Chart & Vitals");
    chart_title->setProperty("class", "panel-title");
    chart_title->setWordWrap(true);
    chart->addWidget(chart_title);
    banner_ = new QLabel(kNoPatient);
    banner_->setObjectName("PatientBanner");
    banner_->setTextFormat(Qt::PlainText);
    banner_->setWordWrap(true);
    banner_->setStyleSheet(kNoPatientStyle);
    set_tone(banner_, Tone::Muted);
    chart->addWidget(banner_);

    auto* vitals_box = new QFrame;
    vitals_box->setObjectName("VitalsBox");
    auto* vitals_layout = new QVBoxLayout(vitals_box);
    auto* vitals_header = new QLabel("CURRENT CLINICAL VITALS");
    vitals_header->setObjectName("VitalsHeader");
    vitals_ = new QLabel(kNoVitals);
    vitals_->setObjectName("VitalsText");
    vitals_->setTextFormat(Qt::PlainText);
    // A narrow chart panel wraps the readings instead of cutting them off.
    vitals_->setWordWrap(true);
    vitals_layout->addWidget(vitals_header);
    vitals_layout->addWidget(vitals_);
    news2_ = new QLabel;
    news2_->setObjectName("News2Line");
    news2_->setTextFormat(Qt::PlainText);
    vitals_layout->addWidget(news2_);
    scale2_ = new QCheckBox("SpO2 scale 2 (target 88-92 %)");
    scale2_->setObjectName("Spo2Scale2Box");
    scale2_->setToolTip("For patients with hypercapnic respiratory failure; a doctor sets it.");
    // Stays disabled until a patient is charted; show_news2 then enables it according to the role
    // of the signed-in account.
    scale2_->setEnabled(false);
    // toggled also fires when code changes the box, so setting it from stored data has to be done
    // with its signals blocked, as show_news2 does.
    connect(scale2_, &QCheckBox::toggled, this, [this](bool on) { guarded(this, [this, on] { change_spo2_scale(on); }); });
    vitals_layout->addWidget(scale2_);
    auto* chart_button = new QPushButton(QString::fromUtf8("📈 Vitals Chart"));
    chart_button->setObjectName("VitalsChartButton");
    chart_button->setProperty("class", "secondary-button");
    chart_button->setCursor(Qt::PointingHandCursor);
    connect(chart_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { open_vitals_chart(); }); });
    vitals_layout->addWidget(chart_button);
    chart->addWidget(vitals_box);

    auto* log_label = new QLabel("Log / Update Vitals:");
    log_label->setStyleSheet("font-size: 12px; font-weight: bold; margin-top: 6px;");
    chart->addWidget(log_label);
    vitals_form_ = new VitalsForm;
    chart->addWidget(vitals_form_);
    auto* update = new QPushButton("Update Vitals Log");
    update->setObjectName("UpdateVitalsButton");
    update->setProperty("class", "success-button");
    update->setCursor(Qt::PointingHandCursor);
    connect(update, &QPushButton::clicked, this, &PatientRegistryView::save_updated_vitals);
    chart->addWidget(update);
    auto* notes_label = new QLabel("Doctor / Nurse Notes:");
    notes_ = new QTextEdit;
    notes_->setObjectName("NotesInput");
    // Pasted formatting is dropped on entry, which matches saving: the notes are stored as plain
    // text.
    notes_->setAcceptRichText(false);
    notes_->setMaximumHeight(80);
    notes_label->setBuddy(notes_);
    chart->addWidget(notes_label);
    chart->addWidget(notes_);
    chart->addStretch();
    // A short window scrolls the chart rather than squeezing its fields below
    // the height their text needs.
    auto* chart_scroll = new QScrollArea;
    chart_scroll->setObjectName("ChartScroll");
    chart_scroll->setFrameShape(QFrame::NoFrame);
    chart_scroll->setWidgetResizable(true);
    chart_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chart_scroll->setStyleSheet("QScrollArea { background: transparent; border: none; }");
    chart_scroll->setWidget(chart_card);
    // With the horizontal bar switched off, a panel narrower than its card would cut the card off.
    // The minimum is therefore the card's 280 pixels plus the width of the vertical bar that may
    // appear beside it.
    chart_scroll->setMinimumWidth(chart_card->minimumWidth() + chart_scroll->verticalScrollBar()->sizeHint().width());
    splitter->addWidget(chart_scroll);
    splitter->setSizes({740, 280});
    layout->addWidget(splitter, 1);

    loaded(this, [this] { refresh_data(); });
}

// The one source of the filter for both the count and the page, so the pager's total and the rows
// shown follow the same conditions. The search text comes from the debouncer rather than from the
// input field.
Database::PatientQuery PatientRegistryView::query() const {
    Database::PatientQuery q;
    q.search = debouncer_->text().toStdString();
    if (status_filter_->currentIndex() > 0) q.status = status_filter_->currentText().toStdString();
    return q;
}

// The total is set before the page is read, because populate_table asks the pager for its offset
// and limit.
void PatientRegistryView::refresh_data() {
    const auto count = db_.count_patients(query());
    // The count is 64-bit and the pager takes an int, so larger values are capped at the int
    // maximum instead of wrapping to a wrong or negative total.
    pager_->set_total(static_cast<int>(std::min<std::int64_t>(count, std::numeric_limits<int>::max())));
    populate_table();
}

void PatientRegistryView::filter_patients() {
    loaded(this, [this] { refresh_data(); });
}

// Returns the filters, the selection and the chart inputs to their starting state, so that the
// next session does not begin with the previous one's patient or half-typed readings.
void PatientRegistryView::reset_session() {
    debouncer_->reset();
    {
        // Without the blocker, moving back to index 0 would run filter_patients in the middle of
        // the reset, while the old patient is still selected.
        const QSignalBlocker block(status_filter_);
        status_filter_->setCurrentIndex(0);
    }
    pager_->reset();
    // With no id, later redraws stop before charting anyone, and saving vitals or changing the
    // scale does nothing. It also makes the next selection count as a newly opened chart, even for
    // the same patient.
    selected_id_.clear();
    {
        const QSignalBlocker block(table_);
        table_->clearSelection();
    }
    banner_->setTextFormat(Qt::PlainText);
    banner_->setText(kNoPatient);
    banner_->setStyleSheet(kNoPatientStyle);
    set_tone(banner_, Tone::Muted);
    vitals_->setText(kNoVitals);
    news2_->clear();
    clear_vitals_inputs();
    notes_->clear();
}

void PatientRegistryView::clear_vitals_inputs() { vitals_form_->clear(); }

// Reads the current page and rebuilds the rows, then refreshes the chart of the selected patient
// whether or not that patient is on this page.
void PatientRegistryView::populate_table() {
    const auto [offset, limit] = pager_->get_offset_limit();
    page_ = db_.get_patients_page(query(), offset, limit);
    const bool dark = window_is_dark(this);

    // Row of the charted patient on this page, or -1 when a filter or page change has moved that
    // patient out of view.
    int keep_row = -1;
    {
        // Changing rows and restoring the selection would otherwise emit itemSelectionChanged.
        // on_patient_selected would take that for a user's choice and refill the inputs, losing
        // what is being typed.
        const QSignalBlocker block(table_);
        table_->setRowCount(static_cast<int>(page_.size()));
        for (int i = 0; i < static_cast<int>(page_.size()); ++i) {
            const Row& p = page_[static_cast<std::size_t>(i)];
            // The record id travels in the MRN cell's user data; on_patient_selected reads it back
            // from column 0, so the two must use the same column and role.
            set_text_cell(table_, i, 0, qs(p.text("mrn")))->setData(Qt::UserRole, qs(p.text("id")));
            set_text_cell(table_, i, 1, qs(p.text("name")));
            // Age 42 and gender F give "42y / F"; with neither recorded the cell reads "— / —".
            set_text_cell(table_, i, 2, reading(p, "age", "y") + " / " + reading(p, "gender"));
            set_text_cell(table_, i, 3, reading(p, "blood_group"));  // "Unknown" does not fit the column
            set_text_cell(table_, i, 4, qs(p.text("phone")));
            set_status_cell(table_, i, 5, qs(p.text("status")), dark);
            set_text_cell(table_, i, 6, p.is_null("bed_id") || p.text("bed_id").empty() ? "None" : qs(p.text("bed_id")));
            if (!selected_id_.empty() && p.text("id") == selected_id_) keep_row = i;
        }
        fit_identifier_columns(table_);
        // Clearing also drops the current row, which would otherwise come back selected.
        table_->selectionModel()->clear();
        if (keep_row >= 0) table_->selectRow(keep_row);
    }

    // Only the user's own choice charts a patient: a redraw never picks one.
    // The charted patient stays; its banner and vitals line follow the store,
    // while the inputs the user may be typing in are left alone.
    if (selected_id_.empty()) return;
    // The row just read is reused when the patient is on this page; otherwise the record is
    // fetched by id. Either way false is passed, which leaves the vitals and notes inputs
    // untouched.
    if (keep_row >= 0) {
        show_patient(page_[static_cast<std::size_t>(keep_row)], false);
    } else if (OptRow fresh = db_.get_patient_by_id(selected_id_)) {
        show_patient(*fresh, false);
    }
}

// Runs for selections made in the table and also when the selection becomes empty, in which case
// the chart stays as it is. The id is looked up in page_, the rows the table was filled from, so
// no further patient query is needed here.
void PatientRegistryView::on_patient_selected() {
    const auto rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const QTableWidgetItem* item = table_->item(rows.front().row(), 0);
    if (!item) return;
    const std::string id = item->data(Qt::UserRole).toString().toStdString();
    for (const Row& p : page_) {
        if (p.text("id") != id) continue;
        // Compared before selected_id_ is overwritten, so choosing the charted patient again adds
        // no second record of an opened chart.
        if (id != selected_id_) record_chart_opened(db_, "patient", id, id);
        selected_id_ = id;
        show_patient(p, true);
        return;
    }
}

// Shows one patient's banner, readings and score. With fill_inputs the vitals inputs are emptied
// and the notes replaced by the stored ones, so pass true only when a patient was chosen or a save
// went through; a redraw passes false.
void PatientRegistryView::show_patient(const Row& p, bool fill_inputs) {
    banner_->setStyleSheet(QString());
    clear_tone(banner_);
    banner_->setTextFormat(Qt::RichText);
    // All eight values go into a single arg call, which replaces the markers in one pass. In
    // chained calls, a "%2" typed into a name or a condition would itself be taken for a marker.
    banner_->setText(QString("<b>%1</b> (%2)<br>Age: %3 | Sex: %4 | Blood: %5<br>"
                             "Allergies: %6<br>Chronic: %7<br>Emergency Contact: %8")
                         .arg(html(p, "name"), html(p, "mrn"), html_or(p, "age", kNotMeasured),
                              html_or(p, "gender", kNotMeasured), blood_group(p).toHtmlEscaped(), allergies_html(p, window_is_dark(this)),
                              html_or(p, "chronic_conditions", kNotRecordedHtml),
                              html_or(p, "emergency_contact", kNotMeasured)));
    // Stored readings are shown as they are, older files' included.
    vitals_->setText(QString("BP: %1 | Pulse: %2\nSpO2: %3 | Temp: %4\nRR: %5")
                         .arg(reading(p, "bp"), reading(p, "pulse", " bpm"), reading(p, "spo2", "%"),
                              reading(p, "temp"), reading(p, "rr", "/min")));
    show_news2(p.text("id"));
    if (!fill_inputs) return;
    clear_vitals_inputs();
    notes_->setPlainText(qs(p.text("notes")));
}

// The latest complete score, never an incomplete one's guess.
void PatientRegistryView::show_news2(const std::string& patient_id) {
    const OptRow latest = db_.get_latest_news2(patient_id);
    const bool scale2 = db_.get_spo2_scale(patient_id) == 2;
    {
        // Setting the box to the stored scale must not look like a click: an unblocked toggled
        // signal would call change_spo2_scale and write the value straight back.
        const QSignalBlocker block(scale2_);
        scale2_->setChecked(scale2);
    }
    // Looked up each time a chart is shown, so the box follows the account signed in at that
    // moment, not the one present when the view was built.
    const std::string role = DeskSession::account().text("role");
    scale2_->setEnabled(role == "DOCTOR" || role == "ADMIN");
    const QString scale = scale2 ? " \u00b7 SpO2 scale 2" : "";
    if (!latest) {
        news2_->setText("NEWS2: no complete score yet" + scale);
        return;
    }
    const QDateTime measured = QDateTime::fromString(qs(latest->text("recorded_at")), "yyyy-MM-dd HH:mm:ss");
    // The score's age is the time from its recording until now in seconds: a score recorded at
    // 10:00:00 and shown at 10:05:00 passes 300 to age_text.
    const std::int64_t seconds = measured.secsTo(QDateTime::fromMSecsSinceEpoch(clock::now_ms()));
    news2_->setText(qs(news2_of(*latest).text()) + ", " + qs(age_text(seconds)) + scale);
}

void PatientRegistryView::change_spo2_scale(bool scale2) {
    if (selected_id_.empty()) return;
    CommandContext ctx = desk_context(db_);
    const auto r = set_spo2_scale(ctx, selected_id_, scale2 ? 2 : 1);
    if (!r) Prompts::get().warning(this, "SpO2 Scale", QString::fromStdString(r.message()));
    // Runs after success and refusal alike. The click has already changed the box, so reading the
    // stored scale again puts it back when the change was refused, and updates the score line when
    // it was accepted.
    show_news2(selected_id_);
}

void PatientRegistryView::open_vitals_chart() {
    if (selected_id_.empty()) {
        Prompts::get().information(this, "Vitals Chart", "Select a patient first.");
        return;
    }
    // Read again by id, because the charted patient may not be on the page now held in page_.
    const OptRow patient = db_.get_patient_by_id(selected_id_);
    if (!patient) return;
    VitalsChartDialog dialog(db_, *patient, this);
    dialog.exec();
}

void PatientRegistryView::save_updated_vitals() {
    guarded(this, [this] { save_vitals(); });
}

// Logs the entered readings and notes for the charted patient. Every failure returns before the
// inputs are cleared, so the user can correct the entry and try again.
void PatientRegistryView::save_vitals() {
    if (selected_id_.empty()) return;
    // A copy, so the update and the reload after the message box concern the same patient even if
    // the selection has changed by then.
    const std::string id = selected_id_;
    std::string name;
    // Covers only the lookup and the update. The reload further down lies outside, so an error
    // there is not reported as a failed update after the vitals were stored.
    try {
        const OptRow current = db_.get_patient_by_id(id);
        if (!current) {
            Prompts::get().critical(this, "Update Failed", "This patient's record is no longer in the registry.");
            return;
        }
        name = current->text("name");
        // One recording of what was entered now; the patient row keeps the
        // other latest readings as stored.
        CommandContext ctx = desk_context(db_);
        const auto r = update_vitals(ctx, id, vitals_form_->recording(), notes_->toPlainText().trimmed().toStdString());
        if (!r) {
            Prompts::get().critical(this, "Update Failed", QString::fromStdString(r.message()));
            return;
        }
    } catch (const std::exception& e) {
        Prompts::get().critical(this, "Update Failed", QString::fromUtf8(e.what()));
        return;
    }
    Prompts::get().information(this, "Vitals Updated",
                               "Successfully logged new clinical vitals for " + qs(name) + ".");
    // refresh_data redraws the chart but keeps the inputs; the second call, with true, then
    // empties the saved readings and loads the stored notes.
    loaded(this, [&] {
        refresh_data();
        if (OptRow fresh = db_.get_patient_by_id(id)) show_patient(*fresh, true);
    });
}

void PatientRegistryView::open_add_patient_dialog() {
    guarded(this, [this] {
        AddPatientDialog dialog(db_, this);
        // An accepted dialog recounts and reloads under the filters in force, so the new patient
        // appears only if they match the current search and status and fall on the page shown.
        if (dialog.exec() == QDialog::Accepted) filter_patients();
    });
}

}  // namespace medivane
