#pragma once
// The medication inventory: a searchable, paged table with a low-stock alert
// on each row, the stock dialogs and the three medication CSV files.
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "db/records.h"
#include "ui/components/table_helpers.h"
#include "ui/views/refreshable.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace medivane {

class Database;
class PaginationWidget;
class SearchDebouncer;

class PharmacyView : public QWidget, public Refreshable, public SessionView {
    Q_OBJECT
public:
    PharmacyView(Database& db, QWidget* parent = nullptr);

    void refresh_data() override;
    void populate_table();
    // No search, no selection, the first page.
    void reset_session() override;
    // The toolbar's actions; their buttons run them through the safety net.
    void open_dispense_dialog();
    void open_restock_dialog();
    void download_csv_template();
    void upload_csv_bulk();
    void export_inventory_csv();
    void open_lot_recall();
    // Writes off units of the lot selected in the lots pane.
    void open_write_off();

    // Files that take longer than this to read show a progress box.
    static constexpr int kProgressAfterMs = 500;

private:
    void reload();
    // Fills the table with one page of medications, prices in the currency.
    void draw(const Rows& page, const std::string& currency);
    // The selected medication's lots, with expiry, quantity and status.
    void draw_lots();
    // Whether a file's stock counts are a delivery or a stock-take; nothing when cancelled.
    std::optional<ImportMode> ask_import_mode();

    Database& db_;
    QLineEdit* search_;
    SearchDebouncer* debouncer_;
    QTableWidget* table_;
    PaginationWidget* pager_;
    QCheckBox* expiring_;
    QLabel* lots_title_;
    QTableWidget* lots_;
    Rows lot_rows_;
    QString selected_id_;  // kept across refreshes while it is on the page
    ShownRows shown_;
};

}  // namespace medivane
