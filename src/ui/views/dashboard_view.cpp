/*
 * Builds the dashboard page once in the constructor and afterwards only rewrites its contents from
 * the store. refresh_data brings in new figures: it sets the card labels, then reloads the
 * appointment list for the current day and rebuilds the ward bars. The cards are reached by
 * position, so the order in which they are created has to agree with the CardColumn values. The
 * list gets its rows through a chunked model whose queries read today_, so that day must be set
 * before the model reloads. Shortcut buttons emit navigate_to_signal and leave the change of view
 * to whoever is connected.
 */
#include "ui/views/dashboard_view.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "core/clock.h"
#include "core/modules.h"
#include "core/money.h"
#include "db/database.h"
#include "db/hospital_settings.h"
#include "ui/components/chunked_table_model.h"
#include "ui/components/guarded.h"
#include "ui/components/table_helpers.h"
#include "ui/components/tile_layout.h"
#include "ui/styles.h"
#include "ui/view_table.h"
#include "ui/components/qt_text.h"
#include "ui/components/keyed_text.h"

namespace medivane {

namespace {

// These values index cards_, which create_metric_card fills in call order, so they must follow the
// order of cards_shown in the constructor. With kToday at 2, the third entry there has to be the
// appointments card; swapping two entries without swapping the names here would write one figure
// under another's title.
enum CardColumn { kPatients, kOccupancy, kToday, kAlerts, kRevenue, kAtRisk };

void set_class(QWidget* w, const char* style_class) { w->setProperty("class", style_class); }

// Plain text is forced because a QLabel otherwise guesses the format, and a ward name holding
// angle brackets could be read as markup instead of shown as typed.
QLabel* text_label(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A missing key or a value that is not a number gives "0". A floating value is cut toward zero, so
// 12.9 becomes 12. The result carries no digit grouping, and refresh_data relies on the exact text
// "0" to recognise a hospital without beds.
QString number_text(const Json& metrics, const char* key) {
    auto it = metrics.find(key);
    if (it == metrics.end() || !it->is_number()) return "0";
    return QString::number(it->is_number_integer() ? it->get<std::int64_t>()
                                                    : static_cast<std::int64_t>(it->get<double>()));
}

double real_of(const Json& metrics, const char* key) {
    auto it = metrics.find(key);
    return it != metrics.end() && it->is_number() ? it->get<double>() : 0.0;
}

// The headers and the field names below run in parallel: column 3 is headed Time and reads the
// time field. The model's display code also counts on Status being column 4.
const QStringList kAppointmentHeaders = {"Token", "Patient", "Doctor", "Time", "Status"};
const char* const kAppointmentFields[] = {"token_number", "patient_name", "doctor_name", "time", "status"};

}  // namespace

DashboardView::DashboardView(Database& db, QWidget* parent) : QWidget(parent), db_(db) {
    setObjectName("DashboardView");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet("QScrollArea { background: transparent; border: none; }");
    outer->addWidget(scroll);

    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);

    // Banner with the emergency shortcut.
    auto* banner = new QFrame;
    banner->setObjectName("DashboardBanner");
    banner->setStyleSheet("QFrame#DashboardBanner { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                          "stop:0 #1e3a8a, stop:1 #0f172a); border: 1px solid #2563eb; border-radius: 12px; "
                          "padding: 16px 20px; }");
    auto* banner_row = new QHBoxLayout(banner);
    auto* banner_text = new QVBoxLayout;
    auto* hub_title = text_label("Hospital Workstation Control Hub");
    hub_title->setStyleSheet("font-size: 18px; font-weight: bold; color: #ffffff;");
    hub_title->setWordWrap(true);
    auto* hub_line = text_label("Real-time clinical census, inpatient occupancy, and outpatient flow monitoring.");
    hub_line->setStyleSheet("font-size: 12px; color: #93c5fd;");
    hub_line->setWordWrap(true);
    banner_text->addWidget(hub_title);
    banner_text->addWidget(hub_line);
    banner_row->addLayout(banner_text, 1);
    auto* emergency = new QPushButton("🚨 Emergency Intake");
    emergency->setObjectName("EmergencyIntakeButton");
    set_keyed_text(emergency, "emergency", "Emergency Intake", "🚨 ");
    emergency->setCursor(Qt::PointingHandCursor);
    emergency->setStyleSheet("QPushButton { background-color: #dc2626; color: #ffffff; font-weight: bold; "
                             "font-size: 13px; padding: 10px 18px; border-radius: 8px; border: none; }");
    connect(emergency, &QPushButton::clicked, this,
            [this] { emit navigate_to_signal(kPatientRegistryView, view_title(kPatientRegistryView)); });
    banner_row->addWidget(emergency);
    layout->addWidget(banner);

