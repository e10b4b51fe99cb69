#include "ui/components/cart_table.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <algorithm>
#include <functional>

#include "ui/components/table_helpers.h"
#include "ui/components/qt_text.h"

namespace medivane {

namespace {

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

int quantity_max(const CartItem& item) { return static_cast<int>(std::clamp<std::int64_t>(item.stock, 1, 1000000)); }

// The quantity column: drawn as a spin box, edited in a real one. A widget per
// row would cost more than the whole scan it follows.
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

}  // namespace

CartTable::CartTable(QWidget* parent) : QTableWidget(parent) {
    setObjectName("pos_cart");
    setAccessibleName("Checkout cart");
    setHorizontalHeader(new SteadyHeader(Qt::Horizontal, this));
    setup_table(this,
                {{"Item", ColumnMode::Stretch},
                 {"Price", ColumnMode::Fixed},
                 {"Quantity", ColumnMode::Fixed, 90},
                 {"Total", ColumnMode::Fixed}},
                38);
    setItemDelegateForColumn(
        2, new QuantityDelegate([this](int row, int value) { emit quantity_edited(row, value); }, this));
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    fit_money_columns();
}

void CartTable::draw(const Cart& cart, const std::string& symbol) {
    drawn_symbol_ = symbol;
    if (cart.empty()) {
        clearContents();
        setRowCount(0);
    } else {
        setRowCount(static_cast<int>(cart.size()));
        for (int i = 0; i < rowCount(); ++i) fill_line(cart, i, symbol);
    }
    fit_money_columns();
}

void CartTable::draw_line(const Cart& cart, int index, const std::string& symbol) {
    const int lines = static_cast<int>(cart.size());
    if (index < 0 || index >= lines) return;
    const bool changed = lines == rowCount(), added = lines == rowCount() + 1 && index == lines - 1;
    if (symbol != drawn_symbol_ || !(changed || added)) {
        draw(cart, symbol);
        return;
    }
    if (added) setRowCount(lines);
    fill_line(cart, index, symbol);
    fit_money_columns();
}

void CartTable::fill_line(const Cart& cart, int i, const std::string& symbol) {
    const CartItem& line = cart.items()[static_cast<std::size_t>(i)];
    fixed_cell(this, i, 0, qs(line.name));
    fixed_cell(this, i, 1, qs(money_text(symbol, line.price, false)));
    // The quantity is edited in a spin box that the delegate opens on the cell.
    QTableWidgetItem* qty = item(i, 2);
    if (!qty) {
        qty = new QTableWidgetItem;
        qty->setTextAlignment(Qt::AlignCenter);
        setItem(i, 2, qty);
    }
    const int max = quantity_max(line), shown = static_cast<int>(std::min<std::int64_t>(line.qty, max));
    if (qty->data(Qt::DisplayRole) != shown) qty->setData(Qt::DisplayRole, shown);
    if (qty->data(Qt::UserRole) != max) {
        qty->setData(Qt::UserRole, max);
        qty->setToolTip(QString("Available Stock: %1").arg(max));
    }
    const auto total = cart.line_total(static_cast<std::size_t>(i));
    // A line past the largest sale cannot be sold: it shows no amount.
    fixed_cell(this, i, 3, total ? qs(money_text(symbol, *total, false)) : QString("-"));
}

void CartTable::focus_line(int index, bool edit) {
    if (index < 0 || index >= rowCount()) return;
    selectRow(index);
    scrollToItem(item(index, 0));
    if (edit) {
        setCurrentCell(index, 2, QItemSelectionModel::Rows | QItemSelectionModel::Select);
        this->edit(currentIndex());
    }
}

int CartTable::selected_line() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// The price and total columns fit their contents, measured here rather than by
// the header's own fitting, which runs every cell through the style sheet on
// each layout and took most of a scan's time. The texts of a column share the
// symbol and the format and the font's digits are all one width, so the
// longest text is the widest; only it is measured.
void CartTable::fit_money_columns() {
    QHeaderView* header = horizontalHeader();
    // The style sheet sets the fonts when a widget is polished.
    ensurePolished();
    header->ensurePolished();
    const QFontMetrics fm(font());
    for (int slot = 0; slot < 2; ++slot) {
        const int col = slot == 0 ? 1 : 3;
        if (header_width_[slot] < 0) header_width_[slot] = header->sectionSizeHint(col);
        const QTableWidgetItem* longest = nullptr;
        for (int row = 0; row < rowCount(); ++row) {
            const QTableWidgetItem* cell = item(row, col);
            if (cell && (!longest || cell->text().size() > longest->text().size())) longest = cell;
        }
        int width = header_width_[slot];
        if (longest) {
            if (cell_padding_ < 0) {
                // The view's own measure of the column, less the text: the delegate's margins.
                const int fitted = sizeHintForColumn(col);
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

void CartTable::changeEvent(QEvent* event) {
    QTableWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        header_width_[0] = header_width_[1] = cell_padding_ = -1;
        measured_width_[0] = measured_width_[1] = -1;
        fit_money_columns();
    }
}

}  // namespace medivane
