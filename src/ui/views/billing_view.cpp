/*
 * Lists the invoices a page at a time under the hospital's receipts total, settles them or shows
 * their receipts from a button in the row, and issues new ones through a dialog. A full refresh
 * updates the total and the count before it reads the page; turning a page reads only the rows and
 * the currency symbol. Rows are redrawn only when their data, the symbol or the theme changed. In
 * the dialog the list of charges is the source of everything else: table, total and the limit of
 * the paid amount are derived from it after each addition. Sums are kept in cents and become
 * decimals only for the spin boxes.
 */
#include "ui/components/cards.h"
#include "ui/views/billing_view.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "db/database.h"
#include "services/commands/billing.h"
#include "services/desk_session.h"
#include "ui/components/buttons.h"
#include "ui/components/guarded.h"
#include "ui/components/pagination.h"
#include "ui/components/picker.h"
#include "ui/components/prompts.h"
#include "ui/components/receipt_dialog.h"
#include "ui/components/record_pickers.h"
#include "ui/components/table_helpers.h"
#include "ui/components/qt_text.h"
#include "ui/styles.h"

namespace medivane {

namespace {

}  // namespace

// Everything refresh_data() touches, namely the summary, the table and the pager, has to exist
// before the reload at the end.
BillingView::BillingView(Database& db, QWidget* parent) : QWidget(parent), db_(db) {
    setObjectName("BillingView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(16);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(12);
    summary_ = new QLabel(this);
    summary_->setObjectName("billing_summary");
    summary_->setTextFormat(Qt::PlainText);
    summary_->setStyleSheet("font-size: 15px; font-weight: bold;");
    set_tone(summary_, Tone::Success);
    toolbar->addWidget(summary_);
    toolbar->addStretch();
    auto* create = styled_button(this, "\u2795 Create New Invoice", "primary-button", "btn_create_invoice");
    connect(create, &QPushButton::clicked, this, &BillingView::open_create_invoice);
    toolbar->addWidget(create);
    layout->addLayout(toolbar);

    auto* card = content_card(this);
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(12, 12, 12, 12);
    card_layout->setSpacing(8);
    table_ = new QTableWidget(card);
    table_->setObjectName("billing_table");
    table_->setAccessibleName("Invoices");
    // fill_page() addresses these columns by position, 0 to 7. Adding or moving one here means
    // renumbering the cells there.
    setup_table(table_,
                {{"Invoice ID", ColumnMode::Identifier},
                 // On a small screen what was paid, then the date, give way; the status says whether it is paid.
                 {"Date", ColumnMode::Share, 0, true},
                 {"Patient Name", ColumnMode::Name},
                 {"MRN", ColumnMode::Identifier},
                 {"Total Billed", ColumnMode::Share},
                 {"Paid", ColumnMode::Share, 0, true},
                 {"Status", ColumnMode::Share},
                 {"Payment Action", ColumnMode::Fixed, 140}},
                44);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    card_layout->addWidget(table_, 1);
    pager_ = new PaginationWidget(10, {}, card);
    // The page change arrives as a signal, so the read is wrapped in loaded() like the view's own
    // reloads. The total and the count are not fetched again.
    connect(pager_, &PaginationWidget::page_changed, this, [this] { loaded(this, [this] { populate_table(); }); });
    card_layout->addWidget(pager_);
    layout->addWidget(card, 1);

    reload();
}

void BillingView::reload() {
    loaded(this, [this] { refresh_data(); });
}

void BillingView::reset_session() { pager_->reset(); }

void BillingView::refresh_data() {
    // The count and the receipts total are kept by the store: no walk over the invoices.
    symbol_ = currency_symbol(db_);
    summary_->setText(qs("\U0001F4B0 Total Hospital Receipts: " + money_text(symbol_, db_.get_total_receipts_cents())));
    // Comes before the page is read, because fill_page() takes its offset and limit from the
    // pager, which should know the new count by then.
    pager_->set_total(static_cast<int>(db_.count_invoices()));
    fill_page();
}

void BillingView::populate_table() {
    // Read again on a page turn, so that a changed currency does not wait for the next full
    // refresh.
    symbol_ = currency_symbol(db_);
    fill_page();
}

// Expects symbol_ to be current; both callers set it just before. The rows read are kept in page_
// and drawn one by one, skipping those that already look right.
void BillingView::fill_page() {
    const std::string& sym = symbol_;
    const bool dark = window_is_dark(this);
    const auto [offset, limit] = pager_->get_offset_limit();
    page_ = db_.get_invoices_page(offset, limit);
    // A shorter last page drops the surplus rows together with their buttons.
    table_->setRowCount(static_cast<int>(page_.size()));
    // Symbol and theme affect every row without being part of its data. Passing them along makes a
    // change of either redraw rows whose invoices are the same; otherwise old amounts and status
    // colours would remain.
    shown_.begin(page_.size(), sym + (dark ? "\ndark" : "\nlight"));
    for (int i = 0; i < static_cast<int>(page_.size()); ++i) {
        const Row& inv = page_[static_cast<std::size_t>(i)];
        // A skipped row keeps its button as well. That is sound because the button's captured
        // values come from a row with the same content.
        if (!shown_.needs_drawing(static_cast<std::size_t>(i), inv)) continue;
        set_text_cell(table_, i, 0, qs(inv.text("id")));
        set_text_cell(table_, i, 1, qs(inv.text("date")));
        set_text_cell(table_, i, 2, qs(inv.text("patient_name")));
        set_text_cell(table_, i, 3, inv.is_null("mrn") ? "-" : qs(inv.text("mrn")));
        set_text_cell(table_, i, 4, qs(money_text(sym, to_cents(inv.real("total_amount")))));
        set_text_cell(table_, i, 5, qs(money_text(sym, to_cents(inv.real("paid_amount")))));
        set_status_cell(table_, i, 6, qs(inv.text("status")), dark);

        // A cell widget is stretched to fill its cell. The holder takes that stretching, so the
        // button inside can keep its own size and sit in the centre.
        auto* holder = new QWidget(table_);
        auto* holder_layout = new QHBoxLayout(holder);
        holder_layout->setContentsMargins(4, 0, 4, 0);
        holder_layout->setAlignment(Qt::AlignCenter);
        // Only the exact status Paid offers a receipt; a partly paid invoice, like any other
        // status, offers Mark Paid.
        const bool paid = inv.text("status") == "Paid";
        auto* action = styled_button(holder, paid ? "Receipt \u2713" : "Mark Paid",
                                     paid ? "table-action-btn" : "table-action-success",
                                     paid ? "btn_receipt" : "btn_mark_paid");
        action->setFixedHeight(28);
        const QString id = qs(inv.text("id"));
        // The receipt handler captures the whole row by value. The next page read replaces page_,
        // and a reference into it would then point at nothing.
        if (paid)
            connect(action, &QPushButton::clicked, this, [this, inv] { show_receipt(inv); });
        else
            connect(action, &QPushButton::clicked, this,
                    [this, id, total = inv.real("total_amount")] { settle_invoice(id, total); });
        holder_layout->addWidget(action);
        // The table takes ownership of the holder and disposes of the one it replaces, so
        // redrawing a row does not pile up buttons.
        table_->setCellWidget(i, 7, holder);
    }
    fit_identifier_columns(table_);
}

void BillingView::settle_invoice(const QString& invoice_id, double total) {
    // The total serves only this question. The command below receives the ID alone, so the figure
    // on screen does not decide what is booked.
    if (!Prompts::get().question(this, "Confirm Payment",
                                 "Mark invoice " + invoice_id + " as fully paid (" +
                                     qs(money_text(symbol_, to_cents(total))) + ")?"))
        return;
    // Set only after the command succeeded. A refusal, a store error or an exception stopped by
    // guarded() leaves it false, and no success message appears.
    bool paid = false;
    guarded(this, [&] {
        try {
            CommandContext ctx = desk_context(db_);
            const auto r = mark_paid(ctx, invoice_id.toStdString());
            if (!r) {
                Prompts::get().critical(this, "Payment Failed", qs(r.message()));
                reload();  // another desk may have settled it: show what is stored
                return;
            }
            paid = true;
        } catch (const StoreError& e) {
            Prompts::get().critical(this, "Payment Failed", qs(e.what()));
        }
    });
    if (!paid) return;
    Prompts::get().information(this, "Payment Settled", "Invoice " + invoice_id + " marked as fully paid.");
    // Redraws the row with its new status, which turns the button into a receipt button, and
    // updates the receipts total.
    reload();
}

// Works from the row captured when the button was drawn; the invoice itself is not read again.
void BillingView::show_receipt(const Row& invoice) {
    Json data;
    // Has to run before the fields are set, since it assigns the whole object and would wipe
    // anything put there earlier. If it fails, no receipt is opened.
    if (!guarded(this, [&] { data = receipt_identity(db_); })) return;
    data["id"] = invoice.text("id");
    data["date"] = invoice.text("date");
    data["patient_name"] = invoice.text("patient_name");
    data["mrn"] = invoice.is_null("mrn") ? "-" : invoice.text("mrn");
    // An invoice stored without a payment method is printed as Cash.
    data["payment_method"] = invoice.is_null("payment_method") ? "Cash" : invoice.text("payment_method");
    data["status"] = invoice.text("status");
    data["items"] = parse_item_list(invoice.text("items_json"));
    data["total_amount"] = invoice.real("total_amount");
    data["paid_amount"] = invoice.real("paid_amount");
    ReceiptDialog dialog("Receipt - " + qs(invoice.text("id")) + " (Sarovan Hospital)",
                         qs(generate_invoice_receipt_html(data)), QString(), this);
    ReceiptDialog::open(dialog);
}

void BillingView::open_create_invoice() {
    bool issued = false;
    guarded(this, [&] {
        CreateInvoiceDialog dialog(db_, this);
        issued = dialog.exec() == QDialog::Accepted;
    });
    // Cancelling changes nothing in the store, so the list is read again only after an invoice was
    // issued.
    if (issued) reload();
}

// ---- the new-invoice dialog ----

CreateInvoiceDialog::CreateInvoiceDialog(Database& db, QWidget* parent)
    : QDialog(parent), db_(db), symbol_(currency_symbol(db)) {
    // The currency symbol is read once, when the dialog opens, so the prefixes, the charge rows
    // and the total all use the same one.
    setObjectName("CreateInvoiceDialog");
    setWindowTitle("Generate Patient Medical Invoice");
    setFixedWidth(600);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    const QString prefix = qs(symbol_ + " ");

    auto* heading = new QLabel("New Clinical Bill / Invoice", this);
    heading->setStyleSheet("font-size: 16px; font-weight: bold;");
    set_tone(heading, Tone::Accent);
    layout->addWidget(heading);

    auto* form = new QFormLayout;
    form->setSpacing(8);
    patient_ = new Picker(patient_source(db_), this);
    patient_->setObjectName("invoice_patient");
    form->addRow("Patient *:", patient_);
    payment_ = new QComboBox(this);
    payment_->setObjectName("invoice_payment");
    // The command receives the text of the chosen entry, so these entries are values as well as
    // captions.
    for (const char* method : kInvoicePaymentMethods) payment_->addItem(method);
    form->addRow("Payment Method:", payment_);
    layout->addLayout(form);

    layout->addWidget(new QLabel("Itemized Charges:", this));
    auto* entry = new QHBoxLayout;
    description_ = new QLineEdit(this);
    description_->setObjectName("charge_description");
    description_->setPlaceholderText("Charge Description (e.g. ICU Stay, Lab Panel)");
    description_->setAccessibleName("Charge Description");
    // Enter in the description adds the charge; it does not issue the invoice.
    description_->installEventFilter(this);
    entry->addWidget(description_, 2);
    cost_ = new QDoubleSpinBox(this);
    cost_->setObjectName("charge_cost");
    cost_->setAccessibleName("Charge Amount");
    cost_->setDecimals(2);
    // The lower limit rules out zero and negative charges, so the total can only grow. An amount
    // above 50000.00 has to be split over several lines.
    cost_->setRange(1.0, 50000.0);
    cost_->setValue(150.0);
    cost_->setPrefix(prefix);
    entry->addWidget(cost_, 1);
    auto* add = styled_button(this, "+ Add Charge", "secondary-button", "btn_add_charge");
    // Buttons in a dialog react to Enter by default once they have the focus. Switching that off
    // here and on Cancel leaves Issue Invoice as the default.
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &CreateInvoiceDialog::add_charge_item);
    entry->addWidget(add);
    layout->addLayout(entry);

    table_ = new QTableWidget(this);
    table_->setObjectName("charge_table");
    table_->setAccessibleName("Itemized charges");
    setup_table(table_, {{"Description", ColumnMode::Stretch}, {"Amount", ColumnMode::Stretch}});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setMaximumHeight(120);
    layout->addWidget(table_);

    total_label_ = new QLabel(this);
    total_label_->setObjectName("invoice_total");
    total_label_->setStyleSheet("font-size: 15px; font-weight: bold;");
    set_tone(total_label_, Tone::Success);
    layout->addWidget(total_label_);

    auto* paid_form = new QFormLayout;
    paid_ = new QDoubleSpinBox(this);
    paid_->setObjectName("invoice_paid");
    paid_->setDecimals(2);
    paid_->setRange(0.0, 0.0);  // follows the total: more than the total cannot be paid
    paid_->setPrefix(prefix);
    // The signal also fires when the program sets the value. Only changes made outside
    // refresh_items() are remembered as the user's own amount.
    connect(paid_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (!filling_paid_) typed_paid_ = to_cents(value);
    });
    paid_form->addRow("Amount Paid Now:", paid_);
    layout->addLayout(paid_form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = styled_button(this, "Cancel", "secondary-button", "btn_cancel");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* issue = styled_button(this, "Issue Invoice", "primary-button", "btn_issue_invoice");
    issue->setDefault(true);
    enable_when_chosen(issue, {{patient_, "patient", "No patients are registered yet."}});
    connect(issue, &QPushButton::clicked, this, &CreateInvoiceDialog::save_invoice);
    buttons->addWidget(cancel);
    buttons->addWidget(issue);
    layout->addLayout(buttons);

    // Runs last because it writes to the table, the total label and the paid box. With no charges
    // yet it shows a total of zero.
    refresh_items();
}

// Sees the key before the description field does. Returning true ends its handling there; passed
// on, it would reach the dialog and press the default button. Return is the main key, Enter the
// one on the keypad.
bool CreateInvoiceDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == description_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            add_charge_item();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CreateInvoiceDialog::add_charge_item() {
    const QString text = description_->text().trimmed();
    // A blank description is ignored without a message, and the amount stays as entered.
    if (text.isEmpty()) return;
    // The amount is turned into cents at this point, so later sums are free of decimal rounding.
    items_.push_back({text.toStdString(), to_cents(cost_->value())});
    refresh_items();
    // Only the description is cleared; the amount stays as the starting value for the next charge.
    description_->clear();
}

// Rebuilds the table from items_ instead of appending a row, so the rows and the total cannot
// drift apart.
void CreateInvoiceDialog::refresh_items() {
    table_->clearContents();
    table_->setRowCount(static_cast<int>(items_.size()));
    Cents total = 0;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        const InvoiceCharge& c = items_[static_cast<std::size_t>(i)];
        set_text_cell(table_, i, 0, qs(c.item));
        set_text_cell(table_, i, 1, qs(money_text(symbol_, c.cost, false)));
        total += c.cost;
    }
    total_label_->setText(qs("Total: " + money_text(symbol_, total, false)));
    // A new charge keeps what the user typed as paid; until something was typed, the whole total.
    filling_paid_ = true;
    // The limit has to be raised before the value, because a spin box cuts a value to its range.
    // Going from 150.00 to 350.00 in the other order would leave 150.00.
    paid_->setMaximum(from_cents(total));
    // With 100.00 typed and the total rising from 150.00 to 350.00, the box stays at 100.00; with
    // nothing typed it moves to 350.00. The test is whether an amount was recorded, so a typed
    // 0.00 is kept too.
    paid_->setValue(from_cents(typed_paid_ ? paid_within(*typed_paid_, total) : total));
    filling_paid_ = false;
}

