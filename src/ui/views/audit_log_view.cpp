/*
 * Builds the audit trail's page and turns its controls into an AuditFilter, which drives the
 * table, the row count and the export alike. A changed control ends in filters_changed, which
 * compares the new filter with the one last drawn and, if they differ, goes through refresh_data
 * to populate_table. The rows drawn are kept in page_, and choosing one fills the detail pane from
 * there without reading the trail again. The export and the chain check do their work through
 * run_beside_interface, leave their outcome in local variables, and show their prompts once it has
 * returned.
 */
#include "ui/components/cards.h"
#include "ui/views/audit_log_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <tuple>

#include "core/csv.h"
#include "core/file_io.h"
#include "services/desk_session.h"
#include "ui/components/beside_interface.h"
#include "ui/components/buttons.h"
#include "ui/components/guarded.h"
#include "ui/components/labels.h"
#include "ui/components/pagination.h"
#include "ui/components/picker.h"
#include "ui/components/prompts.h"
#include "ui/components/qt_text.h"
#include "ui/components/record_pickers.h"
#include "ui/components/table_helpers.h"
#include "ui/components/typing_field_names.h"
#include "ui/styles.h"

namespace medivane {

namespace {

const QString kAllUsers = "All users";
const QString kAllEntities = "All entities";
// The action box is read by its text, so this string is both the entry's label and the value
// filter() compares with to mean no restriction.
const QString kAllActions = "All actions";
// Used for the date fields' display and for the bounds that filter() hands to the store, so
// changing it changes the query as well as the look.
const char* const kDateFormat = "yyyy-MM-dd";
const QString kNoRow = "Select a row of the audit log to see it in full.";
const QString kCsvFilter = "CSV files (*.csv)";
const QString kExportTitle = "Export Audit Log CSV";

// Each name serves as both the text and the data of its entry, and the data goes into the filter
// unchanged. A label meant for reading would need to be split from the stored value first.
const char* const kEntities[] = {"patient", "appointment", "prescription", "medication", "bed",     "invoice",
                                 "pos_sale", "user",       "doctor",       "settings",   "session", "backup",
                                 "audit",   "medication_lot"};

// What the trail records: the commands by name, then what is done without
// changing a record. The field takes any other name typed into it.
const char* const kActions[] = {
    "register_patient", "update_vitals", "book_appointment", "change_appointment_status", "prescribe",
    "dispense", "restock", "write_off", "read_recall", "import_medications", "add_bed", "admit", "discharge", "checkout", "issue_invoice",
    "mark_paid", "create_user", "create_doctor_with_credentials", "update_user_status", "reset_user_password",
    "save_hospital_settings", "save_backup_settings", "save_regional_database", "save_language", "open_chart", "sign_in",
    "sign_out", "export_audit"};

// Positions in the table. The order has to match the column list given to setup_table in the
// constructor, or texts land under the wrong headings.
enum Column { kTime, kUser, kRole, kDoor, kAction, kEntity, kRecord, kPatient, kSummary };

// The exported file's columns: every field of a row, in the store's order.
const char* const kCsvColumns[] = {"id",     "at",     "user_id", "username",  "user_name",  "role",    "door",
                                   "address", "action", "entity",  "entity_id", "patient_id", "summary", "hash"};

// Tells whether two filters ask for the same rows, field by field. A field added to AuditFilter
// and set by filter() must be added to the key too, otherwise changing its control would not
// reload the table.
bool same(const AuditFilter& a, const AuditFilter& b) {
    const auto key = [](const AuditFilter& f) {
        return std::tie(f.username, f.patient_id, f.entity, f.action, f.from_date, f.to_date);
    };
    return key(a) == key(b);
}

// Two missing filters count as equal. While someone types "As", "Ash", "Asha" and no patient is
// chosen yet, each step gives no filter, so the first empties the table and the later ones do
// nothing.
bool same(const std::optional<AuditFilter>& a, const std::optional<AuditFilter>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || same(*a, *b);
}

// "Asha Menon (asha)"; the user name alone when the account has no name (a
// failed sign-in names only what was typed).
QString user_text(const Row& r) {
    const std::string name = r.text("user_name");
    const std::string username = r.text("username");
    // With neither a name nor a user name the cell gets a dash, so it does not look like a cell
    // that failed to fill.
    if (name.empty()) return username.empty() ? QString::fromUtf8("—") : qs(username);
    return qs(username.empty() ? name : name + " (" + username + ")");
}

QString door_text(const Row& r) {
    const std::string address = r.text("address");
    // Without an address the door stands alone, with no trailing space.
    return qs(address.empty() ? r.text("door") : r.text("door") + " " + address);
}

// One table line for a summary that may run over several.
QString one_line(const std::string& text) {
    QString line = qs(text);
    // A "\r\n" pair becomes two spaces. The line breaks are lost only in the table cell;
    // show_detail sets the summary as it was stored.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

QComboBox* combo(QWidget* parent, const char* name, const QString& accessible) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(accessible);
    return box;
}

QDateEdit* date_edit(QWidget* parent, const char* name, const QString& accessible) {
    auto* edit = new QDateEdit(QDate::currentDate(), parent);
    edit->setObjectName(name);
    edit->setAccessibleName(accessible);
    edit->setDisplayFormat(kDateFormat);
    edit->setCalendarPopup(true);
    // Starts disabled to match the "Any date" box, which starts checked; its toggled handler
    // enables both date fields.
    edit->setEnabled(false);
    return edit;
}

// The user cancelled an export part-way: the file is not written.
struct ExportCancelled {};

}  // namespace

// Lays out the filters, the table and the detail pane, then connects the filter controls, then
// loads. The filter connections come after the boxes are filled because adding the first item to
// an empty box already changes its index, which would start a reload while later widgets do not
// exist yet.
AuditLogView::AuditLogView(Database& db, QWidget* parent) : QWidget(parent), db_(db) {
    setObjectName("AuditLogView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(16);

    // Filters and the two actions.
    auto* filters = content_card(this);
    auto* grid = new QGridLayout(filters);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    const auto add_field = [&](int row, int col, const QString& label, QWidget* field) {
        auto* caption = new QLabel(label, filters);
        caption->setBuddy(field);
        grid->addWidget(caption, row, col);
        grid->addWidget(field, row, col + 1);
    };

    user_ = combo(filters, "audit_user_filter", "User");
    // The entry for everyone carries an empty string as its data, which filter() passes on as an
    // empty user name. reload_users and reset_session both rely on it being at index 0.
    user_->addItem(kAllUsers, QString());
    add_field(0, 0, "User:", user_);

    patient_ = new Picker(patient_source(db_), filters, Picker::FirstLoad::kWithItsView);
    patient_->setObjectName("audit_patient_filter");
    patient_->setAccessibleName("Patient");
    patient_->setPlaceholderText("All patients");
    patient_->lineEdit()->setPlaceholderText("All patients");
    add_field(0, 2, "Patient:", patient_);

    entity_ = combo(filters, "audit_entity_filter", "Entity");
    entity_->addItem(kAllEntities, QString());
    for (const char* e : kEntities) entity_->addItem(e, QString(e));
    add_field(0, 4, "Entity:", entity_);

    action_ = combo(filters, "audit_action_filter", "Action");
    // Editable so that an action missing from the list can still be searched for. NoInsert keeps
    // Enter from adding the typed text to the list as a new entry.
    action_->setEditable(true);
    action_->setInsertPolicy(QComboBox::NoInsert);
    action_->addItem(kAllActions);
    for (const char* a : kActions) action_->addItem(a);
    add_field(1, 0, "Action:", action_);

    auto* dates = new QHBoxLayout;
    dates->setSpacing(8);
    any_date_ = new QCheckBox("Any date", filters);
    any_date_->setObjectName("audit_any_date");
    any_date_->setChecked(true);
    from_ = date_edit(filters, "audit_from_date", "From date");
    to_ = date_edit(filters, "audit_to_date", "To date");
    auto* from_label = new QLabel("From:", filters);
    from_label->setBuddy(from_);
    auto* to_label = new QLabel("To:", filters);
    to_label->setBuddy(to_);
    dates->addWidget(any_date_);
    dates->addWidget(from_label);
    dates->addWidget(from_);
    dates->addWidget(to_label);
    dates->addWidget(to_);
    dates->addStretch();
    grid->addLayout(dates, 1, 2, 1, 4);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 3);
    grid->setColumnStretch(5, 2);

    auto* actions = new QVBoxLayout;
    actions->setSpacing(8);
    verify_button_ = styled_button(filters, "Verify Chain", "primary-button", "audit_verify_button");
    export_button_ = styled_button(filters, "Export CSV", "secondary-button", "audit_export_button");
    connect(export_button_, &QPushButton::clicked, this, &AuditLogView::export_csv);
    connect(verify_button_, &QPushButton::clicked, this, &AuditLogView::verify_chain);
    actions->addWidget(verify_button_);
    actions->addWidget(export_button_);
    grid->addLayout(actions, 0, 6, 2, 1);

    // Shown by refresh_data while filter() gives nothing. export_csv uses the same text for its
    // warning, so the wording has to make sense in both places.
    note_ = plain_label(filters, "audit_filter_note");
    note_->setText("The patient field names no patient: choose one from its list, or empty it to see every patient.");
    note_->setWordWrap(true);
    note_->setStyleSheet("font-size: 12px;");
    set_tone(note_, Tone::Warning);
    note_->hide();
    grid->addWidget(note_, 2, 0, 1, 7);
    layout->addWidget(filters);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName("audit_splitter");

    // One page of the trail.
    auto* list_card = content_card(splitter);
    auto* list = new QVBoxLayout(list_card);
    list->setContentsMargins(12, 12, 12, 12);
    list->setSpacing(8);
    table_ = new QTableWidget(list_card);
    table_->setObjectName("audit_table");
    table_->setAccessibleName("Audit log");
    // Nine columns in the order of the Column enum.
    setup_table(table_, {{"Time"},
                         {"User", ColumnMode::Interactive, 150},
                         {"Role"},
                         {"Door"},
                         {"Action"},
                         {"Entity"},
                         {"Record", ColumnMode::Identifier},
                         // Room for a name and its MRN.
                         {"Patient", ColumnMode::Share, 210},
                         {"Summary", ColumnMode::Stretch}});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &AuditLogView::on_row_selected);
    list->addWidget(table_, 1);
    pager_ = new PaginationWidget(kPageSize, {}, list_card);
    pager_->setObjectName("audit_pagination");
    // Turning a page reads only that page; the count and the pick lists are left to refresh_data.
    connect(pager_, &PaginationWidget::page_changed, this, [this] { loaded(this, [this] { populate_table(); }); });
    list->addWidget(pager_);
    splitter->addWidget(list_card);