    // Metric cards: one row where they fit, wrapping onto more rows where a
    // large figure makes them wider than the window allows.
    auto* grid = new TileLayout({.min_tile_width = 170, .fill_row = true});
    grid->setSpacing(16);
    struct CardDef { const char* title; Tone tone; const char* value; const char* subtext; };
    // Until the first refresh reads the currency setting.
    const std::string no_revenue = money_text(setting_default::kCurrency, 0);
    // The value column holds bare pointers, so no_revenue has to stay a named string that lives as
    // long as this array; calling c_str on a temporary in the entry would leave the pointer
    // dangling before the loop reads it.
    const CardDef cards_shown[] = {
        {"TOTAL PATIENTS", Tone::Accent, "0", "👥 Active Records"},
        {"BED OCCUPANCY", Tone::Warning, "0%", "🛏️ Inpatient Census"},
        {"TODAY'S APPOINTMENTS", Tone::Success, "0", "📅 OPD Consultations"},
        {"PHARMACY ALERTS", Tone::Danger, "0", "⚠️ Low Stock Reorder"},
        {"REVENUE BILLED", Tone::Violet, no_revenue.c_str(), "💳 Settled & Pending"},
        {"PATIENTS AT RISK", Tone::Danger, "0", "🚨 NEWS2 5+ or a single 3"},
    };
    for (int i = 0; i < 6; ++i) {
        QFrame* card = create_metric_card(cards_shown[i].title, cards_shown[i].value, cards_shown[i].subtext, cards_shown[i].tone);
        if (i == kAtRisk) {
            auto* list = new QPushButton("View list", card);
            list->setObjectName("AtRiskListButton");
            list->setProperty("class", "secondary-button");
            list->setCursor(Qt::PointingHandCursor);
            connect(list, &QPushButton::clicked, this, [this] { guarded(this, [this] { show_patients_at_risk(); }); });
            card->layout()->addWidget(list);
        }
        grid->addWidget(card);
    }
    layout->addLayout(grid);

    // Module shortcuts; the main window ignores those the role may not open.
    auto* shortcuts = new QFrame;
    set_class(shortcuts, "content-card");
    auto* shortcut_box = new QVBoxLayout(shortcuts);
    shortcut_box->setContentsMargins(16, 12, 16, 12);
    shortcut_box->setSpacing(8);
    auto* caption = text_label("QUICK SHORTCUTS:");
    caption->setStyleSheet("font-size: 11px; font-weight: bold; letter-spacing: 0.5px;");
    set_tone(caption, Tone::Muted);
    set_keyed_text(caption, "quick_shortcuts", "QUICK SHORTCUTS:");
    shortcut_box->addWidget(caption);
    // The buttons wrap onto a second row rather than widen the view.
    auto* shortcut_row = new TileLayout({.fill_row = true});
    shortcut_row->setSpacing(12);
    shortcut_box->addLayout(shortcut_row);
    add_action_btn(shortcut_row, "➕ Register Patient", kPatientRegistryView, view_title(kPatientRegistryView));
    add_action_btn(shortcut_row, "📅 Book Appointment", kAppointmentsView, view_title(kAppointmentsView));
    add_action_btn(shortcut_row, "🛏️ Allocate Bed", kBedManagementView, view_title(kBedManagementView));
    add_action_btn(shortcut_row, "📋 Write Rx", kEHRView, view_title(kEHRView));
    add_action_btn(shortcut_row, "💊 Dispense Medicine", kPharmacyView, view_title(kPharmacyView));
    add_action_btn(shortcut_row, "💳 Generate Invoice", kBillingView, view_title(kBillingView));
    layout->addWidget(shortcuts);

