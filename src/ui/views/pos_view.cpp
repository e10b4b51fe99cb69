/*
 * Builds the counter screen and carries a sale from a scanned or picked code to a recorded
 * receipt. Codes enter through add_code, which reads the medication from the store and puts it in
 * cart_; the cart table and labels are then drawn from cart_ and the rate, discount and tendered
 * boxes. Those boxes feed back into the totals, so code that sets them itself blocks their signals
 * first. The checkout sends the amounts on show to the sales command, and empties the cart only
 * when the sale was accepted. The layout switches between side by side and stacked according to
 * measured widths.
 */
#include "ui/views/pos_view.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "db/database.h"
#include "db/hospital_settings.h"
#include "services/commands/sales.h"
#include "services/desk_session.h"
#include "ui/components/buttons.h"
#include "ui/components/cart_table.h"
#include "ui/components/receipt_dialog.h"
#include "ui/components/guarded.h"
#include "ui/components/pagination.h"
#include "ui/components/picker.h"
#include "ui/components/prompts.h"
#include "ui/components/record_pickers.h"
#include "ui/components/search_debouncer.h"
#include "ui/components/table_helpers.h"
#include "ui/styles.h"
#include "ui/views/recent_sales_dialog.h"
#include "ui/components/qt_text.h"
#include "ui/components/keyed_text.h"