    // Below: the chosen row in full. The table keeps the window's whole width
    // for its nine columns.
    auto* detail_card = content_card(splitter);
    auto* detail = new QVBoxLayout(detail_card);
    detail->setContentsMargins(16, 12, 16, 12);
    detail->setSpacing(8);
    auto* title_row = new QHBoxLayout;
    auto* detail_title = new QLabel("Audit Entry", detail_card);
    detail_title->setProperty("class", "panel-title");
    title_row->addWidget(detail_title);
    detail_heading_ = plain_label(detail_card, "audit_detail_heading");
    detail_heading_->setText(kNoRow);
    title_row->addWidget(detail_heading_, 1);
    detail->addLayout(title_row);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(24);
    // Value labels keep their text as what a screen reader says; the caption is their description.
    const auto add_fields = [&](std::initializer_list<std::pair<const char*, const char*>> fields) {
        auto* form = new QFormLayout;
        form->setSpacing(6);
        for (const auto& [key, caption] : fields) {
            QLabel* value = plain_label(detail_card, "");
            value->setObjectName(QString("audit_detail_") + key);
            // Drops the caption's last character, the colon: "Account ID:" is described as
            // "Account ID". Captions therefore need to end in one.
            value->setAccessibleDescription(QString(caption).chopped(1));
            value->setMinimumWidth(120);
            form->addRow(caption, value);
            detail_fields_.push_back({key, value});
        }
        columns->addLayout(form);
    };
    add_fields({{"at", "Time:"}, {"user", "User:"}, {"user_id", "Account ID:"}, {"role", "Role:"}, {"door", "Door:"}});
    add_fields({{"action", "Action:"}, {"entity", "Entity:"}, {"entity_id", "Record:"}, {"patient", "Patient:"}});
    auto* summary_box = new QVBoxLayout;
    summary_box->setSpacing(4);
    auto* summary_label = new QLabel("Change summary:", detail_card);
    detail_summary_ = new QPlainTextEdit(detail_card);
    detail_summary_->setObjectName("audit_detail_summary");
    detail_summary_->setAccessibleName("Change summary");
    detail_summary_->setReadOnly(true);
    summary_label->setBuddy(detail_summary_);
    summary_box->addWidget(summary_label);
    summary_box->addWidget(detail_summary_, 1);
    columns->addLayout(summary_box, 1);
    detail->addLayout(columns, 1);

