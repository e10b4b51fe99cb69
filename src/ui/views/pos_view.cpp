#include "ui/views/pos_view.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QPainter>
#include <QApplication>
#include <functional>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "core/clock.h"
#include "db/database.h"
#include "ui/components/buttons.h"
#include "ui/components/guarded.h"
#include "ui/components/pagination.h"
#include "ui/components/picker.h"
#include "ui/components/prompts.h"
#include "ui/components/receipt_dialog.h"
#include "ui/components/record_pickers.h"
#include "ui/components/search_debouncer.h"
#include "ui/components/table_helpers.h"
#include "ui/styles.h"

namespace medivane {

namespace {

const QString kWalkIn = "Walk-in Guest / OTC Customer";

QString q(const std::string& s) { return QString::fromStdString(s); }
QString money(const std::string& symbol, Cents c, bool grouped) { return q(money_text(symbol, c, grouped)); }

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

QDoubleSpinBox* amount_box(const char* name, double max, QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setDecimals(2);
    box->setRange(0.0, max);
    return box;
}

// Column headers measured once per font, style and header text rather than at
// every layout of the cart: each scan resizes a money column, which makes Qt
// run every header text through the style sheet again. The measure is taken
// here, as Qt takes it, and not from Qt's own cached one, which can still hold
// the old style's height while the new style is being applied.
class SteadyHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

    QSize sizeHint() const override {
        if (!hint_.isValid()) {
            QSize hint(0, 0);
            for (int i = 0; i < count(); ++i)
                if (!isSectionHidden(i)) hint = hint.expandedTo(sectionSizeFromContents(i));
            hint_ = hint;
        }
        return hint_;
    }
    void setModel(QAbstractItemModel* model) override {
        if (this->model()) disconnect(this->model(), nullptr, this, nullptr);
        QHeaderView::setModel(model);
        hint_ = QSize();
        if (model) {
            connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { hint_ = QSize(); });
            connect(model, &QAbstractItemModel::columnsInserted, this, [this] { hint_ = QSize(); });
            connect(model, &QAbstractItemModel::columnsRemoved, this, [this] { hint_ = QSize(); });
        }
    }

protected:
    bool event(QEvent* e) override {
        const bool restyled =
            e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange || e->type() == QEvent::Polish;
        if (restyled) hint_ = QSize();
        const bool handled = QHeaderView::event(e);
        // Asked for while the event was handled, the hint may mix old and new: measure again later.
        if (restyled) hint_ = QSize();
        return handled;
    }

private:
    mutable QSize hint_;
};

// A cell the user cannot edit; a redraw touches only the texts that changed.
void fixed_cell(QTableWidget* table, int row, int col, const QString& text) {
    QTableWidgetItem* item = set_text_cell(table, row, col, text);
    const Qt::ItemFlags fixed = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (item->flags() != fixed) item->setFlags(fixed);
}

void set_label(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

int quantity_max(const CartItem& item) { return static_cast<int>(std::clamp<std::int64_t>(item.stock, 1, 1000000)); }

// The cart's quantity column: drawn as a spin box, edited in a real one. A
// widget per row would cost more than the whole scan it follows.
class QuantityDelegate : public QStyledItemDelegate {
public:
    QuantityDelegate(std::function<void(int, int)> changed, QObject* parent)
        : QStyledItemDelegate(parent), changed_(std::move(changed)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* spin = new QSpinBox(parent);
        const int row = index.row(), max = std::max(1, index.data(Qt::UserRole).toInt());
        spin->setObjectName(QString("qty_spin_%1").arg(row));
        spin->setAccessibleName("Quantity");
        spin->setRange(1, max);
        spin->setAlignment(Qt::AlignCenter);
        spin->setFixedHeight(26);
        spin->setCursor(Qt::PointingHandCursor);
        spin->setToolTip(QString("Available Stock: %1").arg(max));
        connect(spin, &QSpinBox::valueChanged, spin, [changed = changed_, row](int v) { changed(row, v); });
        return spin;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* spin = static_cast<QSpinBox*>(editor);
        const QSignalBlocker block(spin);
        spin->setValue(index.data().toInt());
        spin->selectAll();
    }
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}  // changed live
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        editor->setGeometry(box_rect(option.rect));
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        background.text.clear();
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        // A spin box's outline in the table's own colours, so both themes show it.
        const QRect box = box_rect(option.rect);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->setBrush(option.palette.base());
        painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(box.adjusted(4, 0, -14, 0), Qt::AlignCenter, index.data().toString());
        const QRect arrows(box.right() - 13, box.top() + 2, 11, box.height() - 4);
        painter->drawText(arrows.adjusted(0, 0, 0, -arrows.height() / 2), Qt::AlignCenter, "\u25B4");
        painter->drawText(arrows.adjusted(0, arrows.height() / 2, 0, 0), Qt::AlignCenter, "\u25BE");
        painter->restore();
    }

