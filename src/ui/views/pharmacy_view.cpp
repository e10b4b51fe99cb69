/*
 * Shows the medication stock as one page of a searchable table, with the lots of the selected
 * medication below it, and starts the stock operations from a toolbar. A new search, the expiry
 * filter and an accepted stock dialog lead to reload(), which reads the page and redraws both
 * tables. The choice is kept as an ID in selected_id_, not as a row number, so it outlives redraws
 * and page turns. lot_rows_ keeps the records behind the drawn lots, and the write-off takes its
 * lot from there. The CSV import runs its file reading and its store call beside the interface and
 * shows its messages between those steps.
 */
#include "ui/views/pharmacy_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <atomic>
#include <functional>

#include "core/clock.h"
#include "core/csv.h"
#include "core/lots.h"
#include "core/file_io.h"
#include "core/medication_csv.h"
#include "core/money.h"
#include "db/database.h"
#include "db/hospital_settings.h"
#include "services/commands/pharmacy.h"
#include "services/desk_session.h"
#include "ui/components/beside_interface.h"
#include "ui/components/buttons.h"
#include "ui/components/guarded.h"
#include "ui/components/pagination.h"
#include "ui/components/prompts.h"
#include "ui/components/search_debouncer.h"
#include "ui/components/table_helpers.h"
#include "ui/dialogs/stock_dialogs.h"
#include "ui/views/lot_recall_dialog.h"
#include "ui/styles.h"
#include "ui/components/qt_text.h"
#include "ui/components/keyed_text.h"

namespace medivane {

namespace {

constexpr const char* kCsvFilter = "CSV Files (*.csv)";
const QString kUploadTitle = "Bulk CSV Upload";

}  // namespace

PharmacyView::PharmacyView(Database& db, QWidget* parent) : QWidget(parent), db_(db) {
    setObjectName("PharmacyView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(16);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(12);
    search_ = new QLineEdit;
    search_->setObjectName("MedicationSearch");
    search_->setAccessibleName("Search medications");
    search_->setPlaceholderText("🔍 Search medications by name, code, or category...");
    debouncer_ = new SearchDebouncer(search_);
    connect(debouncer_, &SearchDebouncer::search_changed, this, [this] { reload(); });
    // The search has a line of its own: beside the five buttons it would be
    // squeezed to a few letters on a small screen.
    layout->addWidget(search_);
    // Medications holding a lot that has expired or expires within the warning window.
    expiring_ = new QCheckBox("Expiring / Expired");
    expiring_->setObjectName("ExpiringFilter");
    // The pager goes back first, because populate_table() takes its offset from it and an offset
    // into the old list means nothing in the filtered one. pager_ is created further down; the
    // lambda reads the member only when the box is toggled.
    connect(expiring_, &QCheckBox::toggled, this, [this] {
        pager_->reset();
        reload();
    });
    toolbar->addWidget(expiring_);
    toolbar->addStretch(1);
    struct Action { const char* text; const char* style_class; const char* name; void (PharmacyView::*slot)(); };
    const Action actions[] = {
        {"📦 Restock Units", "secondary-button", "RestockButton", &PharmacyView::open_restock_dialog},
        {"📥 Bulk CSV Upload", "secondary-button", "UploadCsvButton", &PharmacyView::upload_csv_bulk},
        {"📄 Template", "secondary-button", "TemplateButton", &PharmacyView::download_csv_template},
        {"📤 Export CSV", "secondary-button", "ExportCsvButton", &PharmacyView::export_inventory_csv},
        {"🔎 Lot Recall", "secondary-button", "LotRecallButton", &PharmacyView::open_lot_recall},
        {"💊 Dispense", "primary-button", "DispenseButton", &PharmacyView::open_dispense_dialog},
    };
    for (const Action& a : actions) {
        QPushButton* b = styled_button(nullptr, QString::fromUtf8(a.text), a.style_class, a.name);
        // The member pointer is copied into the closure: the actions array is local to the
        // constructor and is gone by the time a button is clicked.
        connect(b, &QPushButton::clicked, this, [this, slot = a.slot] { guarded(this, [this, slot] { (this->*slot)(); }); });
        toolbar->addWidget(b);
    }
    // The buttons were made without a parent and get this view as parent only when the toolbar
    // joins its layout. The findChild() calls below search the view's children, so they must come
    // after this line.
    layout->addLayout(toolbar);
    // The toolbar buttons the translation table names; the others stay in English.
    set_keyed_text(findChild<QPushButton*>("UploadCsvButton"), "bulk_upload", "Bulk CSV Upload", "📥 ");
    set_keyed_text(findChild<QPushButton*>("ExportCsvButton"), "export_csv", "Export CSV", "📤 ");
    set_keyed_text(findChild<QPushButton*>("DispenseButton"), "dispense", "Dispense", "💊 ");

    auto* card = new QFrame;
    card->setProperty("class", "content-card");
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(12, 12, 12, 12);
    card_layout->setSpacing(8);
    table_ = new QTableWidget;
    table_->setObjectName("InventoryTable");
    table_->setAccessibleName("Medication inventory");
    // draw() fills these columns by number, 0 to 7, so a column added or moved here must be
    // changed there too. Column 0 also carries the medication's ID.
    setup_table(table_,
                {{"Code", ColumnMode::Identifier},
                 {"Medication Name", ColumnMode::Name},
                 // On a small screen the threshold, the unit and then the category give way.
                 {"Category", ColumnMode::Share, 0, true},
                 {"Stock", ColumnMode::Share},
                 {"Unit", ColumnMode::Share, 0, true},
                 {"Min Threshold", ColumnMode::Share, 0, true},
                 {"Unit Price", ColumnMode::Share},
                 {"Status Alert", ColumnMode::Share}},
                36);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // An empty selection leaves selected_id_ as it was, so losing the highlighted row does not
    // drop the chosen medication. The ID comes from the data stored on the code cell, since a row
    // number would point at another medication after a page turn.
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        const auto selected = table_->selectedItems();
        if (!selected.isEmpty())
            if (auto* code = table_->item(selected.first()->row(), 0)) selected_id_ = code->data(Qt::UserRole).toString();
        loaded(this, [this] { draw_lots(); });
    });
    card_layout->addWidget(table_);
    pager_ = new PaginationWidget(10);
    pager_->setObjectName("InventoryPager");
    connect(pager_, &PaginationWidget::page_changed, this, [this] { loaded(this, [this] { populate_table(); }); });
    card_layout->addWidget(pager_);
    // The stretch of 3 here against 2 for the lots card shares the spare height three to two.
    layout->addWidget(card, 3);