    auto* hash_row = new QHBoxLayout;
    auto* hash_label = new QLabel("Hash:", detail_card);
    detail_hash_ = plain_label(detail_card, "audit_detail_hash");
    detail_hash_->setAccessibleDescription("Hash");
    detail_hash_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    detail_hash_->setStyleSheet("font-family: monospace; font-size: 11px;");
    hash_row->addWidget(hash_label);
    hash_row->addWidget(detail_hash_, 1);
    detail->addLayout(hash_row);
    splitter->addWidget(detail_card);
    splitter->setStretchFactor(0, 1);
    splitter->setSizes({560, 170});
    layout->addWidget(splitter, 1);

    // Any change of a filter; filters_changed reloads only when the filter it
    // describes is new, so typing in the patient field does not query per key.
    const auto changed = [this] { filters_changed(); };
    connect(user_, &QComboBox::currentIndexChanged, this, changed);
    connect(entity_, &QComboBox::currentIndexChanged, this, changed);
    // Choosing a patient can raise both signals, while clearing the field by hand has to be
    // noticed through its text. A second signal for the same choice finds the filter already shown
    // and stops in filters_changed.
    connect(patient_, &Picker::selection_changed, this, changed);
    connect(patient_, &QComboBox::currentTextChanged, this, changed);
    // Each keystroke in the action field restarts the 200 ms wait, so a word typed quickly gives
    // one query, not one per letter. Enter and a choice from the list skip the wait; if the timer
    // still runs out afterwards, it finds the same filter and does nothing.
    auto* action_timer = new QTimer(this);
    action_timer->setSingleShot(true);
    action_timer->setInterval(200);
    connect(action_timer, &QTimer::timeout, this, changed);
    connect(action_->lineEdit(), &QLineEdit::textEdited, action_timer, qOverload<>(&QTimer::start));
    connect(action_->lineEdit(), &QLineEdit::returnPressed, this, changed);
    connect(action_, &QComboBox::currentIndexChanged, this, changed);
    // Unchecking the box brings the dates into the filter at once. Both start at the current day,
    // so the first result is today's rows until a date is changed.
    connect(any_date_, &QCheckBox::toggled, this, [this, changed](bool any) {
        from_->setEnabled(!any);
        to_->setEnabled(!any);
        changed();
    });
    connect(from_, &QDateEdit::dateChanged, this, changed);
    connect(to_, &QDateEdit::dateChanged, this, changed);