    auto* lower = new QHBoxLayout;
    lower->setSpacing(20);

    // Appointments: every one, read in chunks as the user scrolls.
    auto* consult_card = new QFrame;
    set_class(consult_card, "content-card");
    auto* consult = new QVBoxLayout(consult_card);
    consult->setContentsMargins(16, 16, 16, 16);
    consult->setSpacing(12);
    auto* consult_header = new QHBoxLayout;
    auto* consult_title = text_label("Today's Patient Consultations & Status");
    set_class(consult_title, "section-header");
    // Beside the ward card at the smallest window, the title takes two lines
    // rather than push the row wider than the view.
    consult_title->setWordWrap(true);
    consult_header->addWidget(consult_title);
    consult_header->addStretch();
    auto* view_all = new QPushButton;
    set_pointed_text(view_all, "View All Appointments →");
    view_all->setObjectName("ViewAllAppointmentsButton");
    view_all->setFlat(true);
    view_all->setCursor(Qt::PointingHandCursor);
    view_all->setStyleSheet("QPushButton { background: transparent; border: none; font-size: 12px; "
                            "font-weight: 600; }");
    set_tone(view_all, Tone::Accent);
    connect(view_all, &QPushButton::clicked, this,
            [this] { emit navigate_to_signal(kAppointmentsView, view_title(kAppointmentsView)); });
    consult_header->addWidget(view_all);
    consult->addLayout(consult_header);

    // Today's consultations in time order; the day is the one read at the last refresh.
    appointments_ = new ChunkedTableModel(
        kAppointmentHeaders, [this] { return db_.count_appointments({.date = today_}); },
        [this](std::int64_t offset, int limit) { return db_.get_appointments_page({.date = today_}, offset, limit); },
        [this](const Row& row, int column, int role) -> QVariant {
            // The table asks for one role at a time, and an empty QVariant leaves its default in
            // place. Only the status column departs from that, with bold coloured text and a dash
            // where no status is recorded. dark_ is read when the cell is drawn, so rows already
            // held follow a change of theme at the next refresh.
            const bool status = column == 4;
            switch (role) {
                case Qt::DisplayRole: {
                    const QString text = qs(row.text(kAppointmentFields[column]));
                    return status && text.isEmpty() ? QString("-") : text;
                }
                case Qt::ForegroundRole:
                    if (status) return QColor(get_status_colors(qs(row.text("status")), dark_));
                    return {};
                case Qt::FontRole:
                    if (status) {
                        QFont bold;
                        bold.setBold(true);
                        return bold;
                    }
                    return {};
                default: return {};
            }
        },
        this);
    table_ = new QTableView;
    table_->setAccessibleName("Today's Patient Consultations & Status");
    table_->setObjectName("DashboardAppointments");
    table_->setModel(appointments_);
    // The mode for the whole header goes first: it applies to every section, so setting it after
    // set_identifier_column would overwrite a mode that call gave to column 0.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    set_identifier_column(table_, 0);
    table_->verticalHeader()->setVisible(false);
    table_->setMinimumHeight(240);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    consult->addWidget(table_);
    lower->addWidget(consult_card, 3);