// The button's entry point. issue() reports store errors itself, and guarded() deals with whatever
// else is thrown.
void CreateInvoiceDialog::save_invoice() {
    guarded(this, [this] { issue(); });
}

// Each early return leaves the dialog open with its charges intact, so the user can correct the
// entry and try again.
void CreateInvoiceDialog::issue() {
    if (items_.empty()) {
        Prompts::get().warning(this, "No Items", "Please add at least one line item charge.");
        return;
    }
    const QString patient_id = patient_->selected_id();
    if (patient_id.isEmpty()) {
        Prompts::get().warning(this, "No Patient", "Please choose the patient to bill from the list.");
        return;
    }
    // The name, MRN, total and status are the command's to derive.
    const NewInvoice invoice{patient_id.toStdString(), items_, to_cents(paid_->value()),
                             payment_->currentText().toStdString()};
    try {
        CommandContext ctx = desk_context(db_);
        const auto r = issue_invoice(ctx, invoice);
        // A refusal by the command is a normal result with its own message; a store that fails
        // throws and is handled below.
        if (!r) {
            Prompts::get().critical(this, "Invoice Failed", qs(r.message()));
            return;
        }
    } catch (const StoreError& e) {
        Prompts::get().critical(this, "Invoice Failed", qs(e.what()));
        return;
    }
    // Reached only when the invoice was issued. The Accepted result is what makes the billing view
    // reload.
    accept();
}

}  // namespace medivane
