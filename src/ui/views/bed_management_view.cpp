/*
 * Draws the wards as a grid of bed cards and runs the desk's actions on them: admitting,
 * discharging, recording vitals and adding a bed. A refresh reads the beds of the chosen ward,
 * counts them, hands each row to its card and lays the cards out again only when their list or
 * order changed. Each card keeps the row it was last given, and its buttons act on that row, so an
 * action works from the state the user was looking at. Actions run inside guarded() and are
 * followed by a reload when something may have changed, which brings the cards back in line with
 * the store.
 */
#include "ui/views/bed_management_view.h"

#include <array>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/money.h"
#include "db/database.h"
#include "services/commands/wards.h"
#include "services/desk_session.h"
#include "ui/components/dialog_buttons.h"
#include "ui/components/guarded.h"
#include "ui/components/picker.h"
#include "ui/components/prompts.h"
#include "ui/components/record_pickers.h"
#include "ui/components/table_helpers.h"
#include "ui/components/tile_layout.h"
#include "ui/dialogs/add_bed_dialog.h"
#include "ui/dialogs/record_vitals_dialog.h"
#include "ui/components/qt_text.h"
#include "ui/components/keyed_text.h"
#include "ui/styles.h"

namespace medivane {

namespace {

// The labels show stored text such as names, so markup detection is off: a name holding angle
// brackets appears as typed instead of being read as HTML. The object name is what the card's
// style rules select on.
QLabel* plain_label(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* card_button(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The card's own colours (not part of the themes): one sheet per theme and
// free/occupied, built once.
const QString& card_style(bool is_dark, bool available) {
    // The sheets are built on the first call and kept for the life of the program, so cards of the
    // same look share one string. The tone colours are baked in at that moment too.
    static const std::array<QString, 4> sheets = [] {
        struct Colours { const char *bg, *number, *patient, *tag_bg, *tag_border, *border, *badge, *badge_bg; };
        // Row order is light occupied, light free, dark occupied, dark free. The dark test in the
        // loop and the index in the return statement both depend on it, so a row cannot be moved
        // alone.
        const Colours c[4] = {
            {"#ffffff", "#0f172a", "#0f172a", "#f1f5f9", "#cbd5e1", "#f59e0b", "#b45309", "rgba(245, 158, 11, 0.2)"},
            {"#ffffff", "#0f172a", "#0f172a", "#f1f5f9", "#cbd5e1", "#10b981", "#047857", "rgba(16, 185, 129, 0.2)"},
            {"#121a29", "#ffffff", "#f8fafc", "#1e293b", "#334155", "#d97706", "#fbbf24", "rgba(245, 158, 11, 0.2)"},
            {"#121a29", "#ffffff", "#f8fafc", "#1e293b", "#334155", "#059669", "#34d399", "rgba(16, 185, 129, 0.2)"},
        };
        // Shared by the ventilator and oxygen tags. Its two markers are filled per sheet before
        // the finished text goes into the outer string as a single argument.
        const QString tag = "background-color: %1; border: 1px solid %2; padding: 2px 6px; border-radius: 4px; "
                            "font-size: 10px; font-weight: bold;";
        std::array<QString, 4> out;
        for (int i = 0; i < 4; ++i) {
            const bool dark = i >= 2;
            const QString muted = tone_colour(Tone::Muted, dark);
            // All values go into one arg() call, which replaces the markers in a single pass.
            // Chained calls would search the text already inserted as well.
            out[i] = QString("QFrame#bedCard { background-color: %1; border: 2px solid %2; border-radius: 12px; "
                             "padding: 14px; }\n"
                             "QLabel, QWidget#patientRow { background: transparent; }\n"
                             "QLabel#bedNumber { font-size: 16px; font-weight: bold; color: %3; }\n"
                             "QLabel#bedBadge { color: %4; background-color: %5; padding: 3px 8px; "
                             "border-radius: 10px; font-size: 11px; font-weight: bold; }\n"
                             "QLabel#bedWard { color: %6; font-size: 12px; font-weight: 600; }\n")
                         .arg(c[i].bg, c[i].border, c[i].number, c[i].badge, c[i].badge_bg, muted) +
                     QString("QLabel#ventilatorTag { color: %2; %1 }\nQLabel#oxygenTag { color: %3; %1 }\n")
                         .arg(tag.arg(c[i].tag_bg, c[i].tag_border), tone_colour(Tone::Accent, dark),
                              tone_colour(Tone::Success, dark)) +
                     QString("QLabel#patientLabel, QLabel#patientName { color: %1; font-size: 13px; }\n"
                             "QLabel#patientName { font-weight: bold; }\n"
                             "QLabel#admittedLine { color: %2; font-size: 11px; }\n"
                             "QLabel#intakeLine { color: %2; font-size: 11px; font-style: italic; }\n"
                             "QPushButton#dischargeButton { background-color: #dc2626; color: white; "
                             "font-weight: bold; border-radius: 6px; padding: 7px; border: none; }\n"
                             "QPushButton#admitButton { background-color: #047857; color: white; "
                             "font-weight: bold; border-radius: 6px; padding: 7px; border: none; }\n")
                         .arg(c[i].patient, muted);
        }
        return out;
    }();
    // A free bed in the dark theme gives 2 + 1 = 3, the last sheet; an occupied one in the light
    // theme gives 0, the first.
    return sheets[(is_dark ? 2 : 0) + (available ? 1 : 0)];
}

}  // namespace

// ---- a bed card ----

BedCard::BedCard(QWidget* parent) : QFrame(parent) {
    // Widgets for free and occupied beds are all created here, once. show_bed() fills in the texts
    // and shows those that apply, so a card can change state without being rebuilt. The name set
    // here is the one the frame rule of the style sheet matches.
    setObjectName("bedCard");
    setProperty("class", "bed-card");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* top = new QHBoxLayout;
    number_ = plain_label("bedNumber", this);
    badge_ = plain_label("bedBadge", this);
    badge_->setMinimumHeight(22);  // the rounded ends need twice the corner radius
    top->addWidget(number_);
    top->addStretch();
    top->addWidget(badge_);
    layout->addLayout(top);

    ward_line_ = plain_label("bedWard", this);
    layout->addWidget(ward_line_);

    auto* equipment = new QHBoxLayout;
    ventilator_ = plain_label("ventilatorTag", this);
    ventilator_->setText("🫁 Ventilator");
    oxygen_ = plain_label("oxygenTag", this);
    oxygen_->setText("💨 O₂ Port");
    equipment->addWidget(ventilator_);
    equipment->addWidget(oxygen_);
    equipment->addStretch();
    layout->addLayout(equipment);

    // A widget of its own rather than a bare layout, so the caption and the name can be hidden
    // together with one call.
    patient_row_ = new QWidget(this);
    patient_row_->setObjectName("patientRow");
    auto* patient = new QHBoxLayout(patient_row_);
    patient->setContentsMargins(0, 0, 0, 0);
    patient->setSpacing(0);
    auto* patient_label = plain_label("patientLabel", patient_row_);
    patient_label->setText("Patient: ");
    patient_name_ = plain_label("patientName", patient_row_);
    patient->addWidget(patient_label);
    patient->addWidget(patient_name_, 1);
    layout->addWidget(patient_row_);
    admitted_ = plain_label("admittedLine", this);
    layout->addWidget(admitted_);
    news2_ = plain_label("news2Badge", this);
    news2_->setAccessibleName("NEWS2");
    // Stays hidden until show_bed() is given an occupied bed with a score.
    news2_->hide();
    // The stretch beside the badge keeps it at its natural width; added directly to the column it
    // would be drawn across the whole card.
    auto* score_row = new QHBoxLayout;
    score_row->addWidget(news2_);
    score_row->addStretch();
    layout->addLayout(score_row);
    intake_ = plain_label("intakeLine", this);
    intake_->setText("Ready for new inpatient intake.");
    layout->addWidget(intake_);

    // Cards of one grid row share its height; the room left over goes above
    // the buttons, not into the labels.
    layout->addStretch(1);
    vitals_ = card_button(QString::fromUtf8("📋 Record Vitals"), "vitalsButton", this);
    discharge_ = card_button("Discharge Patient", "dischargeButton", this);
    admit_ = card_button("Admit Patient", "admitButton", this);
    layout->addWidget(vitals_);
    layout->addWidget(discharge_);
    layout->addWidget(admit_);
}

void BedCard::show_bed(const Row& bed, bool is_dark) {
    // Collects everything the card displays into one string for comparison with the last one. The
    // theme letter comes first, so a theme switch redraws an unchanged bed. The separator keeps
    // fields apart: ward "A1" with number "2" differs from ward "A" with number "12". A missing or
    // null field becomes a zero character, which differs from an empty text. A newly displayed
    // field must join the list below, or its changes will not appear.
    QString shown = is_dark ? "d" : "l";
    for (const char* key : {"id", "ward", "number", "type", "status", "patient_id", "patient_name", "ventilator",
                            "oxygen", "admitted_date", "news2_score", "news2_band", "news2_recorded_at"})
        shown += QChar(0x1f) + (!bed.has(key) || bed.is_null(key) ? QString(QChar(0)) : qs(bed.text(key)));
    const bool scored = bed.has("news2_score") && !bed.is_null("news2_score");
    // Stored before the early return, because the row also carries fields outside the comparison.
    // The admission dialog reads daily_rate from it, and that has to be current even when the card
    // itself is not redrawn.
    bed_ = bed;
    if (shown == shown_) return;
    shown_ = shown;

    const std::string status = bed.text("status");
    const bool occupied = status == "Occupied";
    // Green marks a free bed; amber any other status.
    const bool available = status == "Available";
    const int variant = (is_dark ? 2 : 0) + (available ? 1 : 0);
    // Applying a style sheet makes Qt restyle the card and its children, so it is done only when
    // the look changes. The initial -1 matches none of the values 0 to 3, which makes the first
    // call style the card.
    if (variant != variant_) {
        variant_ = variant;
        setStyleSheet(card_style(is_dark, available));
    }
    setProperty("bed_id", qs(bed.text("id")));
    number_->setText(qs(bed.text("number")));
    badge_->setText("● " + qs(status));
    ward_line_->setText(qs(bed.text("ward") + " • " + bed.text("type")));
    ventilator_->setVisible(bed.integer("ventilator") != 0);
    oxygen_->setVisible(bed.integer("oxygen") != 0);

    patient_row_->setVisible(occupied);
    admitted_->setVisible(occupied);
    discharge_->setVisible(occupied);
    vitals_->setVisible(occupied);
    news2_->setVisible(occupied && scored);
    // Text, colours and tooltip are set only when the badge is visible. A bed that loses its
    // patient keeps the old score in the hidden label, and the next scored patient overwrites it.
    if (occupied && scored) {
        news2_->setText(QString("NEWS2 %1 \u00b7 %2").arg(qs(bed.text("news2_score")), qs(bed.text("news2_band"))));
        news2_->setStyleSheet(badge_style(news2_badge(qs(bed.text("news2_band")))));
        news2_->setToolTip("Latest complete score, measured " + qs(bed.text("news2_recorded_at")));
    }
    // These two follow occupied, not available: a status other than Occupied gets the intake line
    // and the Admit button even when the frame is amber. Whether the admission goes through is for
    // admit() to decide.
    intake_->setVisible(!occupied);
    admit_->setVisible(!occupied);
    if (occupied) {
        // An occupied bed may come without a name or a date; neutral words then fill the line, so
        // that it does not end after its caption.
        patient_name_->setText(bed.is_null("patient_name") || bed.text("patient_name").empty()
                                   ? QString("Assigned")
                                   : qs(bed.text("patient_name")));
        admitted_->setText("Admitted: " + (bed.is_null("admitted_date") || bed.text("admitted_date").empty()
                                               ? QString("Recent")
                                               : qs(bed.text("admitted_date"))));
    }
}

// ---- the view ----

namespace {
// Kept as the first entry of the filter, where reset_session() selects it by index 0. The text
// itself is passed to the bed query, so it is more than a caption.
const QString kAllWards = "All";
}  // namespace


// The database is held by reference and has to outlive the view.
BedManagementView::BedManagementView(Database& db, QWidget* parent) : QWidget(parent), db_(db) {
    setObjectName("BedManagementView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(16);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    auto* filter_label = new QLabel("Filter Ward:", this);
    ward_filter_ = new QComboBox(this);
    ward_filter_->setObjectName("wardFilter");
    ward_filter_->addItem(kAllWards);
    filter_label->setBuddy(ward_filter_);
    counts_ = new QLabel(this);
    counts_->setObjectName("bedCounts");
    // Rich text is needed for the bold figures. Only numbers are inserted into this label, no
    // stored text.
    counts_->setTextFormat(Qt::RichText);
    counts_->setStyleSheet("font-weight: bold; font-size: 13px;");
    auto* add = new QPushButton("➕ Add New Bed", this);
    add->setObjectName("addBedButton");
    set_keyed_text(add, "add_bed", "Add New Bed", "➕ ");
    add->setProperty("class", "primary-button");
    add->setCursor(Qt::PointingHandCursor);
    top->addWidget(filter_label);
    top->addWidget(ward_filter_, 1);
    top->addStretch();
    top->addWidget(counts_);
    top->addWidget(add);
    layout->addLayout(top);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("bedScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    grid_host_ = new QWidget;
    grid_host_->setObjectName("bedGrid");
    grid_host_->setAttribute(Qt::WA_TranslucentBackground);
    grid_host_->setStyleSheet("QWidget#bedGrid { background: transparent; }");
    // Cards of one height, three to a row where the width takes them (fewer
    // on a narrow window); a few beds stay card-sized at the top instead of
    // stretching to the view's height.
    grid_ = new TileLayout({.min_tile_width = 220, .max_columns = 3, .uniform_height = true}, grid_host_);
    grid_->setSpacing(16);
    // The scroll area takes ownership of the host here, which is why the host was created without
    // a parent. Its layout has to be installed before this call for the scroll area to size it
    // properly.
    scroll->setWidget(grid_host_);
    layout->addWidget(scroll, 1);

    // Connected after the first entry was added, since that insertion changes the current index
    // and would start a load before the grid is ready.
    connect(ward_filter_, &QComboBox::currentIndexChanged, this, [this] { reload(); });
    connect(add, &QPushButton::clicked, this, &BedManagementView::open_add_bed_dialog);

    reload();
}

// The view's own reloads (after an action or a filter change) show a store
// failure in the view instead of letting it escape the event loop.
void BedManagementView::reload() {
    loaded(this, [this] { refresh_data(); });
}

// Signals are blocked so that moving the filter does not query the store. The cards still show the
// former selection until the next refresh.
void BedManagementView::reset_session() {
    const QSignalBlocker block(ward_filter_);
    ward_filter_->setCurrentIndex(0);
}

// "All", the wards a bed can be added to, then any other ward the beds name
// (a LAN client or an older file may use its own); the chosen ward stays chosen.
void BedManagementView::fill_ward_filter() {
    QStringList wards = {kAllWards};
    wards << AddBedDialog::kWards;
    for (const Row& ward : db_.get_ward_occupancy()) {
        const QString name = qs(ward.text("ward"));
        if (!name.isEmpty() && !wards.contains(name)) wards << name;
    }
    const QString chosen = ward_filter_->currentText();
    // The chosen ward may no longer be named by a bed or by the fixed list. Keeping it as an entry
    // stops the filter from jumping to another ward during a refresh.
    if (!wards.contains(chosen)) wards << chosen;
    QStringList shown;
    for (int i = 0; i < ward_filter_->count(); ++i) shown << ward_filter_->itemText(i);
    if (shown == wards) return;
    // Clearing and refilling both change the current index. Unblocked, each change would call
    // reload(), which comes back into this function while the list is half built.
    const QSignalBlocker block(ward_filter_);
    ward_filter_->clear();
    ward_filter_->addItems(wards);
    // The text is sure to be found, because it was added to the list above if it was absent.
    ward_filter_->setCurrentText(chosen);
}

void BedManagementView::refresh_data() {
    // Has to come first: the query below takes its ward from the filter's current text.
    fill_ward_filter();
    const Rows beds = db_.get_beds_with_news2(ward_filter_->currentText().toStdString());
    const std::size_t total = beds.size();
    std::size_t occupied = 0;
    // Only Occupied is counted, and the third figure is the remainder: 10 beds with 6 occupied
    // read as 10, 6 and 4.
    for (const Row& b : beds) occupied += b.text("status") == "Occupied" ? 1 : 0;
    // Two blanks each side of the bars survive only as preformatted text.
    counts_->setText(QString("<span style=\"white-space: pre\">Beds: <b>%1</b> Total  |  <b>%2</b> Occupied  |  "
                             "<b>%3</b> Available</span>")
                         .arg(total)
                         .arg(occupied)
                         .arg(total - occupied));

    // Every listed bed's card is created or updated in this pass, before any layout work. Since a
    // bed ID keeps its card, comparing pointers is enough to tell whether the same beds stand in
    // the same order; if so, the refresh is finished.
    std::vector<BedCard*> order;
    order.reserve(total);
    for (const Row& b : beds) order.push_back(create_bed_card(b));
    if (order == placed_) return;

    // The set or order of beds changed (a filter, a new bed): place the cards
    // again; cards of beds not listed wait hidden for the next time.
    for (BedCard* card : placed_) grid_->removeWidget(card);
    // All former cards have left the layout by now, so adding the new list from the start gives
    // the grid the order of the query.
    for (BedCard* card : order) grid_->addWidget(card);
    // Leaving a layout does not hide a widget; the card is still a child of the host and would
    // stay painted at its old place. With A, B, C placed before and A, C listed now, B has a
    // negative index and is hidden.
    for (BedCard* card : placed_) card->setVisible(grid_->indexOf(card) >= 0);
    for (BedCard* card : order) card->setVisible(true);
    placed_ = std::move(order);
}

BedCard* BedManagementView::create_bed_card(const Row& bed) {
    const QString id = qs(bed.text("id"));
    // A reference into the map: looking up an unknown ID inserts a null pointer, and the
    // assignment below fills that same slot.
    BedCard*& card = cards_[id];
    if (!card) {
        card = new BedCard(grid_host_);
        // Hidden until refresh_data() has given it a place in the grid.
        card->hide();
        // The lambdas copy the card pointer, not the reference to the map slot, and ask for the
        // row at the time of the click. They therefore act on the latest row given to the card,
        // not on the one it was created with.
        connect(card->admit_button(), &QPushButton::clicked, this, [this, card] { open_admit_dialog(card->bed()); });
        connect(card->vitals_button(), &QPushButton::clicked, this, [this, card] { open_vitals_dialog(card->bed()); });
        connect(card->discharge_button(), &QPushButton::clicked, this,
                [this, card] { discharge_bed(qs(card->bed().text("id"))); });
    }
    card->show_bed(bed, window_is_dark(this));
    return card;
}

void BedManagementView::open_admit_dialog(const Row& bed) {
    bool changed = false;
    guarded(this, [&] {
        AdmitPatientDialog dialog(db_, bed, this);
        // A refusal counts as a change, since it means the card no longer matches the store. A
        // plain cancel leaves the view as it is.
        changed = dialog.exec() == QDialog::Accepted || dialog.refused();
    });
    if (changed) reload();
}

void BedManagementView::open_vitals_dialog(const Row& bed) {
    bool recorded = false;
    guarded(this, [&] {
        // The ID and the name come from the same row, so the dialog is opened for the patient the
        // card was showing. After a recording the reload fetches the score again.
        RecordVitalsDialog dialog(db_, bed.text("patient_id"), bed.text("patient_name"), this);
        recorded = dialog.exec() == QDialog::Accepted;
    });
    if (recorded) reload();
}

void BedManagementView::discharge_bed(const QString& bed_id) {
    const auto it = cards_.find(bed_id);
    if (it == cards_.end()) return;
    // A copy, not a reference: should the card be given a newer row while the question is open,
    // the patient sent to discharge() is still the one the user agreed to.
    const Row bed = it->second->bed();
    const std::string name = bed.text("patient_name").empty() ? "the patient" : bed.text("patient_name");
    if (!Prompts::get().question(this, "Confirm Discharge",
                                 qs("Are you sure you want to discharge " + name + " and vacate bed " +
                                    bed.text("number") + "?")))
        return;
    guarded(this, [&] {
        try {
            // Only the patient the card showed: a LAN client may have discharged
            // or re-admitted the bed since this refresh.
            CommandContext ctx = desk_context(db_);
            const auto r = discharge(ctx, bed.text("id"), bed.text("patient_id"));
            if (!r) Prompts::get().warning(this, "Bed Changed", qs(r.message()));
        } catch (const StoreError& e) {
            // Store errors get a title naming the action; other exceptions pass on to guarded().
            Prompts::get().critical(this, "Discharge Failed", QString::fromUtf8(e.what()));
        }
    });
    // Reached after success, refusal and failure alike. After a refusal in particular the card is
    // out of date and has to be read again.
    reload();
}

void BedManagementView::open_add_bed_dialog() {
    bool added = false;
    guarded(this, [&] {
        AddBedDialog dialog(db_, this);
        added = dialog.exec() == QDialog::Accepted;
    });
    // The reload also refills the ward filter. With another ward selected, the new bed is stored
    // but not listed until the filter covers it.
    if (added) reload();
}

// ---- the admission dialog ----

AdmitPatientDialog::AdmitPatientDialog(Database& db, const Row& bed, QWidget* parent)
    : QDialog(parent), db_(db), bed_(bed) {
    setObjectName("AdmitPatientDialog");
    setWindowTitle(qs("Admit Patient to Bed " + bed.text("number")));
    setFixedWidth(560);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);

    auto* heading = plain_label("admitHeading", this);
    heading->setText(qs("Admit to " + bed.text("ward") + " - " + bed.text("number")));
    heading->setStyleSheet("font-size: 16px; font-weight: bold;");
    set_tone(heading, Tone::Accent);
    layout->addWidget(heading);
    auto* info = plain_label("bedInfo", this);
    info->setText(qs("Type: " + bed.text("type") + "  |  Daily Rate: " +
                     money_text(currency_symbol(db_), to_cents(bed.real("daily_rate")))));
    info->setStyleSheet("font-size: 12px;");
    set_tone(info, Tone::Muted);
    layout->addWidget(info);
    auto* label = new QLabel("Select Patient for Admission *:", this);
    layout->addWidget(label);

    // Only patients without a bed, whatever status an older file gave them.
    picker_ = new Picker(patient_source(db_, patient_item_text, true), this);
    picker_->setObjectName("patientPicker");
    label->setBuddy(picker_);
    layout->addWidget(picker_);
    auto* none = plain_label("noPatients", this);
    none->setText("⚠️ No unadmitted patients currently available in registry.");
    layout->addWidget(none);
    // Asked once, when the dialog opens: either the picker or the note is visible, never both.
    const bool offered = !picker_->is_empty();
    picker_->setVisible(offered);
    none->setVisible(!offered);

    auto* confirm = add_dialog_buttons(this, layout, "Confirm Admission");
    enable_when_chosen(confirm, {{picker_, "patient", "No unadmitted patients currently available in registry."}});
    connect(confirm, &QPushButton::clicked, this, &AdmitPatientDialog::confirm_admit);
}

void AdmitPatientDialog::confirm_admit() {
    // The method is public and can be called without the button, so it repeats the checks. With
    // nobody to choose, the note is already on screen and no further message is given.
    if (picker_->is_empty()) return;
    const QString patient_id = picker_->selected_id();
    if (patient_id.isEmpty()) {
        Prompts::get().warning(this, "Select Patient", "Choose a patient from the list.");
        return;
    }
    // Empty until admit() has returned. When guarded() reports failure the method leaves before
    // reading it, so the accesses below find a value.
    std::optional<Outcome<Done>> r;
    // The store checks the bed and the patient as they are now, and the bed
    // takes the name the registry holds. A store that cannot answer is no
    // refusal: the dialog stays open with the choice.
    if (!guarded(this, [&] {
            CommandContext ctx = desk_context(db_);
            r = admit(ctx, bed_.text("id"), patient_id.toStdString());
        }))
        return;
    if (r->ok()) {
        accept();
        return;
    }
    Prompts::get().critical(this, "Admission Failed", qs(r->message()));
    // exec() returns the same code for a refusal as for a cancel. This flag, set before the dialog
    // closes, lets the view tell them apart and reload.
    refused_ = true;
    reject();
}

}  // namespace medivane