private:
    static QRect box_rect(const QRect& cell) {
        const int width = std::min(cell.width() - 8, 80);
        return {cell.x() + (cell.width() - width) / 2, cell.y() + (cell.height() - 26) / 2, width, 26};
    }
    std::function<void(int, int)> changed_;
};

std::vector<CartLine> lines_of(const std::vector<CartItem>& cart) {
    std::vector<CartLine> lines;
    lines.reserve(cart.size());
    for (const CartItem& item : cart) lines.push_back({item.price, item.qty});
    return lines;
}

// The walk-in entry first, then the store's matching patients.
Picker::Source customer_source(Database& db) {
    return [inner = patient_source(db)](const QString& typed, int limit) {
        std::vector<PickerItem> items;
        if (typed.isEmpty() || kWalkIn.contains(typed, Qt::CaseInsensitive)) items.push_back({QString(), kWalkIn});
        auto patients = inner(typed, limit);
        items.insert(items.end(), patients.begin(), patients.end());
        return items;
    };
}

}  // namespace

POSView::POSView(Database& db, QWidget* parent) : QWidget(parent), db_(db) {
    setObjectName("POSView");
    const std::string sym = symbol();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 24);
    outer->setSpacing(14);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(splitter);

    // ---- catalogue ----
    QVBoxLayout* left = nullptr;
    QFrame* catalog_card = card(splitter, 12, left);
    left->addWidget(title("Drug Catalog & Quick Scan", catalog_card));
    search_ = new QLineEdit(catalog_card);
    search_->setObjectName("pos_search");
    search_->setPlaceholderText("\U0001F50D Scan Barcode or Type Drug Name / Code...");
    search_->setAccessibleName("Scan Barcode or Type Drug Name / Code");
    left->addWidget(search_);
    // Enter reaches the scan before the debouncer: a scanned code is added without
    // first reloading the catalogue for a text that is about to be cleared.
    connect(search_, &QLineEdit::returnPressed, this, &POSView::on_barcode_or_search_enter);
    debouncer_ = new SearchDebouncer(search_);
    connect(debouncer_, &SearchDebouncer::search_changed, this, [this] { loaded(this, [this] { refresh_catalog(); }); });

    catalog_ = new QTableWidget(catalog_card);
    catalog_->setObjectName("pos_catalog");
    catalog_->setAccessibleName("Drug catalog");
    setup_table(catalog_,
                {{"Code", ColumnMode::Interactive, 85},
                 {"Drug Name", ColumnMode::Stretch},
                 {"Category", ColumnMode::Interactive, 110},
                 {"Stock", ColumnMode::Interactive, 70},
                 {"Price", ColumnMode::Interactive, 85}},
                36);
    catalog_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(catalog_, &QTableWidget::cellDoubleClicked, this, [this] { add_selected_to_cart(); });
    left->addWidget(catalog_, 1);
    pager_ = new PaginationWidget(10, {}, catalog_card);
    connect(pager_, &PaginationWidget::page_changed, this, [this] { loaded(this, [this] { populate_catalog(); }); });
    left->addWidget(pager_);
    auto* add = styled_button(catalog_card, "\U0001F6D2 Add Selected to Cart", "primary-button", "btn_add_to_cart");
    connect(add, &QPushButton::clicked, this, &POSView::add_selected_to_cart);
    left->addWidget(add);

    // ---- cart ----
    QVBoxLayout* right = nullptr;
    QFrame* cart_card = card(splitter, 10, right);
    cart_card->setMinimumWidth(440);
    auto* head = new QHBoxLayout;
    head->addWidget(title("Checkout Cart", cart_card));
    head->addStretch();
    auto* clear = styled_button(cart_card, "Clear Cart", "", "btn_clear_cart");
    clear->setFlat(true);
    clear->setStyleSheet("QPushButton { background: transparent; color: #ef4444; font-size: 12px; "
                         "font-weight: bold; border: none; }");
    connect(clear, &QPushButton::clicked, this, &POSView::clear_cart);
    head->addWidget(clear);
    right->addLayout(head);

    auto* customer_row = new QHBoxLayout;
    auto* customer_label = new QLabel("Customer / Patient:", cart_card);
    customer_row->addWidget(customer_label);
    customer_ = new Picker(customer_source(db_), cart_card, Picker::FirstLoad::kWithItsView);
    customer_->setObjectName("pos_customer");
    customer_label->setBuddy(customer_);
    customer_row->addWidget(customer_, 1);
    right->addLayout(customer_row);

    cart_table_ = new QTableWidget(cart_card);
    cart_table_->setObjectName("pos_cart");
    cart_table_->setAccessibleName("Checkout cart");
    cart_table_->setHorizontalHeader(new SteadyHeader(Qt::Horizontal, cart_table_));
    setup_table(cart_table_,
                {{"Item", ColumnMode::Stretch},
                 {"Price", ColumnMode::Fixed},
                 {"Quantity", ColumnMode::Fixed, 90},
                 {"Total", ColumnMode::Fixed}},
                38);
    cart_table_->setItemDelegateForColumn(
        2, new QuantityDelegate([this](int row, int value) { on_cart_spin_changed(row, value); }, cart_table_));
    cart_table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                 QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    fit_money_columns();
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

    auto* calc = new QFrame(cart_card);
    calc->setObjectName("POSCalcBox");
    auto* grid = new QFormLayout(calc);
    grid->setSpacing(6);
    const auto amount_label = [&](const char* name, const QString& style) {
        auto* label = new QLabel(calc);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setStyleSheet(style);
        return label;
    };
    subtotal_label_ = amount_label("pos_subtotal", "font-weight: bold;");
    grid->addRow("Subtotal:", subtotal_label_);
    auto* tax_row = new QHBoxLayout;
    tax_rate_ = amount_box("pos_tax_rate", 35.0, calc);
    tax_rate_->setValue(5.0);
    tax_label_ = amount_label("pos_tax", "color: #64748b;");
    tax_row->addWidget(tax_rate_);
    tax_row->addWidget(tax_label_, 1);
    auto* tax_caption = new QLabel("Tax Rate (%):", calc);
    tax_caption->setBuddy(tax_rate_);
    grid->addRow(tax_caption, tax_row);
    discount_ = amount_box("pos_discount", 0.0, calc);
    grid->addRow(q("Discount (" + sym + "):"), discount_);
    auto* grand_caption = new QLabel("GRAND TOTAL:", calc);
    grand_caption->setStyleSheet("font-size: 15px; font-weight: bold;");
    total_label_ = amount_label("pos_total", "font-size: 22px; font-weight: bold; color: #059669;");
    grid->addRow(grand_caption, total_label_);
    right->addWidget(calc);

    auto* pay_row = new QHBoxLayout;
    payment_ = new QComboBox(cart_card);
    payment_->setObjectName("pos_payment");
    payment_->setAccessibleName("Payment method");
    payment_->addItems({"Cash", "Credit / Debit Card", "Insurance Co-pay", "UPI / QR Code Scan"});
    pay_row->addWidget(payment_, 1);
    auto* tendered_label = new QLabel(q("Tendered (" + sym + "):"), cart_card);
    pay_row->addWidget(tendered_label);
    tendered_ = amount_box("pos_tendered", 500000.0, cart_card);
    tendered_label->setBuddy(tendered_);
    pay_row->addWidget(tendered_, 1);
    right->addLayout(pay_row);

    auto* change_row = new QHBoxLayout;
    change_row->addWidget(new QLabel("Change Due:", cart_card));
    change_label_ = new QLabel(cart_card);
    change_label_->setObjectName("pos_change");
    change_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    change_label_->setStyleSheet("font-size: 16px; font-weight: bold;");
    change_row->addWidget(change_label_, 1);
    right->addLayout(change_row);

    auto* checkout = styled_button(cart_card, "\u26A1 Complete Checkout && Print Receipt", "", "btn_checkout");
    checkout->setStyleSheet("QPushButton { background-color: #059669; color: #ffffff; font-size: 14px; "
                            "font-weight: bold; border-radius: 8px; border: none; padding: 12px; }");
    connect(checkout, &QPushButton::clicked, this, &POSView::process_checkout);
    right->addWidget(checkout);
    auto* recent = styled_button(cart_card, "\U0001F9FE Recent Sales", "secondary-button", "btn_recent_sales");
    connect(recent, &QPushButton::clicked, this, &POSView::show_recent_sales);
    right->addWidget(recent);

    splitter->addWidget(catalog_card);
    splitter->addWidget(cart_card);
    splitter->setSizes({720, 480});

    connect(tax_rate_, &QDoubleSpinBox::valueChanged, this, &POSView::calculate_totals);
    connect(discount_, &QDoubleSpinBox::valueChanged, this, &POSView::calculate_totals);
    connect(tendered_, &QDoubleSpinBox::valueChanged, this, &POSView::calculate_change);

    show_cleared_amounts(sym);
    tax_label_->setText(money(sym, 0, true));  // no "+ " until the first computation
    loaded(this, [this] { load_fresh(); });
}