namespace medivane {

namespace {

// One text serves as the picker's entry, as the default selection in load_fresh and as the width
// the customer field must have room for in side_by_side_width.
const QString kWalkIn = "Walk-in Guest / OTC Customer";

QString money(const std::string& symbol, Cents c, bool grouped) { return qs(money_text(symbol, c, grouped)); }

// The layout is handed back through the reference, so the caller can go on filling the frame it
// gets.
QFrame* card(QWidget* parent, int spacing, QVBoxLayout*& layout) {
    auto* frame = new QFrame(parent);
    frame->setProperty("class", "content-card");
    layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(spacing);
    return frame;
}

QLabel* title(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("class", "panel-title");
    return label;
}

// The range starts at zero, so no negative amount can be entered. A maximum of zero pins the box
// at 0.00, which is how the discount begins.
QDoubleSpinBox* amount_box(const char* name, double max, QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setDecimals(2);
    box->setRange(0.0, max);
    return box;
}

QLabel* amount_label(QWidget* parent, const char* name, const QString& style) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setStyleSheet(style);
    return label;
}

// The totals are redrawn on every edit, often with most amounts unchanged; a label that already
// shows the text is left alone.
void set_label(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// Sets a box without its change reaching the totals (a spin box redraws on every setValue).
void set_quietly(QDoubleSpinBox* box, double value) {
    // This matters most for tendered_: its handler sets tendered_typed_, so an automatic fill
    // heard there would pass for the cashier's typing and stop all later fills.
    const QSignalBlocker block(box);
    if (box->value() != value) box->setValue(value);
}

// The walk-in entry first, then the store's matching patients.
Picker::Source customer_source(Database& db) {
    // The walk-in entry has an empty id, which is how a sale without a patient is told apart. It
    // is offered for an empty field or for any part of its text in either case, so "otc" finds it.
    // It comes on top of limit, which is passed on whole to the patient search.
    return [inner = patient_source(db)](const QString& typed, int limit) {
        std::vector<PickerItem> items;
        if (typed.isEmpty() || kWalkIn.contains(typed, Qt::CaseInsensitive)) items.push_back({QString(), kWalkIn});
        auto patients = inner(typed, limit);
        items.insert(items.end(), patients.begin(), patients.end());
        return items;
    };
}

}  // namespace

// The order counts: both cards are built first, because the connections and the cleared amounts
// below use boxes and labels that build_cart creates. The first reading of the store comes last,
// when every widget it fills exists.
POSView::POSView(Database& db, QWidget* parent) : QWidget(parent), db_(db) {
    setObjectName("POSView");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet("QScrollArea { background: transparent; border: none; }");
    outer->addWidget(scroll_);
    // Made without a parent, because setWidget hands it to the scroll area, which then owns it.
    auto* page = new QWidget;
    scroll_->setWidget(page);
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(24, 20, 24, 24);
    splitter_ = new QSplitter(Qt::Horizontal, page);
    splitter_->setObjectName("pos_split");
    splitter_->setChildrenCollapsible(false);
    page_layout->addWidget(splitter_);
    // cart_card_ is set last of the two, and arrange() takes a null there as the sign that the
    // view is still being built.
    catalog_card_ = build_catalog();
    cart_card_ = build_cart();
    splitter_->addWidget(catalog_card_);
    splitter_->addWidget(cart_card_);
    // QSplitter treats these as weights when they do not add up to its width: 3 to 2, so about 600
    // and 400 out of 1000 pixels, as far as the cards' minimum widths allow.
    splitter_->setSizes({720, 480});

    // A new rate or discount moves the total, and with it the discount's cap, the filled-in
    // tendered amount and the change, so both go through the full recalculation.
    connect(tax_rate_, &QDoubleSpinBox::valueChanged, this, &POSView::calculate_totals);
    connect(discount_, &QDoubleSpinBox::valueChanged, this, &POSView::calculate_totals);
    // Only the cashier's own typing changes the box with its signal on.
    connect(tendered_, &QDoubleSpinBox::valueChanged, this, [this] {
        tendered_typed_ = true;
        calculate_change();
    });
    connect(cart_table_, &CartTable::quantity_edited, this, &POSView::on_cart_spin_changed);

    const std::string sym = symbol();
    show_cleared_amounts(sym);
    tax_label_->setText(money(sym, 0, true));  // no "+ " until the first computation
    // The name stays the same here; the call is made for its other effect, which opens or locks
    // the tax box for the signed-in account.
    set_cashier_name(cashier_name_);
    loaded(this, [this] { load_fresh(); });
}

QWidget* POSView::build_catalog() {
    QVBoxLayout* left = nullptr;
    QFrame* catalog_card = card(this, 12, left);
    left->addWidget(title("Drug Catalog & Quick Scan", catalog_card));
    search_ = new QLineEdit(catalog_card);
    search_->setObjectName("pos_search");
    search_->setPlaceholderText("\U0001F50D Scan Barcode or Type Drug Name / Code...");
    search_->setAccessibleName("Scan Barcode or Type Drug Name / Code");
    search_->setToolTip(search_->placeholderText());  // the placeholder elides in a narrow catalogue
    left->addWidget(search_);
    // Enter reaches the scan before the debouncer: a scanned code is added without
    // first reloading the catalogue for a text that is about to be cleared.
    connect(search_, &QLineEdit::returnPressed, this, &POSView::on_barcode_or_search_enter);
    debouncer_ = new SearchDebouncer(search_);
    connect(debouncer_, &SearchDebouncer::search_changed, this, [this] { loaded(this, [this] { refresh_catalog(); }); });

    catalog_ = new QTableWidget(catalog_card);
    catalog_->setObjectName("pos_catalog");
    catalog_->setAccessibleName("Drug catalog");
    // The column order is relied on elsewhere: add_selected_to_cart reads the code from column 0,
    // and side_by_side_width measures columns 0, 3 and 4. Move a column and those numbers must
    // move too.
    setup_table(catalog_,
                {{"Code", ColumnMode::Identifier},
                 {"Drug Name", ColumnMode::Name},
                 {"Category", ColumnMode::Share, 110, true},
                 {"Stock", ColumnMode::Share, 70},
                 // An amount cut short reads as another amount: prices keep their room.
                 {"Price", ColumnMode::Contents}},
                36);
    catalog_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Above the cart, a few rows still show before the page scrolls.
    catalog_->setMinimumHeight(catalog_->horizontalHeader()->sizeHint().height() + 5 * 36);
    connect(catalog_, &QTableWidget::cellDoubleClicked, this, [this] { add_selected_to_cart(); });
    left->addWidget(catalog_, 1);
    pager_ = new PaginationWidget(10, {}, catalog_card);
    // Turning a page reads only the rows. The count is taken again by refresh_catalog, when the
    // search or the stock may have changed.
    connect(pager_, &PaginationWidget::page_changed, this, [this] { loaded(this, [this] { populate_catalog(); }); });
    left->addWidget(pager_);
    auto* add = styled_button(catalog_card, "\U0001F6D2 Add Selected to Cart", "primary-button", "btn_add_to_cart");
    connect(add, &QPushButton::clicked, this, &POSView::add_selected_to_cart);
    left->addWidget(add);
    return catalog_card;
}

QWidget* POSView::build_cart() {
    QVBoxLayout* right = nullptr;
    QFrame* cart_card = card(this, 10, right);
    // side_by_side_width takes this minimum into account, so the cart is never reckoned narrower
    // than 400 pixels.
    cart_card->setMinimumWidth(400);
    auto* head = new QHBoxLayout;
    head->addWidget(title("Checkout Cart", cart_card));
    head->addStretch();
    auto* clear = styled_button(cart_card, "Clear Cart", "", "btn_clear_cart");
    clear->setFlat(true);
    clear->setStyleSheet("QPushButton { background: transparent; font-size: 12px; "
                         "font-weight: bold; border: none; }");
    set_tone(clear, Tone::Danger);
    connect(clear, &QPushButton::clicked, this, &POSView::clear_cart);
    head->addWidget(clear);
    right->addLayout(head);

    auto* customer_row = new QHBoxLayout;
    customer_label_ = new QLabel("Customer / Patient:", cart_card);
    customer_row->addWidget(customer_label_);
    customer_ = new Picker(customer_source(db_), cart_card, Picker::FirstLoad::kWithItsView);
    customer_->setObjectName("pos_customer");
    customer_label_->setBuddy(customer_);
    customer_row->addWidget(customer_, 1);
    right->addLayout(customer_row);

    cart_table_ = new CartTable(cart_card);
    right->addWidget(cart_table_, 1);

    auto* qty_bar = new QHBoxLayout;
    qty_bar->setSpacing(6);
    auto* increase = styled_button(cart_card, "\u2795 Increase", "secondary-button", "btn_increase");
    auto* decrease = styled_button(cart_card, "\u2796 Decrease", "secondary-button", "btn_decrease");
    for (QPushButton* b : {increase, decrease}) {
        b->setStyleSheet("QPushButton { font-size: 11px; font-weight: bold; }");
        qty_bar->addWidget(b);
    }
    auto* remove = styled_button(cart_card, "\u274C Remove", "", "btn_remove");
    remove->setStyleSheet("QPushButton { background-color: #dc2626; color: #ffffff; font-size: 11px; "
                          "font-weight: bold; border-radius: 6px; border: none; padding: 8px 12px; }");
    qty_bar->addWidget(remove);
    connect(increase, &QPushButton::clicked, this, [this] { adjust_cart_qty(+1); });
    connect(decrease, &QPushButton::clicked, this, [this] { adjust_cart_qty(-1); });
    connect(remove, &QPushButton::clicked, this, &POSView::remove_cart_item);
    right->addLayout(qty_bar);

    build_totals(cart_card, right);
    build_payment(cart_card, right);

    auto* checkout = styled_button(cart_card, "\u26A1 Complete Checkout && Print Receipt", "", "btn_checkout");
    set_keyed_text(checkout, "checkout", "Complete Checkout", "\u26A1 ", " & Print Receipt");
    checkout->setStyleSheet("QPushButton { background-color: #047857; color: #ffffff; font-size: 14px; "
                            "font-weight: bold; border-radius: 8px; border: none; padding: 12px; }");
    connect(checkout, &QPushButton::clicked, this, &POSView::process_checkout);
    right->addWidget(checkout);
    auto* recent = styled_button(cart_card, "\U0001F9FE Recent Sales", "secondary-button", "btn_recent_sales");
    connect(recent, &QPushButton::clicked, this, &POSView::show_recent_sales);
    right->addWidget(recent);
    return cart_card;
}

void POSView::build_totals(QWidget* card, QVBoxLayout* layout) {
    auto* calc = new QFrame(card);
    calc->setObjectName("POSCalcBox");
    auto* grid = new QFormLayout(calc);
    grid->setSpacing(6);
    subtotal_label_ = amount_label(calc, "pos_subtotal", "font-weight: bold;");
    grid->addRow("Subtotal:", subtotal_label_);
    auto* tax_row = new QHBoxLayout;
    // The box holds a percentage, not a fraction; rate() turns it back into a TaxRate.
    tax_rate_ = amount_box("pos_tax_rate", kMaxTaxRate.as_percent(), calc);
    tax_label_ = amount_label(calc, "pos_tax", "");
    set_tone(tax_label_, Tone::Muted);
    tax_row->addWidget(tax_rate_);
    tax_row->addWidget(tax_label_, 1);
    auto* tax_caption = new QLabel("Tax Rate (%):", calc);
    tax_caption->setBuddy(tax_rate_);
    grid->addRow(tax_caption, tax_row);
    // Starts with a maximum of zero, since an empty cart has nothing to discount. draw_totals
    // raises it once there is a line, and clear_cart brings it back down.
    discount_ = amount_box("pos_discount", 0.0, calc);
    grid->addRow(qs("Discount (" + symbol() + "):"), discount_);
    auto* grand_caption = new QLabel("GRAND TOTAL:", calc);
    grand_caption->setStyleSheet("font-size: 15px; font-weight: bold;");
    total_label_ = amount_label(calc, "pos_total", "font-size: 22px; font-weight: bold;");
    set_tone(total_label_, Tone::Success);
    grid->addRow(grand_caption, total_label_);
    layout->addWidget(calc);
}

void POSView::build_payment(QWidget* card, QVBoxLayout* layout) {
    auto* pay_row = new QHBoxLayout;
    payment_ = new QComboBox(card);
    payment_->setObjectName("pos_payment");
    payment_->setAccessibleName("Payment method");
    // The text of the chosen item is itself what checkout() records as the payment method, so
    // these entries are data as well as captions.
    for (const std::string& method : payment_methods()) payment_->addItem(qs(method));
    pay_row->addWidget(payment_, 1);
    auto* tendered_label = new QLabel(qs("Tendered (" + symbol() + "):"), card);
    pay_row->addWidget(tendered_label);
    // Up to the largest sale the checkout accepts, so any grand total can be tendered.
    tendered_ = amount_box("pos_tendered", from_cents(kMaxSaleAmount), card);
    tendered_label->setBuddy(tendered_);
    pay_row->addWidget(tendered_, 1);
    layout->addLayout(pay_row);

    auto* change_row = new QHBoxLayout;
    change_row->addWidget(new QLabel("Change Due:", card));
    change_label_ = amount_label(card, "pos_change", "font-size: 16px; font-weight: bold;");
    change_row->addWidget(change_label_, 1);
    layout->addLayout(change_row);
}

// Adds up, from left to right, what the page needs: its margin, the catalogue card, the splitter
// handle, the cart card and the other margin. It measures the widgets as they are now, so the
// answer changes with the font, the style and the rows on the page.
int POSView::side_by_side_width() const {
    const QHeaderView* header = catalog_->horizontalHeader();
    // QTableView makes sizeHintForColumn protected while QAbstractItemView has it public, so it is
    // called through the base class.
    const auto* cells = static_cast<const QAbstractItemView*>(catalog_);
    // The category may drop; the code, stock and price keep their room, the name about a name's.
    int catalog = catalog_->fontMetrics().averageCharWidth() * kNameColumnChars;
    // For the code, stock and price, the wider of the heading and the cells counts.
    for (int col : {0, 3, 4}) catalog += std::max(header->sectionSizeHint(col), cells->sizeHintForColumn(col));
    // The scroll bar is counted whether or not it shows, so its appearing cannot squeeze the
    // columns.
    catalog += 2 * catalog_->frameWidth() + catalog_->verticalScrollBar()->sizeHint().width();
    const QMargins card_margins = catalog_card_->layout()->contentsMargins();
    catalog += card_margins.left() + card_margins.right();

    // The combo box's frame and arrow around its text field, as the style draws them at any width.
    QStyleOptionComboBox option;
    // The style is asked about an imaginary box 1000 pixels wide, so the result does not depend on
    // how narrow the real one is at the moment. If it gives the text field 970 of them, the frame
    // and arrow take 30.
    option.initFrom(customer_);
    option.editable = true;
    option.frame = true;
    option.rect = QRect(0, 0, 1000, customer_->height());
    const int chrome =
        1000 - customer_->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, customer_).width();
    const QLineEdit* edit = customer_->lineEdit();
    const QMargins text_margins = edit ? edit->textMargins() : QMargins();
    // A line edit keeps two pixels each side of its text, and room for the cursor.
    const int customer_text = (edit ? edit->fontMetrics() : customer_->fontMetrics()).horizontalAdvance(kWalkIn) +
                              text_margins.left() + text_margins.right() + 6;
    const QMargins cart_margins = cart_card_->layout()->contentsMargins();
    // The cart needs the larger of two widths: the card's own minimum, and the customer row with
    // its label, spacing and the whole walk-in text on one line.
    const int cart = std::max(cart_card_->minimumSizeHint().expandedTo(cart_card_->minimumSize()).width(),
                              cart_margins.left() + customer_label_->sizeHint().width() +
                                  cart_card_->layout()->spacing() + chrome + customer_text + cart_margins.right());

