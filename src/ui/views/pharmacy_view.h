#pragma once
// The medication inventory: a searchable, paged table with a low-stock alert
// on each row, the stock dialogs and the three medication CSV files.
#include <QString>
#include <QWidget>

#include "ui/components/table_helpers.h"
#include "ui/views/refreshable.h"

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

    // Files that take longer than this to read show a progress box.
    static constexpr int kProgressAfterMs = 500;

private:
    void reload();

    Database& db_;
    QLineEdit* search_;
    SearchDebouncer* debouncer_;
    QTableWidget* table_;
    PaginationWidget* pager_;
    QString selected_id_;  // kept across refreshes while it is on the page
    ShownRows shown_;
};

}  // namespace medivane