    // Ward bars.
    auto* ward_card = new QFrame;
    set_class(ward_card, "content-card");
    auto* ward_layout = new QVBoxLayout(ward_card);
    ward_layout->setContentsMargins(16, 16, 16, 16);
    ward_layout->setSpacing(14);
    auto* ward_title = text_label("Inpatient Ward Bed Capacity");
    set_class(ward_title, "section-header");
    ward_title->setWordWrap(true);
    ward_layout->addWidget(ward_title);
    wards_ = new QVBoxLayout;
    wards_->setSpacing(12);
    ward_layout->addLayout(wards_);
    ward_layout->addStretch();
    lower->addWidget(ward_card, 2);

    layout->addLayout(lower);
    // Rows are also fetched while the user scrolls, outside refresh_data, so a failure there needs
    // its own route to the user. It is connected before the first refresh is requested below.
    connect(appointments_, &ChunkedTableModel::fetch_failed, this,
            [this](const QString& message) { show_load_error(this, message); });
    loaded(this, [this] { refresh_data(); });
}

QFrame* DashboardView::create_metric_card(const QString& title, const QString& value, const QString& subtext,
                                          Tone value_tone) {
    auto* card = new QFrame;
    set_class(card, "metric-card");
    auto* box = new QVBoxLayout(card);
    box->setContentsMargins(16, 16, 16, 16);
    box->setSpacing(4);
    auto* title_label = text_label(title);
    set_class(title_label, "card-title");
    set_keyed_text(title_label, key_of(title), title);
    auto* value_label = text_label(value);
    set_class(value_label, "card-value");
    value_label->setStyleSheet("font-size: 26px; font-weight: bold;");
    set_tone(value_label, value_tone);
    auto* sub_label = text_label(subtext);
    set_class(sub_label, "card-subtext");
    box->addWidget(title_label);
    box->addWidget(value_label);
    box->addWidget(sub_label);
    // Registration stops when the array is full, so a seventh card would still be built and
    // returned, but its labels would get no object names and no refresh would update them. The
    // counter is used before it advances: the first card gets MetricValue0 and slot 0.
    if (cards_made_ < static_cast<int>(cards_.size())) {
        value_label->setObjectName(QString("MetricValue%1").arg(cards_made_));
        sub_label->setObjectName(QString("MetricSubtext%1").arg(cards_made_));
        cards_[static_cast<std::size_t>(cards_made_++)] = {value_label, sub_label};
    }
    return card;
}

// index and title are captured by value because the click comes after this call has returned, when
// the caller's string may be gone. The two travel together in the signal, so callers pass both for
// the same view.
void DashboardView::add_action_btn(QLayout* layout, const QString& text, int index, const QString& title) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet("QPushButton { background-color: #1e293b; color: #f1f5f9; border: 1px solid #334155; "
                          "padding: 7px 12px; border-radius: 6px; font-size: 12px; font-weight: 500; } "
                          "QPushButton:hover { background-color: #2563eb; color: #ffffff; border-color: #2563eb; }");
    connect(button, &QPushButton::clicked, this, [this, index, title] { emit navigate_to_signal(index, title); });
    layout->addWidget(button);
}

// Thresholds are inclusive and tested from the top: 90 is red, 89 and 70 are amber, 69 is green.
// The input is already rounded, so an occupancy of 89.6 arrives from fill_wards as 90 and shows
// red.
QString DashboardView::ward_bar_colour(int pct) {
    if (pct >= 90) return "#ef4444";
    if (pct >= 70) return "#f59e0b";
    return "#10b981";
}