    const QMargins page = scroll_->widget()->layout()->contentsMargins();
    return page.left() + catalog + splitter_->handleWidth() + cart + page.right();
}

void POSView::arrange() {
    if (!cart_card_) return;  // still being built
    // At exactly the needed width the cards still fit beside each other. If 1100 pixels are
    // needed, a view of 1100 stays side by side and one of 1099 is stacked.
    const Qt::Orientation wanted = width() < side_by_side_width() ? Qt::Vertical : Qt::Horizontal;
    // Without this return every resize would set the sizes again and undo where the cashier
    // dragged the handle.
    if (splitter_->orientation() == wanted) return;
    splitter_->setOrientation(wanted);
    if (wanted == Qt::Horizontal)
        splitter_->setSizes({720, 480});
    else
        splitter_->setSizes({catalog_card_->sizeHint().height(), cart_card_->sizeHint().height()});
}

void POSView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void POSView::set_cashier_name(const QString& name) {
    cashier_name_ = name;
    // Everyone else sees the rate the settings hold; the checkout refuses any other from them.
    const bool admin = may_change_rate();
    // Read-only stops typing and stepping but not setValue, so follow_tax_setting can still put
    // the stored rate in the box for everyone.
    tax_rate_->setReadOnly(!admin);
    tax_rate_->setButtonSymbols(admin ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons);
}

