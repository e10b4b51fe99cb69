/*
 * Turns a sale into the JSON its receipt is printed from, previews that receipt, and lists the
 * latest stored sales so one can be reopened. Both sale_receipt overloads start from
 * receipt_identity and add the sale's own fields, one from a sale in memory and one from a stored
 * row, so show_sale_receipt needs to know nothing of the source. The dialog reads its sales once,
 * in the constructor, and table row i shows sales_[i]; open_receipt relies on that match. Hospital
 * identity and paper are read only when a receipt is opened, so an old sale is shown under the
 * current hospital details.
 */
#include "ui/views/recent_sales_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "db/database.h"
#include "ui/components/buttons.h"
#include "ui/components/guarded.h"
#include "ui/components/receipt_dialog.h"
#include "ui/components/table_helpers.h"
#include "ui/components/qt_text.h"

namespace medivane {

namespace {

// Stored sales from before receipt numbers have none; their sale ID stands in.
std::string receipt_number_of(const Row& sale) {
    const std::string number = sale.text("invoice_id");
    return number.empty() ? sale.text("id") : number;
}

}  // namespace

void show_sale_receipt(const Json& receipt, ReceiptPaper paper, QWidget* parent) {
    // The number must be in the receipt as a string: at() throws when the key is missing and get
    // when the type is wrong.
    ReceiptDialog dialog("Official POS Receipt - " + qs(receipt.at("invoice_id").get<std::string>()),
                         qs(generate_pos_receipt_html(receipt)), QString(), parent);
    dialog.set_paper(paper);
    ReceiptDialog::open(dialog);
}

Json sale_receipt(const CompletedSale& sale, const HospitalIdentity& hospital) {
    Json receipt = receipt_identity(hospital);
    receipt["invoice_id"] = sale.receipt_number;
    receipt["timestamp"] = sale.timestamp;
    receipt["cashier_name"] = sale.cashier_name;
    receipt["patient_name"] = sale.patient_name;
    receipt["payment_method"] = sale.payment_method;
    Json items = Json::array();
    // Prices in the cart are cents; the JSON carries them in whole currency units, so 1250 goes
    // out as 12.5.
    for (const CartItem& item : sale.items)
        items.push_back(Json{{"name", item.name}, {"price", from_cents(item.price)}, {"qty", item.qty},
                             {"lots", lots_json(item.lots)}});
    receipt["items"] = items;
    put_sale_amounts(receipt, sale.totals);
    receipt["tax_rate"] = sale.rate.as_percent();
    return receipt;
}

Json sale_receipt(const Row& stored, const HospitalIdentity& hospital) {
    Json receipt = receipt_identity(hospital);
    receipt["invoice_id"] = receipt_number_of(stored);
    receipt["timestamp"] = stored.text("timestamp");
    for (const char* key : {"cashier_name", "patient_name", "payment_method"}) receipt[key] = stored.text(key);
    // A stored sale keeps its items as one JSON text, which is parsed back into the list here.
    receipt["items"] = parse_item_list(stored.text("items_json"));
    // These columns hold currency units already, so unlike the cart prices they are copied without
    // from_cents.
    for (const char* key : {"subtotal", "tax", "discount", "total", "tendered", "change_amount"})
        receipt[key] = stored.real(key);
    return receipt;
}

RecentSalesDialog::RecentSalesDialog(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName("RecentSalesDialog");
    setWindowTitle("Recent Sales");
    resize(720, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    table_ = new QTableWidget(this);
    table_->setObjectName("recent_sales_table");
    table_->setAccessibleName("Recent sales");
    setup_table(table_,
                {{"Receipt No", ColumnMode::Identifier},
                 {"Date", ColumnMode::Contents},
                 {"Customer", ColumnMode::Stretch},
                 {"Cashier", ColumnMode::Contents},
                 {"Total", ColumnMode::Contents}},
                32);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table_, 1);
    const std::string sym = currency_symbol(db_);
    // Read once: a sale made while the dialog is open is not added to the list.
    sales_ = db_.get_pos_sales(50);
    table_->setRowCount(static_cast<int>(sales_.size()));
    // Rows are filled in the order of sales_. Sorting or filtering the table alone would make
    // open_receipt show another sale.
    for (int i = 0; i < static_cast<int>(sales_.size()); ++i) {
        const Row& s = sales_[static_cast<std::size_t>(i)];
        set_text_cell(table_, i, 0, qs(receipt_number_of(s)));
        set_text_cell(table_, i, 1, qs(s.text("timestamp")));
        set_text_cell(table_, i, 2, qs(s.text("patient_name")));
        set_text_cell(table_, i, 3, qs(s.text("cashier_name")));
        set_text_cell(table_, i, 4, qs(money_text(sym, to_cents(s.real("total")), true)));
    }
    fit_identifier_columns(table_);
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row) { open_receipt(row); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* open = styled_button(this, "\U0001F9FE Open Receipt", "primary-button", "btn_open_receipt");
    connect(open, &QPushButton::clicked, this, [this] {
        // With no row selected the list is empty and the button does nothing.
        const QModelIndexList rows = table_->selectionModel()->selectedRows();
        if (!rows.isEmpty()) open_receipt(rows.first().row());
    });
    auto* close = styled_button(this, "Close", "secondary-button", "btn_close");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(open);
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

void RecentSalesDialog::open_receipt(int row) {
    // The method is public and takes a bare row number, so it checks the range before indexing
    // sales_.
    if (row < 0 || row >= static_cast<int>(sales_.size())) return;
    HospitalIdentity hospital;
    ReceiptPaper paper{};
    // Both reads must succeed before anything is shown; if either fails, no receipt opens.
    if (!guarded(this, [&] {
            hospital = hospital_identity(db_);
            paper = receipt_paper_setting(db_);
        }))
        return;
    show_sale_receipt(sale_receipt(sales_[static_cast<std::size_t>(row)], hospital), paper, this);
}

}  // namespace medivane
