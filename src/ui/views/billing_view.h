#pragma once
// Every invoice, a page at a time from the store, with the sum of all
// payments received; new invoices through CreateInvoiceDialog; "Mark Paid" or
// the receipt on each row.
#include <QDialog>
#include <QWidget>
#include <optional>
#include <vector>

#include "core/money.h"
#include "core/row.h"
#include "db/records.h"
#include "ui/components/table_helpers.h"
#include "ui/views/refreshable.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace medivane {

class Database;
class PaginationWidget;
class Picker;

class BillingView : public QWidget, public Refreshable, public SessionView {
    Q_OBJECT
public:
    BillingView(Database& db, QWidget* parent = nullptr);
    void refresh_data() override;
    void populate_table();
    void settle_invoice(const QString& invoice_id, double total);
    void show_receipt(const Row& invoice);
    void open_create_invoice();
    // The first page.
    void reset_session() override;

    const Rows& page() const { return page_; }

private:
    void reload();
    // Reads the current page and draws the rows that changed, in symbol_'s currency.
    void fill_page();

    Database& db_;
    Rows page_;
    ShownRows shown_;  // a refresh redraws only the rows whose invoice changed
    std::string symbol_;
    QLabel* summary_;
    QTableWidget* table_;
    PaginationWidget* pager_;
};

class CreateInvoiceDialog : public QDialog {
    Q_OBJECT
public:
    CreateInvoiceDialog(Database& db, QWidget* parent = nullptr);
    void add_charge_item();
    void refresh_items();
    void save_invoice();

    const std::vector<InvoiceCharge>& items() const { return items_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void issue();

    Database& db_;
    std::string symbol_;
    std::vector<InvoiceCharge> items_;
    // What the user typed into "Amount Paid Now"; until then it follows the total.
    std::optional<Cents> typed_paid_;
    bool filling_paid_ = false;
    Picker* patient_;
    QComboBox* payment_;
    QLineEdit* description_;
    QDoubleSpinBox* cost_;
    QTableWidget* table_;
    QLabel* total_label_;
    QDoubleSpinBox* paid_;
};

}  // namespace medivane