// Asked of the desk session at each call and never kept, so the tax box and the checkout both go
// by the account signed in at that moment.
bool POSView::may_change_rate() const { return Actor::desk(DeskSession::account()).is_admin(); }

TaxRate POSView::rate() const { return TaxRate::percent(tax_rate_->value()); }

// Used by the constructor and by reset_session, both with an empty cart, so the new rate needs no
// redraw of the totals.
void POSView::load_fresh() {
    follow_tax_setting(tax_rate_setting(db_));
    // Reloaded before the walk-in is considered; a customer already named in the field is left as
    // it is.
    customer_->reload();
    // A counter sale is a walk-in's until the cashier names a patient.
    if (customer_->currentText().isEmpty()) customer_->select(QString(), kWalkIn);
    refresh_catalog();
}

// The box is set without its signal, so the totals do not follow by themselves. A caller with
// lines in the cart has to draw them afterwards, as add_code and checkout() do.
void POSView::follow_tax_setting(std::optional<TaxRate> setting) {
    // A setting that is no rate leaves the box as it is; the checkout then says so.
    if (setting) set_quietly(tax_rate_, setting->as_percent());
}

// Everything is put back before load_fresh reads, so that the catalogue is counted and paged for
// the cleared search and not for the last cashier's.
void POSView::reset_session() {
    clear_cart();
    // clear_cart has just written the tax with a "+ " in front; a fresh terminal shows it without.
    tax_label_->setText(money(symbol(), 0, true));
    debouncer_->reset();
    pager_->reset();
    catalog_->clearSelection();
    customer_->reset();
    payment_->setCurrentIndex(0);
    // The name is unchanged; this locks or opens the tax box again for whoever is signed in now.
    set_cashier_name(cashier_name_);
    load_fresh();
}