    show_detail(nullptr);
    name_typing_fields(this);
    loaded(this, [this] { refresh_data(); });
}

// Reads the controls afresh at each call and changes nothing. An empty optional means the patient
// text names nobody, which is different from a filter with empty fields: the first shows no rows,
// the second leaves those fields open.
std::optional<AuditFilter> AuditLogView::filter() const {
    AuditFilter f;
    f.username = user_->currentData().toString().toStdString();
    const QString patient_text = patient_->currentText().trimmed();
    // Only an empty field means all patients. Text without a chosen patient must not fall through
    // to that, or a half-typed name would show, and export, everybody's rows.
    if (!patient_text.isEmpty()) {
        const QString id = patient_->selected_id();
        if (id.isEmpty()) return std::nullopt;
        f.patient_id = id.toStdString();
    }
    f.entity = entity_->currentData().toString().toStdString();
    const QString action = action_->currentText().trimmed();
    // An emptied field and "All actions" both leave the action empty, so going from one to the
    // other does not reload.
    if (action != kAllActions) f.action = action.toStdString();
    if (!any_date_->isChecked()) {
        f.from_date = from_->date().toString(kDateFormat).toStdString();
        f.to_date = to_->date().toString(kDateFormat).toStdString();
    }
    return f;
}

void AuditLogView::filters_changed() {
    // shown_any_ is false until a page has been drawn and again after reset_session; in that state
    // any change reloads, since shown_filter_ then describes nothing on screen.
    if (shown_any_ && same(filter(), shown_filter_)) return;
    // The old page number belongs to the old filter: page 7 of all rows says nothing about one
    // user's rows.
    pager_->first_page();
    loaded(this, [this] { refresh_data(); });
}

