#pragma once
// The cashier's terminal: a paged catalogue that also takes scanned codes, a
// cart held within the stock on hand, totals in whole cents, and a checkout
// that records the sale and shows its receipt. The shell never refreshes it,
// so the cart survives every sync pass and LAN write.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/money.h"
#include "core/row.h"
#include "ui/views/refreshable.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace medivane {

class Database;
class PaginationWidget;
class Picker;
class SearchDebouncer;

struct CartItem {
    QString med_id;
    QString code;
    QString name;
    Cents price = 0;  // unit price when first added
    std::int64_t stock = 0;  // stock on hand when first added; the most qty may be
    std::int64_t qty = 1;
};

class POSView : public QWidget, public SessionView {
    Q_OBJECT
public:
    POSView(Database& db, QWidget* parent = nullptr);

    void set_cashier_name(const QString& name) { cashier_name_ = name; }
    const QString& cashier_name() const { return cashier_name_; }

    void refresh_catalog();
    void populate_catalog();
    void on_barcode_or_search_enter();
    void add_selected_to_cart();
    void on_cart_spin_changed(int index, int value);
    void adjust_cart_qty(int step);
    void remove_cart_item();
    void clear_cart();
    void refresh_cart(int focus_index = -1);
    void calculate_totals();
    void calculate_change();
    void process_checkout();
    // "🧾 Recent Sales": the last 50 sales, any of whose receipts can be reopened.
    void show_recent_sales();
    // An empty cart and search, the walk-in customer, the settings' tax rate
    // and the catalogue's first page. The shell never reloads this view, so
    // it reads them itself.
    void reset_session() override;

    const std::vector<CartItem>& cart() const { return cart_; }
    // The amounts as the labels show them.
    SaleTotals totals() const;

protected:
    // A new style or font measures the money columns afresh.
    void changeEvent(QEvent* event) override;

private:
    // The tax rate, the customers and the catalogue, as a new terminal reads them.
    void load_fresh();
    void checkout();
    std::string symbol() const;
    // The cart's price and total columns fit their contents.
    void fit_money_columns();
    // A scanned medication leaves the focus in the scan field; a picked one
    // opens its quantity for typing.
    // The medication with this code as the file holds it now, with the currency to draw it in.
    std::optional<std::pair<Row, std::string>> medication_to_add(const QString& code) const;
    void add_medication(const Row& med, bool scanned, const std::string& symbol);
    // The redraws, with the currency symbol read once by their caller.
    void draw_cart(int focus_index, const std::string& symbol, bool edit_quantity);
    void draw_totals(const std::string& symbol);
    void draw_change(const std::string& symbol);
    void show_cleared_amounts(const std::string& symbol);

    Database& db_;
    QString cashier_name_ = "Cashier Station";
    mutable std::string last_symbol_ = "\u20b9";
    std::vector<CartItem> cart_;

    QLineEdit* search_;
    SearchDebouncer* debouncer_;
    QTableWidget* catalog_;
    PaginationWidget* pager_;
    Picker* customer_;
    QTableWidget* cart_table_;
    QDoubleSpinBox* tax_rate_;
    QDoubleSpinBox* discount_;
    QDoubleSpinBox* tendered_;
    QComboBox* payment_;
    QLabel* subtotal_label_;
    QLabel* tax_label_;
    QLabel* total_label_;
    QLabel* change_label_;
    // What the header and a cell add around a money text, measured once per style.
    int header_width_[2] = {-1, -1};
    int cell_padding_ = -1;
    // The money columns' longest texts as last measured, and their widths (-1: measure again).
    QString measured_text_[2];
    int measured_width_[2] = {-1, -1};
};

// The last sales, newest first; "Open Receipt" (or a double click) reopens one.
class RecentSalesDialog : public QDialog {
    Q_OBJECT
public:
    RecentSalesDialog(Database& db, QWidget* parent = nullptr);
    void open_receipt(int row);
    QTableWidget* table() const { return table_; }

private:
    Database& db_;
    Rows sales_;
    QTableWidget* table_;
};

}  // namespace medivane