std::string POSView::symbol() const {
    // The symbol only draws amounts, which are kept in cents: when the setting
    // cannot be read the cart goes on with the last symbol read.
    try {
        // When the read throws, the assignment does not happen and the earlier symbol stands. The
        // member is mutable so that this const method can remember it.
        last_symbol_ = currency_symbol(db_);
    } catch (const std::exception&) {
        // Reached with an empty symbol only when none has been read yet; the default then fills
        // in.
        if (last_symbol_.empty()) last_symbol_ = setting_default::kCurrency;
    }
    return last_symbol_;
}

// ---- catalogue ----

void POSView::refresh_catalog() {
    // The total goes in before the page is read, because populate_catalog takes its offset from
    // the pager. Both queries use the same search text, so the count and the rows belong together.
    pager_->set_total(static_cast<int>(db_.count_medications(debouncer_->text().toStdString())));
    populate_catalog();
}

// Style changes can arrive while the constructor is still running, hence the check of catalog_
// here and of cart_card_ in arrange(). The rows are read again only when the theme really went
// between light and dark, and not for every style sheet that is set.
void POSView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange && catalog_ && catalog_->rowCount() > 0 &&
        window_is_dark(this) != catalog_dark_)
        populate_catalog();
    // A new style or font changes the text widths and frames that side_by_side_width measures.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) arrange();
}