    // The selected medication's lots, in selling order.
    auto* lots_card = new QFrame;
    lots_card->setProperty("class", "content-card");
    auto* lots_layout = new QVBoxLayout(lots_card);
    lots_layout->setContentsMargins(12, 8, 12, 12);
    lots_layout->setSpacing(6);
    auto* lots_bar = new QHBoxLayout;
    lots_title_ = new QLabel("Lots: select a medication");
    lots_title_->setObjectName("LotsTitle");
    lots_title_->setTextFormat(Qt::PlainText);
    lots_title_->setProperty("class", "panel-title");
    lots_bar->addWidget(lots_title_, 1);
    QPushButton* write_off = styled_button(nullptr, QString::fromUtf8("🗑️ Write Off"), "secondary-button", "WriteOffButton");
    connect(write_off, &QPushButton::clicked, this, [this] { guarded(this, [this] { open_write_off(); }); });
    lots_bar->addWidget(write_off);
    lots_layout->addLayout(lots_bar);
    lots_ = new QTableWidget;
    lots_->setObjectName("LotsTable");
    lots_->setAccessibleName("Lots of the selected medication");
    // draw_lots() fills these columns by number, 0 to 4, in this order.
    setup_table(lots_,
                {{"Lot Number", ColumnMode::Identifier},
                 {"Expiry", ColumnMode::Share, 120},
                 {"Quantity", ColumnMode::Share, 100},
                 {"Received", ColumnMode::Share, 170, true},
                 {"Status", ColumnMode::Stretch}},
                30);
    lots_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lots_->setSelectionMode(QAbstractItemView::SingleSelection);
    lots_layout->addWidget(lots_);
    layout->addWidget(lots_card, 2);

    // The first read comes last because it uses the search, the filter, the pager and both tables,
    // which must all exist by then.
    reload();
}

// refresh_data() catches nothing itself, so a failed read reaches whoever called it. The view's
// own signals and dialogs come through here, where the read runs inside loaded().
void PharmacyView::reload() {
    loaded(this, [this] { refresh_data(); });
}

