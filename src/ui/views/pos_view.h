#pragma once
// The cashier's terminal: a paged catalogue that also takes scanned codes, the
// cart (core Cart, drawn by a CartTable), its totals, and a checkout through
// the checkout command, which prices the sale again from the file. The shell
// never refreshes it, so the cart survives every sync pass and LAN write.
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "core/cart.h"
#include "core/row.h"
#include "ui/views/refreshable.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSplitter;
class QTableWidget;
class QVBoxLayout;

namespace medivane {

class CartTable;
class Database;
class PaginationWidget;
class Picker;
class SearchDebouncer;

class POSView : public QWidget, public SessionView {
    Q_OBJECT
public:
    POSView(Database& db, QWidget* parent = nullptr);

    // Called at every sign-in: the receipts name the signed-in account, and
    // only an administrator may change the tax rate at the counter.
    void set_cashier_name(const QString& name);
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

    const std::vector<CartItem>& cart() const { return cart_.items(); }
    // The amounts as the labels show them.
    SaleTotals totals() const;

protected:
    // The shell never reloads this view: a theme change recolours the stock cells here.
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* build_catalog();
    QWidget* build_cart();
    void build_totals(QWidget* card, QVBoxLayout* layout);
    void build_payment(QWidget* card, QVBoxLayout* layout);
    // The least width at which the catalogue (code, a name, stock and price)
    // and the cart (with the walk-in customer's whole text) both show whole side by side.
    int side_by_side_width() const;
    // Below that width the catalogue goes above the cart, and the page scrolls down.
    void arrange();

    // The tax rate, the customers and the catalogue, as a new terminal reads them.
    void load_fresh();
    // A new cart takes the tax_rate setting (read with its first item).
    void follow_tax_setting(std::optional<TaxRate> setting);
    bool may_change_rate() const;
    TaxRate rate() const;
    void checkout();
    std::string symbol() const;
    // The medication with this code as the file holds it now; it joins the cart.
    // A scanned one leaves the focus in the scan field; a picked one opens its quantity.
    bool add_code(const QString& code, bool scanned);
    // The redraws, with the currency symbol read once by their caller.
    void draw_cart(int focus_index, const std::string& symbol, bool edit_quantity);
    void draw_totals(const std::string& symbol);
    void draw_change(const std::string& symbol);
    void show_cleared_amounts(const std::string& symbol);

    Database& db_;
    QString cashier_name_ = "Cashier Station";
    mutable std::string last_symbol_;
    Cart cart_;
    // The cashier typed the tendered amount: it is theirs, no longer filled in.
    bool tendered_typed_ = false;

    QScrollArea* scroll_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QWidget* catalog_card_ = nullptr;
    QWidget* cart_card_ = nullptr;
    QLabel* customer_label_;
    QLineEdit* search_;
    SearchDebouncer* debouncer_;
    QTableWidget* catalog_ = nullptr;
    // The theme the catalogue's stock cells were coloured for.
    bool catalog_dark_ = true;
    PaginationWidget* pager_;
    Picker* customer_;
    CartTable* cart_table_;
    QDoubleSpinBox* tax_rate_;
    QDoubleSpinBox* discount_;
    QDoubleSpinBox* tendered_;
    QComboBox* payment_;
    QLabel* subtotal_label_;
    QLabel* tax_label_;
    QLabel* total_label_;
    QLabel* change_label_;
};

}  // namespace medivane