void POSView::populate_catalog() {
    const std::string sym = symbol();
    const bool dark = window_is_dark(this);
    // Kept so that changeEvent can tell whether the colours on show still suit the theme.
    catalog_dark_ = dark;
    const auto [offset, limit] = pager_->get_offset_limit();
    const Rows page = db_.get_medications_page(debouncer_->text().toStdString(), offset, limit);
    // Set to exactly the rows read, so a short last page leaves none of the previous page's rows
    // behind.
    catalog_->setRowCount(static_cast<int>(page.size()));
    for (int i = 0; i < static_cast<int>(page.size()); ++i) {
        const Row& m = page[static_cast<std::size_t>(i)];
        set_text_cell(catalog_, i, 0, qs(m.text("code")));
        set_text_cell(catalog_, i, 1, qs(m.text("name")));
        set_text_cell(catalog_, i, 2, qs(m.text("category")));
        const std::int64_t stock = m.integer("stock");
        // Out of stock is tested first, so zero or less never counts as merely low. With a
        // threshold of 10, a stock of 0 is out, 10 is low and 11 is adequate. The state only picks
        // the colour; the cell shows the number.
        const char* state = stock <= 0 ? "Out of Stock" : stock <= m.integer("min_threshold") ? "Low Stock" : "Adequate";
        set_status_cell(catalog_, i, 3, QString::number(stock), dark)
            ->setForeground(QColor(get_status_colors(state, dark)));
        set_text_cell(catalog_, i, 4, money(sym, to_cents(m.real("price")), false));
    }
    fit_identifier_columns(catalog_);
    // A longer code or price can need more room than the page has beside the cart.
    arrange();
}

// ---- adding ----

void POSView::on_barcode_or_search_enter() {
    const QString text = search_->text().trimmed();
    // A scanned code is added at once, and the field is emptied for the next scan.
    // A code that cannot be looked up stays in the field to scan again.
    if (!text.isEmpty()) {
        bool found = false;
        // A failed lookup ends here, which is different from a code that was looked up and not
        // found: that one goes on below as a search.
        if (!guarded(this, [&] { found = add_code(text, true); })) return;
        if (found) {
            search_->clear();
            // The emptied search is applied at once, so the catalogue is not left on the scanned
            // text.
            debouncer_->flush();
            search_->setFocus();
            return;
        }
    }
    // The text is no code, so it is searched right away: the rows on show may still belong to the
    // previous search, and one of them is about to be added.
    debouncer_->flush();
    if (catalog_->rowCount() == 0) return;
    // A row the cashier has picked wins; otherwise the first match is taken.
    if (catalog_->selectionModel()->selectedRows().isEmpty()) catalog_->selectRow(0);
    add_selected_to_cart();
}

void POSView::add_selected_to_cart() {
    const QModelIndexList rows = catalog_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    // Only the code is taken from the table. Price and stock come from the store in add_code,
    // because the page may be out of date.
    const QTableWidgetItem* code = catalog_->item(rows.first().row(), 0);
    if (!code) return;
    guarded(this, [&] { add_code(code->text(), false); });
}

// The result tells whether the code was found, not whether a unit went into the cart. It is true
// even after a stock warning, so the scan field is emptied then too; false sends a scanned text on
// to the search.
bool POSView::add_code(const QString& code, bool scanned) {
    // One read, done before any box can open: the stock as it is now, not as
    // the catalogue page showed it, and what a new cart needs.
    const Database::CounterScan scan = db_.scan_at_counter(code.toStdString());
    if (!scan.medication) return false;
    const Row& med = *scan.medication;
    // A picked row must be that very code, not one that differs in letter case.
    if (!scanned && qs(med.text("code")) != code) return false;
    // Remembered as the last good symbol, which symbol() falls back on if a later read fails.
    last_symbol_ = scan.currency;
    // Every scan offers one unit with the stock just read. A code already in the cart raises its
    // line instead of adding another.
    const CartItem item{med.text("id"), med.text("code"), med.text("name"), to_cents(med.real("price")),
                        med.integer("stock"), 1};
    // Has to be read before the add, after which the cart is no longer empty.
    const bool new_cart = cart_.empty();
    // Both refusals warn and return before anything is redrawn; a new or raised line goes on
    // below.
    switch (cart_.add(item)) {
        case Cart::Added::OutOfStock:
            Prompts::get().warning(this, "Out of Stock",
                                   QString("'%1' (%2) is currently OUT OF STOCK and cannot be added to the cart.")
                                       .arg(qs(item.name), qs(item.code)));
            return true;
        case Cart::Added::AtStock:
            Prompts::get().warning(
                this, "Stock Limit Reached",
                QString("Cannot add more '%1'. Maximum available stock (%2 units) is already in the cart.")
                    .arg(qs(item.name))
                    .arg(item.stock));
            return true;
        case Cart::Added::New:
        case Cart::Added::Raised:
            break;
    }
    // Only the first item brings in the stored rate. Later items leave the box alone, so a rate an
    // administrator sets during a sale holds until that sale ends.
    if (new_cart) follow_tax_setting(scan.tax_rate);
    // One line was added or raised: only it and the totals are drawn again.
    const int index = static_cast<int>(*cart_.find(item.code));
    cart_table_->draw_line(cart_, index, scan.currency);
    draw_totals(scan.currency);
    cart_table_->focus_line(index, !scanned);
    return true;
}