// The theme is read first because the status cells are coloured by dark_ once the appointments
// reload. The main totals come from a single metrics read, while the alert and at-risk counts are
// queries of their own.
void DashboardView::refresh_data() {
    dark_ = window_is_dark(this);
    const Json m = db_.get_dashboard_metrics();

    cards_[kPatients].value->setText(number_text(m, "total_patients"));
    cards_[kPatients].subtext->setText("👥 Active Hospital Patients");

    // A missing bed count comes back as "0" too, so it is treated like having no beds: the card
    // shows 0% and the rate is not looked at. Otherwise the rate gets one decimal, so 62.5 reads
    // 62.5% and 0 reads 0.0%.
    const QString total_beds = number_text(m, "total_beds");
    if (total_beds == "0") {
        cards_[kOccupancy].value->setText("0%");
    } else {
        // QString::number writes a point whatever the locale; the store has rounded the rate.
        cards_[kOccupancy].value->setText(QString::number(real_of(m, "occupancy_rate"), 'f', 1) + "%");
    }
    cards_[kOccupancy].subtext->setText(
        QString("🛏️ %1 of %2 beds filled").arg(number_text(m, "occupied_beds"), total_beds));

    cards_[kToday].value->setText(number_text(m, "today_appointments"));
    // Low stock and lots expiring within the warning window (or expired) alike.
    cards_[kAlerts].value->setText(QString::number(db_.count_pharmacy_alerts(expiry_warning_days(db_))));
    cards_[kRevenue].value->setText(
        qs(money_text(currency_symbol(db_), to_cents(real_of(m, "total_revenue")), true)));

    cards_[kAtRisk].value->setText(QString::number(db_.count_patients_at_risk()));

    reload_appointments();
    fill_wards();
}

void DashboardView::show_patients_at_risk() {
    std::unique_ptr<QDialog> dialog = patients_at_risk_dialog();
    dialog->exec();
}

// Builds the dialog without running it and hands ownership to the caller. The view is also its Qt
// parent, so the dialog must be destroyed before the view is. Its rows are read once, here, and do
// not follow later changes.
std::unique_ptr<QDialog> DashboardView::patients_at_risk_dialog() {
    const Rows rows = db_.get_patients_at_risk();
    auto owned = std::make_unique<QDialog>(this);
    QDialog& dialog = *owned;
    dialog.setObjectName("PatientsAtRiskDialog");
    dialog.setWindowTitle("Patients at Risk");
    dialog.resize(760, 420);
    auto* layout = new QVBoxLayout(&dialog);
    auto* note = text_label(rows.empty() ? QString("No admitted patient's latest complete NEWS2 is 5 or more or has a single 3.")
                                          : QString("Admitted patients whose latest complete NEWS2 is 5 or more or has a single 3, "
                                                    "highest first."), &dialog);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* table = new QTableWidget(static_cast<int>(rows.size()), 6, &dialog);
    table->setObjectName("AtRiskTable");
    table->setHorizontalHeaderLabels({"Ward", "Bed", "Patient", "MRN", "NEWS2", "Measured"});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const Row& r = rows[static_cast<std::size_t>(i)];
        set_text_cell(table, i, 0, qs(r.text("ward")));
        set_text_cell(table, i, 1, qs(r.text("number")));
        set_text_cell(table, i, 2, qs(r.text("patient_name")));
        set_text_cell(table, i, 3, qs(r.text("mrn")));
        // Score and band share a cell: score 7 with band High reads 7 (High). The band, not the
        // score, picks the colour, so a patient listed for a single 3 is coloured by whatever band
        // the record holds.
        auto* score = set_text_cell(table, i, 4, qs(r.text("news2_score") + " (" + r.text("news2_band") + ")"));
        score->setForeground(QColor(badge_colours(news2_badge(qs(r.text("news2_band")))).border));
        set_text_cell(table, i, 5, qs(r.text("recorded_at").substr(0, 16)));
    }
    table->resizeColumnsToContents();
    layout->addWidget(table, 1);
    auto* close = new QPushButton("Close", &dialog);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    return owned;
}