// Puts the search, the choice, the filter and the pager back to their starting state. It asks for
// no read itself: the tables take up the new state at the next populate_table().
void PharmacyView::reset_session() {
    debouncer_->reset();
    // Cleared by hand, because clearing the table's selection never empties the ID.
    selected_id_.clear();
    {
        // Without the blocker, unchecking the box would start a reload in the middle of the reset.
        const QSignalBlocker block(expiring_);
        expiring_->setChecked(false);
    }
    {
        // Without the blocker, clearing the selection would run its handler, which redraws the
        // lots.
        const QSignalBlocker block(table_);
        table_->clearSelection();
    }
    pager_->reset();
}

void PharmacyView::refresh_data() { populate_table(); }

void PharmacyView::populate_table() {
    // The page, the count and the currency from one moment of the file; the
    // pager then shows the page that was read, the last one if the list shrank.
    const auto [offset, limit] = pager_->get_offset_limit();
    // An unchecked box passes no value, which means no expiry filter; a checked one passes the
    // warning window in days from the hospital settings.
    const std::optional<int> expiring =
        expiring_->isChecked() ? std::optional<int>(expiry_warning_days(db_)) : std::nullopt;
    const Database::MedicationPage page = db_.inventory_page(debouncer_->text().toStdString(), offset, limit, expiring);
    pager_->set_total(static_cast<int>(page.total));
    draw(page.rows, page.currency);
    // Needed even when the choice has not changed: draw() blocks the table's signals, so the
    // selection handler does not run, and the lots may have changed along with the stock.
    draw_lots();
}

// Fills the table from one page, rewriting only the rows that need it, and then puts the highlight
// back on the chosen medication wherever it now stands.
void PharmacyView::draw(const Rows& page, const std::string& currency) {
    // Theme and currency shape the cells but are not part of the records. Both therefore go into
    // the text given to shown_.begin(), beside the comparison of the records themselves.
    const bool dark = window_is_dark(this);
    const QColor low(get_status_colors("Low Stock", dark)), adequate(get_status_colors("Adequate", dark));

    // Held to the end of the function, so that resizing the table and moving the highlight do not
    // run the selection handler, which would redraw the lots in the middle of this work.
    const QSignalBlocker block(table_);
    table_->setRowCount(static_cast<int>(page.size()));
    // A refresh by the sync pass usually finds the page as it was: only rows
    // whose record changed are written again.
    shown_.begin(page.size(), currency + (dark ? "\ndark" : "\nlight"));
    QFont bold;  // only the weight is set: the rest comes from the table
    bold.setBold(true);
    // The row of the chosen medication on this page, or -1 when nothing is chosen or it is not on
    // the page.
    int keep = -1;
    for (int r = 0; r < static_cast<int>(page.size()); ++r) {
        const Row& m = page[static_cast<std::size_t>(r)];
        // Must stay ahead of the skip below: a row that needs no redrawing can still be the chosen
        // one.
        if (!selected_id_.isEmpty() && keep < 0 && qs(m.text("id")) == selected_id_) keep = r;
        if (!shown_.needs_drawing(static_cast<std::size_t>(r), m)) continue;
        const QString id = qs(m.text("id"));
        const std::int64_t stock = m.integer("stock");
        // Stock equal to the threshold already counts as low: with a threshold of 20, a stock of
        // 20 is low and 21 is adequate.
        const bool is_low = stock <= m.integer("min_threshold");
        // The selection handler reads the ID back from this cell.
        set_text_cell(table_, r, 0, qs(m.text("code")))->setData(Qt::UserRole, id);
        set_text_cell(table_, r, 1, qs(m.text("name")));
        set_text_cell(table_, r, 2, qs(m.text("category")));
        QTableWidgetItem* stock_cell = set_text_cell(table_, r, 3, QString::number(stock));
        stock_cell->setFont(bold);
        stock_cell->setForeground(is_low ? low : adequate);
        set_text_cell(table_, r, 4, qs(m.text("unit")));
        set_text_cell(table_, r, 5, QString::number(m.integer("min_threshold")));
        set_text_cell(table_, r, 6, qs(format_money(currency, m.real("price"))));
        set_status_cell(table_, r, 7, is_low ? "⚠️ LOW STOCK" : "✓ Adequate", dark);
    }
    fit_identifier_columns(table_);
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    // The highlight is touched only when it is on the wrong row. If row 3 is selected and the
    // chosen medication has moved to row 4, row 3 is cleared and row 4 selected. If it has left
    // the page, the highlight goes but selected_id_ stays, so its lots remain on show.
    if ((selected.isEmpty() ? -1 : selected.first().row()) != keep) {
        table_->clearSelection();
        if (keep >= 0) table_->selectRow(keep);
    }
}