void POSView::load_fresh() {
    // The rate the settings hold, within the box's range; a text that is no number leaves 5 %.
    bool ok = false;
    const double rate = q(db_.get_setting("tax_rate", "5.0")).toDouble(&ok);
    {
        // The cart is empty here: there are no totals to recompute.
        const QSignalBlocker block(tax_rate_);
        tax_rate_->setValue(ok ? rate : 5.0);
    }
    customer_->reload();
    refresh_catalog();
}

void POSView::reset_session() {
    clear_cart();
    tax_label_->setText(money(symbol(), 0, true));
    debouncer_->reset();
    pager_->reset();
    catalog_->clearSelection();
    customer_->reset();
    payment_->setCurrentIndex(0);
    load_fresh();
}

std::string POSView::symbol() const {
    // The symbol only draws amounts, which are kept in cents: when the setting
    // cannot be read the cart goes on with the last symbol read.
    try {
        last_symbol_ = db_.get_setting("currency", "\u20b9");
    } catch (const std::exception&) {
    }
    return last_symbol_;
}

// ---- catalogue ----

void POSView::refresh_catalog() {
    pager_->set_total(static_cast<int>(db_.count_medications(debouncer_->text().toStdString())));
    populate_catalog();
}

void POSView::populate_catalog() {
    const std::string sym = symbol();
    const bool dark = window_is_dark(this);
    const auto [offset, limit] = pager_->get_offset_limit();
    const Rows page = db_.get_medications_page(debouncer_->text().toStdString(), offset, limit);
    catalog_->setRowCount(static_cast<int>(page.size()));
    for (int i = 0; i < static_cast<int>(page.size()); ++i) {
        const Row& m = page[static_cast<std::size_t>(i)];
        set_text_cell(catalog_, i, 0, q(m.text("code")));
        set_text_cell(catalog_, i, 1, q(m.text("name")));
        set_text_cell(catalog_, i, 2, q(m.text("category")));
        const std::int64_t stock = m.integer("stock");
        const char* state = stock <= 0 ? "Out of Stock" : stock <= m.integer("min_threshold") ? "Low Stock" : "Adequate";
        set_status_cell(catalog_, i, 3, QString::number(stock), dark)
            ->setForeground(QColor(get_status_colors(state, dark)));
        set_text_cell(catalog_, i, 4, money(sym, to_cents(m.real("price")), false));
    }
}

