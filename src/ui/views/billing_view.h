#pragma once
// Every invoice, a page at a time from the store, with the sum of all
// payments received; new invoices through CreateInvoiceDialog; "Mark Paid" or
// the receipt on each row.
#include <QDialog>
#include <QWidget>
#include <vector>

#include "core/money.h"
#include "core/row.h"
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

    Database& db_;
    Rows page_;
    QLabel* summary_;
    QTableWidget* table_;
    PaginationWidget* pager_;
};

struct ChargeItem {
    QString item;
    Cents cost = 0;
};

class CreateInvoiceDialog : public QDialog {
    Q_OBJECT
public:
    CreateInvoiceDialog(Database& db, QWidget* parent = nullptr);
    void add_charge_item();
    void refresh_items();
    void save_invoice();

    const std::vector<ChargeItem>& items() const { return items_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void issue();

    Database& db_;
    std::string symbol_;
    std::vector<ChargeItem> items_;
    Picker* patient_;
    QComboBox* payment_;
    QLineEdit* description_;
    QDoubleSpinBox* cost_;
    QTableWidget* table_;
    QLabel* total_label_;
    QDoubleSpinBox* paid_;
};

}  // namespace medivane