// A refresh keeps the user's place: the selected appointment stays selected
// (by ID, wherever it moved) and the list stays where it was scrolled.
void DashboardView::reload_appointments() {
    // The ID and the scroll position have to be taken before the reload, while the old rows still
    // answer. Being current is not enough: clearSelection leaves the current index in place, so
    // without the isRowSelected test a row deselected by reset_session would be selected again at
    // the next refresh.
    QString keep_id;
    const QModelIndex current = table_->selectionModel()->currentIndex();
    if (current.isValid() && table_->selectionModel()->isRowSelected(current.row()))
        keep_id = qs(appointments_->row_at(current.row()).text("id"));
    const int scrolled = table_->verticalScrollBar()->value();

    // The count and page queries both filter on this string, so it is set before the reload and
    // left alone until the next refresh. Chunks fetched later by scrolling then belong to the same
    // day as the count, even past midnight.
    today_ = clock::date_text();
    appointments_->reload();
    fit_identifier_columns(table_);

    // Laying out now brings the scroll bar's range up to date with the new rows. The setValue at
    // the end is clamped to that range, so a stale one could cut the saved position short.
    table_->doItemsLayout();
    for (int r = 0; !keep_id.isEmpty() && r < appointments_->rowCount(); ++r) {
        if (qs(appointments_->row_at(r).text("id")) != keep_id) continue;
        table_->selectionModel()->setCurrentIndex(appointments_->index(r, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        break;
    }
    // Comes last because making a row current can scroll the table to it, which would lose the
    // saved position.
    table_->verticalScrollBar()->setValue(scrolled);
}

// Clears what reload_appointments would otherwise carry over: with no row selected and the list at
// the top, the next refresh has no place to restore. Nothing is read from the store here.
void DashboardView::reset_session() {
    table_->clearSelection();
    table_->scrollToTop();
}

void DashboardView::fill_wards() {
    // Read before the old rows are removed, so a query that throws leaves the previous bars on
    // screen.
    const Rows wards = db_.get_ward_occupancy();
    // takeAt hands over the layout item but does not delete its widget, so both have to be
    // disposed of; it returns null once the layout is empty, which ends the loop. Hiding and
    // unparenting make the row vanish at once, while deleteLater puts off its destruction until
    // control is back in the event loop.
    while (QLayoutItem* item = wards_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    for (const Row& ward : wards) {
        const std::int64_t total = ward.integer("beds"), occupied = ward.integer("occupied");
        // A ward without beds counts as 0 rather than dividing by zero. In its default mode
        // nearbyint sends halves to the even number: 7 of 8 is 87.5 and becomes 88, 1 of 8 is 12.5
        // and becomes 12. The same rounded number feeds the text, the bar and its colour, so the
        // three agree.
        const int pct = total > 0 ? static_cast<int>(std::nearbyint(static_cast<double>(occupied) /
                                                                     static_cast<double>(total) * 100.0))
                                  : 0;
        auto* row = new QWidget;
        row->setObjectName("WardRow");
        auto* box = new QVBoxLayout(row);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(6);
        auto* line = new QHBoxLayout;
        auto* name = text_label(qs(ward.text("ward")));
        name->setObjectName("WardName");
        name->setStyleSheet("font-weight: 600; font-size: 12px;");
        auto* count = text_label(QString("%1/%2 Beds (%3%)").arg(occupied).arg(total).arg(pct));
        count->setObjectName("WardCount");
        count->setStyleSheet("font-size: 11px;");
        set_tone(count, Tone::Muted);
        line->addWidget(name);
        line->addStretch();
        line->addWidget(count);
        box->addLayout(line);
        auto* bar = new QProgressBar;
        bar->setObjectName("WardBar");
        bar->setRange(0, 100);
        bar->setValue(pct);
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        bar->setStyleSheet(QString("QProgressBar { background-color: #1e293b; border-radius: 4px; border: none; } "
                                   "QProgressBar::chunk { background-color: %1; border-radius: 4px; }")
                               .arg(ward_bar_colour(pct)));
        box->addWidget(bar);
        wards_->addWidget(row);
    }
}

}  // namespace medivane
