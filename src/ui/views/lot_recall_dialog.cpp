/*
 * Finds who received a given lot and writes that list to a CSV file. A search keeps the recipients
 * it read together with the trimmed number they belong to, then redraws the table from them. The
 * export works from that kept pair, without querying the database again or looking at the input
 * field, so typing another number changes nothing in the file until it has been searched for.
 */
#include "ui/views/lot_recall_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cctype>

#include "core/file_io.h"
#include "core/lots.h"
#include "core/text.h"
#include "db/database.h"
#include "services/commands/pharmacy.h"
#include "services/desk_session.h"
#include "ui/components/buttons.h"
#include "ui/components/guarded.h"
#include "ui/components/prompts.h"
#include "ui/components/qt_text.h"
#include "ui/components/table_helpers.h"

namespace medivane {

LotRecallDialog::LotRecallDialog(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName("LotRecallDialog");
    setWindowTitle("Lot Recall");
    resize(860, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    auto* row = new QHBoxLayout;
    auto* form = new QFormLayout;
    lot_ = new QLineEdit;
    lot_->setObjectName("RecallLotInput");
    lot_->setPlaceholderText("e.g. A123");
    form->addRow("Lot Number *:", lot_);
    row->addLayout(form, 1);
    auto* find = styled_button(this, "\U0001F50E Find Recipients", "primary-button", "RecallSearchButton");
    row->addWidget(find);
    layout->addLayout(row);
    table_ = new QTableWidget(this);
    table_->setObjectName("RecallTable");
    table_->setAccessibleName("Recipients of the lot");
    setup_table(table_,
                {{"Date", ColumnMode::Contents},
                 {"Patient / Customer", ColumnMode::Stretch},
                 {"MRN / Receipt", ColumnMode::Identifier},
                 {"Medication", ColumnMode::Contents},
                 {"Quantity", ColumnMode::Contents},
                 {"Counter", ColumnMode::Contents},
                 {"Staff", ColumnMode::Contents}},
                32);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* exporter = styled_button(this, "\U0001F4E4 Export CSV", "secondary-button", "RecallExportButton");
    auto* close = styled_button(this, "Close", "secondary-button", "RecallCloseButton");
    buttons->addWidget(exporter);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(find, &QPushButton::clicked, this, [this] { guarded(this, [this] { search(); }); });
    connect(lot_, &QLineEdit::returnPressed, this, [this] { guarded(this, [this] { search(); }); });
    connect(exporter, &QPushButton::clicked, this, [this] { guarded(this, [this] { export_csv(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void LotRecallDialog::search() {
    CommandContext ctx = desk_context(db_);
    const auto found = lot_recipients(ctx, lot_->text().toStdString());
    // A refused search returns before the kept rows and lot number change, so the table, the list
    // and a later export still describe the last search that succeeded.
    if (!found) {
        Prompts::get().warning(this, "Lot Recall", qs(found.message()));
        return;
    }
    rows_ = found.value();
    // Set together with rows_, since the export names its file after this number and fills it from
    // those rows.
    shown_lot_ = trim(lot_->text().toStdString());
    // Also drops the surplus rows of an earlier, longer list: going from 12 recipients to 3
    // removes nine.
    table_->setRowCount(static_cast<int>(rows_.size()));
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        const Row& r = rows_[static_cast<std::size_t>(i)];
        // A walk-in customer is known by the receipt; a patient by the MRN.
        const bool walk_in = r.text("mrn").empty();
        set_text_cell(table_, i, 0, qs(r.text("at")));
        set_text_cell(table_, i, 1, qs(r.text("patient_name")));
        set_text_cell(table_, i, 2, qs(walk_in ? r.text("receipt_number") : r.text("mrn")));
        set_text_cell(table_, i, 3, qs(r.text("med_name") + " (" + lot_line(r.text("lot_number"), r.text("expiry_date")) + ")"));
        set_text_cell(table_, i, 4, QString::number(r.integer("qty")));
        // Any kind other than "sale" is labelled a dispense, so the kind is appended to the door:
        // "X" becomes "X sale" or "X dispense".
        set_text_cell(table_, i, 5, qs(r.text("door") + (r.text("kind") == "sale" ? " sale" : " dispense")));
        set_text_cell(table_, i, 6, qs(r.text("staff")));
    }
    fit_identifier_columns(table_);
    if (rows_.empty()) Prompts::get().information(this, "Lot Recall", qs("No dispense or sale of lot " + shown_lot_ + "."));
}

void LotRecallDialog::export_csv() {
    // Empty until a first search has succeeded. A search that found nobody still sets it, so an
    // empty list passes this check and is exported with a count of 0.
    if (shown_lot_.empty()) {
        Prompts::get().warning(this, "Lot Recall", "Find the recipients of a lot first.");
        return;
    }
    // A lot number may hold characters no file name should.
    std::string name = "lot_recall_" + shown_lot_ + ".csv";
    // Works on the whole name, so the dot of ".csv" has to be among the characters kept: lot "A/12
    // 3" gives "lot_recall_A_12_3.csv". The cast is needed because isalnum is undefined for
    // negative char values.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '-' && ch != '_') ch = '_';
    const QString path = Prompts::get().save_file(this, "Export Lot Recall CSV", qs(name), "CSV Files (*.csv)");
    if (path.isEmpty()) return;
    // The result holds a reason only when writing failed, so entering this branch means failure.
    if (auto reason = write_file_whole(path, lot_recall_csv(rows_))) {
        Prompts::get().critical(this, "Export Failed", "The recall list could not be exported to:\n" + path + "\n\n" + *reason);
        return;
    }
    Prompts::get().information(this, "Export Complete",
                               QString("Exported %1 recall lines to:\n").arg(rows_.size()) + path);
}

}  // namespace medivane