void PharmacyView::open_dispense_dialog() {
    DispenseDialog dialog(db_, this);
    if (dialog.exec() == QDialog::Accepted) reload();
}

void PharmacyView::open_restock_dialog() {
    RestockDialog dialog(db_, this);
    if (dialog.exec() == QDialog::Accepted) reload();
}

// Looks the medication up by ID rather than in the drawn page, so the lots stay right while it is
// on another page or filtered out. With nothing chosen, or an ID the store no longer finds, the
// table is emptied and the title asks for a selection. Row r of the table must stay entry r of
// lot_rows_, because open_write_off() relies on it.
void PharmacyView::draw_lots() {
    lot_rows_.clear();
    OptRow med = selected_id_.isEmpty() ? std::nullopt : db_.get_medication_by_id(selected_id_.toStdString());
    if (med) lot_rows_ = db_.get_medication_lots(med->text("id"));
    lots_title_->setText(med ? qs("Lots of " + med->text("name") + " (" + med->text("code") + ")")
                             : QString("Lots: select a medication"));
    const bool dark = window_is_dark(this);
    // Both dates are taken once, before the loop, so every lot is judged against the same day.
    const std::string today = clock::date_text(), warn_until = clock::date_text_after(expiry_warning_days(db_));
    const QSignalBlocker block(lots_);
    lots_->setRowCount(static_cast<int>(lot_rows_.size()));
    for (int r = 0; r < static_cast<int>(lot_rows_.size()); ++r) {
        const Row& lot = lot_rows_[static_cast<std::size_t>(r)];
        // Kept as stored: lot_status() gets the empty text of a missing date, while the word
        // "unknown" goes only into the cell.
        const std::string expiry = lot.text("expiry_date");
        set_text_cell(lots_, r, 0, qs(lot.text("lot_number").empty() ? "(no number)" : lot.text("lot_number")));
        set_text_cell(lots_, r, 1, qs(expiry.empty() ? "unknown" : expiry));
        set_text_cell(lots_, r, 2, QString::number(lot.integer("quantity")));
        set_text_cell(lots_, r, 3, qs(lot.text("received_at").empty() ? "-" : lot.text("received_at")));
        set_status_cell(lots_, r, 4, qs(lot_status(expiry, today, warn_until)), dark);
    }
    fit_identifier_columns(lots_);
}

void PharmacyView::open_write_off() {
    const QModelIndexList rows = lots_->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= static_cast<int>(lot_rows_.size())) {
        Prompts::get().warning(this, "Write Off", "Select a lot in the lots of a medication first.");
        return;
    }
    // A copy, not a reference: the dialog runs its own event loop, and a redraw during it clears
    // and refills lot_rows_.
    const Row lot = lot_rows_[static_cast<std::size_t>(rows.first().row())];
    if (lot.integer("quantity") < 1) {
        Prompts::get().warning(this, "Write Off", "This lot holds no units.");
        return;
    }
    // Read only for the name in the dialog; if the medication is not found, the dialog opens with
    // an empty name.
    const OptRow med = db_.get_medication_by_id(selected_id_.toStdString());
    WriteOffDialog dialog(db_, lot, med ? med->text("name") : std::string(), this);
    if (dialog.exec() == QDialog::Accepted) reload();
}

void PharmacyView::open_lot_recall() {
    LotRecallDialog dialog(db_, this);
    dialog.exec();
}

void PharmacyView::download_csv_template() {
    const QString path =
        Prompts::get().save_file(this, "Save Medications CSV Template", "medications_template.csv", kCsvFilter);
    if (path.isEmpty()) return;
    // A returned value is the reason for a failure; no value means the file was written.
    if (auto reason = write_file_whole(path, medication_template_csv())) {
        Prompts::get().critical(this, "Save Failed", "The template could not be saved to:\n" + path + "\n\n" + *reason);
        return;
    }
    Prompts::get().information(this, "Template Saved", "Sample template saved to:\n" + path);
}

void PharmacyView::export_inventory_csv() {
    const QString path =
        Prompts::get().save_file(this, "Export Drug Inventory CSV", "hospital_drug_inventory.csv", kCsvFilter);
    if (path.isEmpty()) return;
    Rows meds;
    // The store is read before the file is written, so a failed read leaves an existing file at
    // that path as it was.
    try {
        meds = db_.get_inventory_lots();  // the whole inventory, a row per lot, whatever the search shows
    } catch (const StoreError& e) {
        Prompts::get().critical(this, "Export Failed", qs(e.what()));
        return;
    }
    if (auto reason = write_file_whole(path, medication_export_csv(meds))) {
        Prompts::get().critical(this, "Export Failed",
                                "The inventory could not be exported to:\n" + path + "\n\n" + *reason);
        return;
    }
    // The count is of rows, so a medication with three lots adds three. The path is joined on
    // after arg() has run, so a percent sign in a file name is not taken for a placeholder.
    Prompts::get().information(this, "Export Complete",
                               QString("Exported %1 medication records to:\n").arg(meds.size()) + path);
}