// ---- adding ----

void POSView::on_barcode_or_search_enter() {
    const QString text = search_->text().trimmed();
    // A scanned code is added at once, and the field is emptied for the next scan.
    // A code that cannot be looked up stays in the field to scan again.
    if (!text.isEmpty()) {
        std::optional<std::pair<Row, std::string>> found;
        if (!guarded(this, [&] { found = medication_to_add(text); })) return;
        if (found) {
            add_medication(found->first, true, found->second);
            search_->clear();
            debouncer_->flush();
            search_->setFocus();
            return;
        }
    }
    debouncer_->flush();
    if (catalog_->rowCount() == 0) return;
    if (catalog_->selectionModel()->selectedRows().isEmpty()) catalog_->selectRow(0);
    add_selected_to_cart();
}

void POSView::add_selected_to_cart() {
    const QModelIndexList rows = catalog_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const QTableWidgetItem* code = catalog_->item(rows.first().row(), 0);
    if (!code) return;
    // The stock as it is now, not as the catalogue page showed it.
    std::optional<std::pair<Row, std::string>> found;
    if (!guarded(this, [&] { found = medication_to_add(code->text()); })) return;
    if (!found || q(found->first.text("code")) != code->text()) return;
    add_medication(found->first, false, found->second);
}

std::optional<std::pair<Row, std::string>> POSView::medication_to_add(const QString& code) const {
    // Read together, and done before any box can open on the store's lock.
    const Database::ReadTogether together(db_);
    OptRow med = db_.find_medication_by_code(code.toStdString());
    if (!med) return std::nullopt;
    return std::make_pair(std::move(*med), symbol());
}