// Brings the user box in line with the accounts in the store, sorted by shown text in the locale's
// order, and keeps the current choice. The box is left untouched when nothing differs.
void AuditLogView::reload_users() {
    const Rows users = db_.get_users();
    std::vector<std::pair<QString, QString>> items;  // (text, username)
    items.reserve(users.size());
    for (const Row& u : users)
        items.push_back({qs(u.text("full_name") + " (" + u.text("username") + ")"), qs(u.text("username"))});
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.first.localeAwareCompare(b.first) < 0; });

    // The box holds one entry more than the accounts, for "All users", so account i sits at i + 1
    // and three accounts make four entries. An account kept only for its filter makes five, so the
    // list is rebuilt each time, and that extra entry goes away once another user is chosen.
    bool same_list = user_->count() == static_cast<int>(items.size()) + 1;
    for (int i = 0; same_list && i < static_cast<int>(items.size()); ++i)
        same_list = user_->itemText(i + 1) == items[i].first && user_->itemData(i + 1).toString() == items[i].second;
    if (same_list) return;

    // The chosen account stays chosen; an account no longer listed keeps its filter too.
    const QString keep = user_->currentData().toString();
    const QString keep_text = user_->currentText();
    // clear() and the additions move the current index. Unblocked, that would run filters_changed
    // in the middle of a refresh with a user nobody chose.
    const QSignalBlocker block(user_);
    user_->clear();
    user_->addItem(kAllUsers, QString());
    for (const auto& [text, username] : items) user_->addItem(text, username);
    int at = user_->findData(keep);
    // The chosen user name is no longer among the accounts. Its old text and value are put back at
    // the end, so the filter, and with it the rows shown, stay the same.
    if (at < 0) {
        user_->addItem(keep_text, keep);
        at = user_->count() - 1;
    }
    user_->setCurrentIndex(at);
}

void AuditLogView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    lists_stale_ = true;
}

void AuditLogView::refresh_data() {
    // Accounts and patients added since the view was last opened are offered,
    // and the choices stay. Refreshes while it stays on screen (live updates,
    // sync passes) read only the trail: typing in the patient field looks
    // patients up by itself.
    if (lists_stale_) {
        reload_users();
        reload_unless_typing(patient_);
        // Cleared only after both lists are read: if a read throws, the flag stays set and the
        // next refresh tries again.
        lists_stale_ = false;
    }
    // Taken after the lists are reloaded, so the count describes the controls as they now stand.
    const std::optional<AuditFilter> f = filter();
    note_->setVisible(!f);
    export_button_->setEnabled(f.has_value());
    const std::int64_t count = f ? db_.count_audit(*f) : 0;
    // The store counts in 64 bits and the pager takes an int, so a larger count is capped rather
    // than wrapped to a negative one. The total is set before populate_table, which asks the pager
    // for its offset and limit.
    pager_->set_total(static_cast<int>(std::min<std::int64_t>(count, std::numeric_limits<int>::max())));
    populate_table();
}