// ---- the cart ----

void POSView::refresh_cart(int focus_index) { draw_cart(focus_index, symbol(), true); }

// Removing the last line goes through clear_cart, so the discount and tendered amount of the old
// sale do not carry over into the next.
void POSView::draw_cart(int focus_index, const std::string& sym, bool edit_quantity) {
    if (cart_.empty()) {
        clear_cart();
        return;
    }
    cart_table_->draw(cart_, sym);
    draw_totals(sym);
    cart_table_->focus_line(focus_index, edit_quantity);
}

void POSView::on_cart_spin_changed(int index, int value) {
    // An index that no longer matches a line is ignored.
    if (index < 0 || index >= static_cast<int>(cart_.size())) return;
    cart_.set_quantity(static_cast<std::size_t>(index), value);
    const std::string sym = symbol();
    // Drawn from the cart and not from value, so the line shows the quantity the cart holds after
    // the change.
    cart_table_->draw_line(cart_, index, sym);
    draw_totals(sym);
}

void POSView::adjust_cart_qty(int step) {
    const int index = cart_table_->selected_line();
    if (index < 0) return;
    const auto line = static_cast<std::size_t>(index);
    // The bounds test comes first, so step is never called for a line that is not there.
    if (line < cart_.size() && cart_.step(line, step) == Cart::Stepped::OverStock) {
        const CartItem& item = cart_.items()[line];
        Prompts::get().warning(this, "Stock Limit Reached",
                               QString("Cannot exceed available stock of %1 units for '%2'.")
                                   .arg(item.stock)
                                   .arg(qs(item.name)));
        return;
    }
    refresh_cart(std::min(index, static_cast<int>(cart_.size()) - 1));
}

void POSView::remove_cart_item() {
    const int index = cart_table_->selected_line();
    if (index < 0) return;
    cart_.remove(static_cast<std::size_t>(index));
    // Keeps the focus near the removed line. Removing index 2 of three lines leaves two, and
    // min(2, 1) focuses index 1. Removing the only line gives -1, and draw_cart then takes its
    // empty path.
    refresh_cart(std::min(index, static_cast<int>(cart_.size()) - 1));
}

void POSView::show_cleared_amounts(const std::string& sym) {
    subtotal_label_->setText(money(sym, 0, true));
    tax_label_->setText("+ " + money(sym, 0, true));
    total_label_->setText(money(sym, 0, true));
    change_label_->setText(money(sym, 0, true));
}

// Ends a sale on the screen: the lines, discount and tendered amount go, while the tax rate and
// payment method stay as they are.
void POSView::clear_cart() {
    cart_.clear();
    set_quietly(discount_, 0.0);
    {
        // A spin box whose range changes can emit valueChanged, which would set off a
        // recalculation halfway through the clearing.
        const QSignalBlocker block(discount_);
        if (discount_->maximum() != 0.0) discount_->setMaximum(0.0);
    }
    set_quietly(tendered_, 0.0);
    // Lets draw_totals fill in the tendered amount again for the next sale.
    tendered_typed_ = false;
    show_cleared_amounts(symbol());
    cart_table_->draw(cart_, symbol());
}

// Worked out from the cart and the boxes at each call, with nothing cached. The labels and the
// checkout both use it, so what is sent is what is shown. Amounts become whole cents here, which
// keeps floating-point sums out of the totals.
SaleTotals POSView::totals() const {
    return cart_.totals(rate(), to_cents(discount_->value()), to_cents(tendered_->value()));
}

void POSView::calculate_totals() { draw_totals(symbol()); }

void POSView::draw_totals(const std::string& sym) {
    // With no lines the amounts are simply zeros, and the tendered box is emptied without counting
    // as typed.
    if (cart_.empty()) {
        show_cleared_amounts(sym);
        set_quietly(tendered_, 0.0);
        return;
    }
    const SaleTotals t = totals();
    {
        // The discount cannot take the total below zero: its box stops at subtotal + tax.
        const QSignalBlocker block(discount_);
        // With a subtotal of 10000 cents and a tax of 500 the cap is 10500, so the box stops at
        // 105.00. The largest sale amount limits it in any case.
        const Cents cap = std::min(t.subtotal + t.tax, kMaxSaleAmount);
        // Compared in cents, so a rounding difference between doubles does not count as a new
        // maximum.
        if (to_cents(discount_->maximum()) != cap) discount_->setMaximum(from_cents(cap));
    }
    set_label(subtotal_label_, money(sym, t.subtotal, true));
    set_label(tax_label_, "+ " + money(sym, t.tax, true));
    set_label(total_label_, money(sym, t.total, true));
    // Filled in with the total until the cashier types what was handed over;
    // from then on it is theirs, neither raised nor lowered.
    if (!tendered_typed_) set_quietly(tendered_, from_cents(std::min(t.total, kMaxSaleAmount)));
    // Comes last, because the change depends on the tendered box that may just have been filled;
    // draw_change reads the boxes again for that reason.
    draw_change(sym);
}