void POSView::add_medication(const Row& med, bool scanned, const std::string& sym) {
    const QString code = q(med.text("code")), name = q(med.text("name"));
    const std::int64_t stock = med.integer("stock");
    if (stock <= 0) {
        Prompts::get().warning(this, "Out of Stock",
                               QString("'%1' (%2) is currently OUT OF STOCK and cannot be added to the cart.")
                                   .arg(name, code));
        return;
    }
    auto it = std::find_if(cart_.begin(), cart_.end(), [&](const CartItem& c) { return c.code == code; });
    if (it != cart_.end()) {
        if (it->qty >= stock) {
            Prompts::get().warning(
                this, "Stock Limit Reached",
                QString("Cannot add more '%1'. Maximum available stock (%2 units) is already in the cart.")
                    .arg(name)
                    .arg(stock));
            return;
        }
        ++it->qty;
        draw_cart(static_cast<int>(it - cart_.begin()), sym, !scanned);
        return;
    }
    cart_.push_back({q(med.text("id")), code, name, to_cents(med.real("price")), stock, 1});
    draw_cart(static_cast<int>(cart_.size()) - 1, sym, !scanned);
}

// ---- the cart ----

void POSView::refresh_cart(int focus_index) { draw_cart(focus_index, symbol(), true); }

void POSView::draw_cart(int focus_index, const std::string& sym, bool edit_quantity) {
    if (cart_.empty()) {
        clear_cart();
        return;
    }
    cart_table_->setRowCount(static_cast<int>(cart_.size()));
    for (int i = 0; i < static_cast<int>(cart_.size()); ++i) {
        const CartItem& item = cart_[static_cast<std::size_t>(i)];
        fixed_cell(cart_table_, i, 0, item.name);
        fixed_cell(cart_table_, i, 1, money(sym, item.price, false));
        // The quantity is edited in a spin box that the delegate opens on the cell.
        QTableWidgetItem* qty = cart_table_->item(i, 2);
        if (!qty) {
            qty = new QTableWidgetItem;
            qty->setTextAlignment(Qt::AlignCenter);
            cart_table_->setItem(i, 2, qty);
        }
        const int max = quantity_max(item), shown = static_cast<int>(std::min<std::int64_t>(item.qty, max));
        if (qty->data(Qt::DisplayRole) != shown) qty->setData(Qt::DisplayRole, shown);
        if (qty->data(Qt::UserRole) != max) {
            qty->setData(Qt::UserRole, max);
            qty->setToolTip(QString("Available Stock: %1").arg(max));
        }
        fixed_cell(cart_table_, i, 3, money(sym, line_total({item.price, item.qty}), false));
    }
    fit_money_columns();
    draw_totals(sym);
    if (focus_index >= 0 && focus_index < static_cast<int>(cart_.size())) {
        cart_table_->selectRow(focus_index);
        cart_table_->scrollToItem(cart_table_->item(focus_index, 0));
        if (edit_quantity) {
            // Typed digits replace the quantity.
            cart_table_->setCurrentCell(focus_index, 2, QItemSelectionModel::Rows | QItemSelectionModel::Select);
            cart_table_->edit(cart_table_->currentIndex());
        }
    }
}