void AuditLogView::populate_table() {
    const std::optional<AuditFilter> f = filter();
    const auto [offset, limit] = pager_->get_offset_limit();
    page_ = f ? db_.get_audit_page(*f, offset, limit) : Rows{};
    // Noted after the page has been read. If that read throws, the old filter stays on record, and
    // the next change of a control still counts as new.
    shown_filter_ = f;
    shown_any_ = true;

    const bool dark = window_is_dark(this);
    int keep = -1;
    // Patients by name and MRN, each read once per fill; an id the registry
    // does not hold (a removed record, a LAN client's typo) is shown as it is.
    std::map<std::string, std::pair<QString, QString>> patients;
    // Fifty rows about one patient cost one lookup. The returned reference points into the map and
    // stays valid as more patients are added, because std::map does not move its entries. An empty
    // id gives empty texts without asking the store.
    auto patient_cell = [&](const std::string& id) -> const std::pair<QString, QString>& {
        auto it = patients.find(id);
        if (it != patients.end()) return it->second;
        std::pair<QString, QString> shown{qs(id), qs(id)};
        if (!id.empty())
            if (const OptRow p = db_.get_patient_by_id(id))
                shown = {patient_item_text(*p), patient_item_text(*p) + " — " + qs(id)};
        return patients.emplace(id, std::move(shown)).first->second;
    };
    // Setting rows and restoring the selection would otherwise raise itemSelectionChanged, and
    // each redraw would fill the detail pane and read the patient again.
    const QSignalBlocker block(table_);
    table_->setRowCount(static_cast<int>(page_.size()));
    // Rows never change: a refresh that reads the same page draws nothing again.
    shown_.begin(page_.size(), dark ? "dark" : "light");
    for (int i = 0; i < static_cast<int>(page_.size()); ++i) {
        const Row& r = page_[static_cast<std::size_t>(i)];
        // Checked before the skip below: an unchanged row is not drawn again but may still be the
        // chosen one.
        if (r.integer("id") == selected_id_) keep = i;
        if (!shown_.needs_drawing(static_cast<std::size_t>(i), r)) continue;
        set_text_cell(table_, i, kTime, qs(r.text("at")))->setData(Qt::UserRole, QVariant::fromValue(r.integer("id")));
        set_text_cell(table_, i, kUser, user_text(r));
        set_text_cell(table_, i, kRole, qs(r.text("role")))->setForeground(QColor(get_role_color(qs(r.text("role")), dark)));
        set_text_cell(table_, i, kDoor, door_text(r));
        set_text_cell(table_, i, kAction, qs(r.text("action")));
        set_text_cell(table_, i, kEntity, qs(r.text("entity")));
        set_text_cell(table_, i, kRecord, qs(r.text("entity_id")));
        const auto& [patient, patient_tip] = patient_cell(r.text("patient_id"));
        set_text_cell(table_, i, kPatient, patient)->setToolTip(patient_tip);
        set_text_cell(table_, i, kSummary, one_line(r.text("summary")));
    }
    fit_identifier_columns(table_);
    // The chosen row stays chosen while it is on the page; a redraw never chooses one.
    table_->selectionModel()->clear();
    // selected_id_ is kept when its row is on another page. Choose row 120, turn the page and come
    // back: it is selected again, and the detail pane has shown it all along.
    if (keep >= 0) table_->selectRow(keep);
}