void POSView::calculate_change() { draw_change(symbol()); }

void POSView::draw_change(const std::string& sym) {
    const SaleTotals t = totals();
    // An empty cart shows no change, whatever amount stands in the tendered box.
    set_label(change_label_, money(sym, cart_.empty() ? 0 : t.change, true));
}

// ---- checkout ----

void POSView::process_checkout() { guarded(this, [this] { checkout(); }); }

// Each early return leaves the cart as it was, so the cashier can correct something and try again.
// Errors other than StoreError leave through the guarded call in process_checkout, also before the
// cart is cleared.
void POSView::checkout() {
    if (cart_.empty()) {
        Prompts::get().warning(this, "Empty Cart", "Please add at least one medication or service to the cart.");
        return;
    }
    const std::string sym = symbol();
    const SaleTotals t = totals();
    // The exact amount is enough: for a total of 10500 cents, 10500 passes and 10499 is turned
    // away.
    if (t.tendered < t.total) {
        Prompts::get().warning(this, "Insufficient Payment",
                               qs("Amount tendered (" + money_text(sym, t.tendered, false) +
                                 ") is less than grand total (" + money_text(sym, t.total, false) + ")."));
        return;
    }
    Sale sale;
    // A line carries only the medication and the quantity; the price is left to the checkout
    // command.
    for (const CartItem& item : cart_.items()) sale.lines.push_back({item.med_id, item.qty});
    sale.payment_method = payment_->currentText().toStdString();
    sale.discount = t.discount;
    sale.tendered = t.tendered;
    sale.patient_id = customer_->selected_id().toStdString();
    // For everyone else the rate stays unset in the sale, even though the box shows one.
    if (may_change_rate()) sale.tax_rate = rate();
    // What the customer was shown: a sale priced otherwise (a price or the
    // rate changed since) is refused rather than charged.
    sale.subtotal = t.subtotal;
    sale.tax = t.tax;
    sale.total = t.total;
    sale.change = t.change;
    // Read before the sale: once it is recorded, nothing may keep the cart from emptying.
    const HospitalIdentity hospital = hospital_identity(db_);
    const ReceiptPaper paper = receipt_paper_setting(db_);
    CommandContext ctx = desk_context(db_);
    // Optional so that the result can be made inside the try block and still be used after it.
    std::optional<Outcome<CompletedSale>> outcome;
    try {
        // The namespace is spelled out because the member function checkout() would otherwise hide
        // the command of the same name.
        outcome.emplace(medivane::checkout(ctx, sale));
    } catch (const StoreError& e) {
        // The file is busy or failing: nothing was sold and the cart stays for another try.
        Prompts::get().critical(this, "Checkout Failed", qs(e.what()));
        return;
    }
    const Outcome<CompletedSale>& done = *outcome;
    if (!done) {
        // Someone sold the stock or changed a price or the rate: the cart stays to be looked at again.
        if (done.refused().kind == Refusal::Conflict)
            Prompts::get().warning(this, "Insufficient Stock", qs(done.message()));
        else
            Prompts::get().critical(this, "Checkout Failed", qs(done.message()));
        // If the stored rate changed, a cashier who cannot edit the box gets the new one for the
        // next try; an administrator's own rate is kept.
        if (!may_change_rate()) follow_tax_setting(tax_rate_setting(db_));
        // Needed because the rate was set without its signal.
        calculate_totals();
        loaded(this, [this] { refresh_catalog(); });
        return;
    }
    // Emptied before the receipt opens: the sale is already recorded, and lines still standing
    // there could be sold a second time if the receipt failed.
    clear_cart();
    show_sale_receipt(sale_receipt(done.value(), hospital), paper, this);
    // The sale lowered the stock, so the page and its colours are read again.
    loaded(this, [this] { refresh_catalog(); });
}

void POSView::show_recent_sales() {
    guarded(this, [this] {
        RecentSalesDialog dialog(db_, this);
        dialog.exec();
    });
}

}  // namespace medivane