void POSView::on_cart_spin_changed(int index, int value) {
    if (index < 0 || index >= static_cast<int>(cart_.size())) return;
    CartItem& item = cart_[static_cast<std::size_t>(index)];
    item.qty = std::clamp<std::int64_t>(value, 1, std::max<std::int64_t>(1, item.stock));
    const std::string sym = symbol();
    if (QTableWidgetItem* qty = cart_table_->item(index, 2)) qty->setData(Qt::DisplayRole, static_cast<int>(item.qty));
    fixed_cell(cart_table_, index, 3, money(sym, line_total({item.price, item.qty}), false));
    fit_money_columns();
    draw_totals(sym);
}

// The price and total columns fit their contents, measured here rather than by
// the header's own fitting, which runs every cell through the style sheet on
// each layout and took most of a scan's time. The texts of a column share the
// symbol and the format and the font's digits are all one width, so the
// longest text is the widest; only it is measured.
void POSView::fit_money_columns() {
    QHeaderView* header = cart_table_->horizontalHeader();
    // The style sheet sets the fonts when a widget is polished.
    cart_table_->ensurePolished();
    header->ensurePolished();
    const QFontMetrics fm(cart_table_->font());
    for (int slot = 0; slot < 2; ++slot) {
        const int col = slot == 0 ? 1 : 3;
        if (header_width_[slot] < 0) header_width_[slot] = header->sectionSizeHint(col);
        const QTableWidgetItem* longest = nullptr;
        for (int row = 0; row < cart_table_->rowCount(); ++row) {
            const QTableWidgetItem* item = cart_table_->item(row, col);
            if (item && (!longest || item->text().size() > longest->text().size())) longest = item;
        }
        int width = header_width_[slot];
        if (longest) {
            if (cell_padding_ < 0) {
                // The view's own measure of the column, less the text: the delegate's margins.
                const int fitted = static_cast<const QAbstractItemView*>(cart_table_)->sizeHintForColumn(col);
                cell_padding_ = std::max(0, fitted - fm.horizontalAdvance(longest->text()));
            }
            if (measured_width_[slot] < 0 || longest->text() != measured_text_[slot]) {
                measured_text_[slot] = longest->text();
                measured_width_[slot] = fm.horizontalAdvance(measured_text_[slot]);
            }
            width = std::max(width, measured_width_[slot] + cell_padding_);
        }
        if (header->sectionSize(col) != width) header->resizeSection(col, width);
    }
}

void POSView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        header_width_[0] = header_width_[1] = cell_padding_ = -1;
        measured_width_[0] = measured_width_[1] = -1;
        fit_money_columns();
    }
}

void POSView::adjust_cart_qty(int step) {
    const QModelIndexList rows = cart_table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const int index = rows.first().row();
    if (index >= static_cast<int>(cart_.size())) return;
    CartItem& item = cart_[static_cast<std::size_t>(index)];
    const std::int64_t qty = item.qty + step;
    if (qty > item.stock) {
        Prompts::get().warning(this, "Stock Limit Reached",
                               QString("Cannot exceed available stock of %1 units for '%2'.")
                                   .arg(item.stock)
                                   .arg(item.name));
        return;
    }
    if (qty <= 0)
        cart_.erase(cart_.begin() + index);
    else
        item.qty = qty;
    refresh_cart(std::min(index, static_cast<int>(cart_.size()) - 1));
}