void AuditLogView::on_row_selected() {
    const auto rows = table_->selectionModel()->selectedRows();
    // An emptied selection leaves the detail pane and selected_id_ as they were; clearing them is
    // left to reset_session.
    if (rows.isEmpty()) return;
    const int at = rows.front().row();
    if (at < 0 || at >= static_cast<int>(page_.size())) return;
    const Row& r = page_[static_cast<std::size_t>(at)];
    selected_id_ = r.integer("id");
    guarded(this, [&] { show_detail(&r); });
}

// Fills the pane from one row, or empties it for null. The pointer leads into page_, which the
// next populate_table replaces, so it is used only during this call.
void AuditLogView::show_detail(const Row* row) {
    if (!row) {
        detail_heading_->setText(kNoRow);
        for (const auto& [key, label] : detail_fields_) label->clear();
        detail_summary_->clear();
        detail_hash_->clear();
        return;
    }
    const Row& r = *row;
    detail_heading_->setText("Row " + qs(r.text("id")));
    QString patient;
    if (const std::string id = r.text("patient_id"); !id.empty()) {
        // The patient by name as well: an id alone is hard to check by eye.
        const OptRow p = db_.get_patient_by_id(id);
        // An id with no patient behind it is shown with a remark, so that a removed or mistyped
        // record is not taken for a failed display.
        patient = p ? patient_item_text(*p) + " — " + qs(id) : qs(id) + " (not in the registry)";
    }
    // Three keys are put together from several columns; the others are column names read straight
    // from the row. A further plain column therefore needs only an entry in the constructor.
    for (const auto& [key, label] : detail_fields_) {
        const std::string k = key;
        if (k == "user") label->setText(user_text(r));
        else if (k == "door") label->setText(door_text(r));
        else if (k == "patient") label->setText(patient);
        else label->setText(qs(r.text(k)));
    }
    detail_summary_->setPlainText(qs(r.text("summary")));
    detail_hash_->setText(qs(r.text("hash")));
}

// Puts the controls back to their starting state without querying. The seven blockers keep the
// changes from each starting a reload with a half-reset filter; the rows are read at the next
// refresh.
void AuditLogView::reset_session() {
    const QSignalBlocker b1(user_), b2(patient_), b3(entity_), b4(action_), b5(any_date_), b6(from_), b7(to_);
    user_->setCurrentIndex(0);
    patient_->reset();
    entity_->setCurrentIndex(0);
    action_->setCurrentIndex(0);
    // filter() reads the action by its text, so the text is set as well as the index. This does
    // not start the typing timer, because textEdited is raised for the user's edits and not for
    // text set by code.
    action_->setEditText(kAllActions);
    any_date_->setChecked(true);
    // The toggled handler normally does this, but its signal is blocked here.
    from_->setEnabled(false);
    to_->setEnabled(false);
    from_->setDate(QDate::currentDate());
    to_->setDate(QDate::currentDate());
    pager_->reset();
    selected_id_ = 0;
    shown_any_ = false;
    lists_stale_ = true;
    {
        const QSignalBlocker block(table_);
        table_->clearSelection();
    }
    show_detail(nullptr);
}