// Works in three steps: read and parse the file, ask how its counts are meant, then hand the
// records to the store. Each step starts only if the one before succeeded, and nothing is stored
// before the last.
void PharmacyView::upload_csv_bulk() {
    const QString path = Prompts::get().open_file(this, "Select Medications CSV File to Import", kCsvFilter);
    if (path.isEmpty()) return;

    // Reading and parsing happen off the interface thread and before the store
    // is involved, so a large file neither freezes the window nor holds the
    // store lock, and cancelling leaves the store untouched.
    std::atomic<bool> cancel{false};
    // Written by the reading work and read for the progress display, hence atomic. total starts at
    // 1 so that the division is defined before the first report. Progress is in thousandths: 300
    // of 1200 gives 250.
    std::atomic<std::size_t> done{0}, total{1};
    std::optional<std::vector<CsvRecord>> records;
    QString error;
    run_beside_interface(
        this, kUploadTitle, "Reading the CSV file...", kProgressAfterMs,
        [&] {
            FileBytes file = read_file_whole(path);
            if (!file.error.isEmpty()) {
                error = "The file could not be opened: " + file.error;
                return;
            }
            // The error is carried out as text, so that the prompt is shown by the interface
            // thread once the work has ended.
            try {
                // The callback reports progress and also carries the cancel request: returning
                // false tells the reader to stop.
                records = read_csv_records(file.bytes, [&](std::size_t d, std::size_t t) {
                    done = d;
                    total = t;
                    return !cancel.load();
                });
            } catch (const CsvError& e) {
                error = qs(e.what());
            }
        },
        &cancel, [&] { return static_cast<int>(1000.0 * static_cast<double>(done) / static_cast<double>(total)); });
    if (!error.isEmpty()) {
        Prompts::get().critical(this, "Error Reading CSV", error);
        return;
    }
    // Cancelling ends the import without a message, even if the file had been read to its end by
    // then.
    if (cancel || !records) return;
    if (records->empty()) {
        Prompts::get().warning(this, "Empty File", "No medication records found in the selected CSV file.");
        return;
    }

    // Asked only once the file is known to hold records. Leaving the question unanswered ends the
    // import with the store unchanged.
    const std::optional<ImportMode> mode = ask_import_mode();
    if (!mode) return;

    // The store call is past the point of cancelling: the file goes in whole or not at all.
    CommandContext ctx = desk_context(db_);  // here, on the interface thread: the signed-in account
    // Stays empty if the store throws, so store_error must be checked before result is read. A
    // refused import is the other kind of failure: it arrives as a result that is not ok, with its
    // own message.
    std::optional<Outcome<std::string>> result;
    QString store_error;
    run_beside_interface(this, kUploadTitle, "Importing medications...", kProgressAfterMs, [&] {
        try {
            result.emplace(import_medications(ctx, *records, *mode));
        } catch (const StoreError& e) {
            store_error = qs(e.what());
        }
    });
    if (!store_error.isEmpty()) {
        Prompts::get().critical(this, "Import Error", store_error);
        return;
    }
    if (!result->ok()) {
        Prompts::get().critical(this, "Import Error", qs(result->message()));
        return;
    }
    Prompts::get().information(this, "Bulk Import Succeeded", qs(result->value()));
    reload();
}

// Asks whether the counts are a delivery or a stock-take. With 100 on hand and 40 in the file, Add
// gives 140 and Set gives 40.
std::optional<ImportMode> PharmacyView::ask_import_mode() {
    const auto chosen = Prompts::get().choice(
        this, kUploadTitle,
        "How should the stock counts in this file be used?\n\n"
        "Add to Stock: a delivery; each count is added to the stock on hand.\n"
        "Set Stock: a stock-take; each count replaces the stock on hand.",
        {"Add to Stock", "Set Stock"});
    if (!chosen) return std::nullopt;
    // The answer is the position in the button list above, so the order of the buttons and this
    // test must change together.
    return *chosen == 0 ? ImportMode::Add : ImportMode::Set;
}

}  // namespace medivane