void POSView::remove_cart_item() {
    const QModelIndexList rows = cart_table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const int index = rows.first().row();
    if (index >= static_cast<int>(cart_.size())) return;
    cart_.erase(cart_.begin() + index);
    refresh_cart(std::min(index, static_cast<int>(cart_.size()) - 1));
}

void POSView::show_cleared_amounts(const std::string& sym) {
    subtotal_label_->setText(money(sym, 0, true));
    tax_label_->setText("+ " + money(sym, 0, true));
    total_label_->setText(money(sym, 0, true));
    change_label_->setText(money(sym, 0, true));
}

void POSView::clear_cart() {
    cart_.clear();
    {
        // A spin box redraws its text on every setValue, changed or not.
        const QSignalBlocker a(discount_), b(tendered_);
        if (discount_->value() != 0.0) discount_->setValue(0.0);
        if (discount_->maximum() != 0.0) discount_->setMaximum(0.0);
        if (tendered_->value() != 0.0) tendered_->setValue(0.0);
    }
    show_cleared_amounts(symbol());
    cart_table_->clearContents();
    cart_table_->setRowCount(0);
    fit_money_columns();
}

SaleTotals POSView::totals() const {
    return sale_totals(lines_of(cart_), tax_rate_->value(), to_cents(discount_->value()), to_cents(tendered_->value()));
}

void POSView::calculate_totals() { draw_totals(symbol()); }

void POSView::draw_totals(const std::string& sym) {
    if (cart_.empty()) {
        show_cleared_amounts(sym);
        const QSignalBlocker block(tendered_);
        tendered_->setValue(0.0);
        return;
    }
    SaleTotals t = totals();
    {
        // The discount cannot take the total below zero: its box stops at subtotal + tax.
        const QSignalBlocker block(discount_);
        if (to_cents(discount_->maximum()) != t.subtotal + t.tax) discount_->setMaximum(from_cents(t.subtotal + t.tax));
    }
    set_label(subtotal_label_, money(sym, t.subtotal, true));
    set_label(tax_label_, "+ " + money(sym, t.tax, true));
    set_label(total_label_, money(sym, t.total, true));
    if (t.tendered < t.total) {
        // Raised with the total, never lowered (the box keeps its ceiling).
        const QSignalBlocker block(tendered_);
        tendered_->setValue(from_cents(t.total));
    }
    draw_change(sym);
}

void POSView::calculate_change() { draw_change(symbol()); }

void POSView::draw_change(const std::string& sym) {
    const SaleTotals t = totals();
    set_label(change_label_, money(sym, cart_.empty() ? 0 : t.change, true));
}

// ---- checkout ----

void POSView::process_checkout() {
    guarded(this, [this] { checkout(); });
}