// Takes the filter once, before asking for a file, and uses that copy for the count, the rows and
// the trail entry. Only an export that ran to its end is recorded; cancelling, a store error or a
// file error returns before that.
void AuditLogView::export_csv() {
    const std::optional<AuditFilter> f = filter();
    if (!f) {
        Prompts::get().warning(this, kExportTitle, note_->text());
        return;
    }
    const QString path = Prompts::get().save_file(this, kExportTitle, "audit_log.csv", kCsvFilter);
    if (path.isEmpty()) return;

    // Walked newest first by id, so rows written meanwhile (above the first
    // one read) neither shift nor repeat what the file holds.
    std::atomic<bool> cancel{false};
    // Written by the work and read by the progress callback while it runs, hence atomic. The total
    // starts at 1, and is at least 1 after counting, so the progress division never meets a zero.
    std::atomic<std::int64_t> written{0}, total{1};
    std::optional<QString> reason;
    QString store_error;
    bool cancelled = false;
    run_beside_interface(
        this, kExportTitle, "Writing the audit log...", kProgressAfterMs,
        [&] {
            // Failures are caught inside the work and carried out in store_error, reason or
            // cancelled, so the prompts are opened after run_beside_interface has returned.
            try {
                total = std::max<std::int64_t>(1, db_.count_audit(*f));
                std::int64_t before = std::numeric_limits<std::int64_t>::max();
                bool header = true, more = true;
                std::string part;
                // Called again for each next part; an empty part ends the file. The returned view
                // points into "part", which therefore lives outside the lambda and is refilled
                // only at the next call. The header comes first, so a filter without rows still
                // gives a file with column names.
                reason = write_file_in_parts(path, [&]() -> std::string_view {
                    part.clear();
                    if (header) {
                        append_csv_row(part, std::vector<std::string>(std::begin(kCsvColumns), std::end(kCsvColumns)));
                        header = false;
                        return part;
                    }
                    if (!more) return {};
                    if (cancel) throw ExportCancelled{};
                    const Rows rows = db_.get_audit_rows_before(*f, before, kExportChunk);
                    // A short chunk is the last one: 12,000 rows come as 5,000, 5,000 and 2,000.
                    // With exactly 10,000 a third read finds nothing and returns an empty part,
                    // which ends the file just the same.
                    more = static_cast<int>(rows.size()) == kExportChunk;
                    std::vector<std::string> fields(std::size(kCsvColumns));
                    for (const Row& r : rows) {
                        for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = r.text(kCsvColumns[i]);
                        append_csv_row(part, fields);
                        // Rows come newest first, so after the loop this is the chunk's lowest id.
                        // If the chunk ended at id 7001, the next one starts below 7001.
                        before = r.integer("id");
                    }
                    written += static_cast<std::int64_t>(rows.size());
                    return part;
                });
            } catch (const ExportCancelled&) {
                cancelled = true;
            } catch (const StoreError& e) {
                store_error = qs(e.what());
            }
        },
        &cancel, [&] { return static_cast<int>(std::min<std::int64_t>(1000, 1000 * written / total)); });
    if (cancelled) return;
    if (!store_error.isEmpty()) {
        Prompts::get().critical(this, "Export Failed", store_error);
        return;
    }
    if (reason) {
        Prompts::get().critical(this, "Export Failed", "The audit log could not be exported to:\n" + path + "\n\n" + *reason);
        return;
    }
    // The trail leaves the workstation: that is noted in the trail itself.
    const std::int64_t rows = written;
    guarded(this, [&] {
        // Carries the filter's patient, so an export of one patient's rows is found again under
        // that patient; it is empty when the export was not limited to one.
        AuditRecord record = audit_of("export_audit", "audit", "", f->patient_id);
        record.summary = std::to_string(rows) + " rows to " + path.toStdString();
        desk_context(db_).record(std::move(record));
    });
    // The path is added after arg() has run, so a "%1" in a file name is left as it is.
    Prompts::get().information(this, "Export Complete", QString("Exported %1 audit rows to:\n").arg(rows) + path);
    // Brings the entry just recorded into view if the current filter and page include it.
    loaded(this, [this] { refresh_data(); });
}

// The check gets the path of the database file rather than this view's connection. An empty result
// means the walk itself failed, which is reported apart from a chain that was walked and found
// broken.
void AuditLogView::verify_chain() {
    const std::string path = db_.path();
    std::optional<AuditCheck> check;
    QString error;
    run_beside_interface(this, "Verify Chain", "Walking the audit chain...", kProgressAfterMs, [&] {
        try {
            check = Database::verify_audit_chain(path);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    });
    if (!check) {
        Prompts::get().critical(this, "Verify Chain", error);
        return;
    }
    // Set when the walk met a row that does not fit the chain; the text shown comes from the check
    // in both cases.
    if (check->first_bad)
        Prompts::get().critical(this, "Audit Chain Broken", qs(check->text()));
    else
        Prompts::get().information(this, "Audit Chain Verified", qs(check->text()));
}

}  // namespace medivane