void POSView::checkout() {
    if (cart_.empty()) {
        Prompts::get().warning(this, "Empty Cart", "Please add at least one medication or service to the cart.");
        return;
    }
    const std::string sym = symbol();
    const SaleTotals t = totals();
    if (t.tendered < t.total) {
        Prompts::get().warning(this, "Insufficient Payment",
                               q("Amount tendered (" + money_text(sym, t.tendered, false) +
                                 ") is less than grand total (" + money_text(sym, t.total, false) + ")."));
        return;
    }

    std::string patient_name = "Walk-in OTC Customer";
    if (const QString id = customer_->selected_id(); !id.isEmpty())
        if (auto patient = db_.get_patient_by_id(id.toStdString())) patient_name = patient->text("name");

    Json items = Json::array();
    for (const CartItem& item : cart_)
        items.push_back(Json{{"med_id", item.med_id.toStdString()},
                             {"code", item.code.toStdString()},
                             {"name", item.name.toStdString()},
                             {"price", from_cents(item.price)},
                             {"stock", item.stock},
                             {"qty", item.qty}});
    char number[16];
    std::snprintf(number, sizeof number, "POS-%05lld", static_cast<long long>(clock::now_s() % 100000));
    const Json sale = {{"invoice_id", number},
                       {"patient_name", patient_name},
                       {"cashier_name", cashier_name_.toStdString()},
                       {"subtotal", from_cents(t.subtotal)},
                       {"tax", from_cents(t.tax)},
                       {"discount", from_cents(t.discount)},
                       {"total", from_cents(t.total)},
                       {"tendered", from_cents(t.tendered)},
                       {"change_amount", from_cents(t.change)},
                       {"payment_method", payment_->currentText().toStdString()},
                       {"items", items}};
    // Read before the sale: once it is recorded, nothing may keep the cart from emptying.
    Json receipt = receipt_identity(db_);
    OpResult r;
    try {
        r = db_.record_pos_sale(sale);
    } catch (const StoreError& e) {
        Prompts::get().critical(this, "Checkout Failed", q(e.what()));
        return;
    }
    if (!r.ok) {
        // Someone sold or dispensed the stock since it was added: the cart stays to be adjusted.
        Prompts::get().warning(this, "Insufficient Stock", q(r.text));
        loaded(this, [this] { refresh_catalog(); });
        return;
    }
    clear_cart();

    receipt["invoice_id"] = r.text;
    receipt["timestamp"] = clock::moment_text();
    for (const char* key : {"cashier_name", "patient_name", "payment_method", "items"}) receipt[key] = sale[key];
    for (const char* key : {"subtotal", "tax", "discount", "total", "tendered", "change_amount"}) receipt[key] = sale[key];
    receipt["tax_rate"] = tax_rate_->value();
    ReceiptDialog dialog("Official POS Receipt - " + q(r.text), q(generate_pos_receipt_html(receipt)), QString(),
                         this);
    ReceiptDialog::open(dialog);
    loaded(this, [this] { refresh_catalog(); });
}

void POSView::show_recent_sales() {
    guarded(this, [this] {
        RecentSalesDialog dialog(db_, this);
        dialog.exec();
    });
}

// ---- recent sales ----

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
                {{"Receipt No", ColumnMode::Contents},
                 {"Date", ColumnMode::Contents},
                 {"Customer", ColumnMode::Stretch},
                 {"Cashier", ColumnMode::Contents},
                 {"Total", ColumnMode::Contents}},
                32);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table_, 1);
    const std::string sym = db_.get_setting("currency", "\u20b9");
    sales_ = db_.get_pos_sales(50);
    table_->setRowCount(static_cast<int>(sales_.size()));
    for (int i = 0; i < static_cast<int>(sales_.size()); ++i) {
        const Row& s = sales_[static_cast<std::size_t>(i)];
        set_text_cell(table_, i, 0, q(s.text("invoice_id")));
        set_text_cell(table_, i, 1, q(s.text("timestamp")));
        set_text_cell(table_, i, 2, q(s.text("patient_name")));
        set_text_cell(table_, i, 3, q(s.text("cashier_name")));
        set_text_cell(table_, i, 4, money(sym, to_cents(s.real("total")), true));
    }
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row) { open_receipt(row); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* open = styled_button(this, "\U0001F9FE Open Receipt", "primary-button", "btn_open_receipt");
    connect(open, &QPushButton::clicked, this, [this] {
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
    if (row < 0 || row >= static_cast<int>(sales_.size())) return;
    const Row& s = sales_[static_cast<std::size_t>(row)];
    Json receipt;
    if (!guarded(this, [&] { receipt = receipt_identity(db_); })) return;
    receipt["invoice_id"] = s.text("id");
    receipt["timestamp"] = s.text("timestamp");
    for (const char* key : {"cashier_name", "patient_name", "payment_method"}) receipt[key] = s.text(key);
    receipt["items"] = parse_item_list(s.text("items_json"));
    for (const char* key : {"subtotal", "tax", "discount", "total", "tendered", "change_amount"})
        receipt[key] = s.real(key);
    ReceiptDialog dialog("Official POS Receipt - " + q(s.text("id")), q(generate_pos_receipt_html(receipt)),
                         QString(), this);
    ReceiptDialog::open(dialog);
}

}  // namespace medivane
