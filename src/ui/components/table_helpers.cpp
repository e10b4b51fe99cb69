#include "ui/components/table_helpers.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>
#include <algorithm>

#include "ui/styles.h"

namespace medivane {

namespace {

// A cell whose text does not fit shows the whole text as its tooltip.
class TooltipDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() == QEvent::ToolTip && index.isValid() && !index.data(Qt::ToolTipRole).isValid()) {
            const QString text = index.data(Qt::DisplayRole).toString();
            if (!text.isEmpty() && shows_whole_text_as_tooltip(view, option, index)) {
                QToolTip::showText(event->globalPos(), text, view);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

protected:
    virtual bool shows_whole_text_as_tooltip(QAbstractItemView*, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
        // Only a text that is cut.
        return sizeHint(option, index).width() > option.rect.width();
    }
};

// Draws an identifier column: a text wider than the column loses its middle,
// so that both the prefix and the running number at the end stay readable,
// and the whole text shows as the tooltip.
class IdentifierDelegate : public TooltipDelegate {
public:
    using TooltipDelegate::TooltipDelegate;

    // The widest the column was made to fit, so that a column the user
    // narrowed is left alone until a longer text comes.
    int fitted = 0;

    // A new font or style sheet (a theme change) changes the texts' widths:
    // the columns are fitted again without waiting for the next fill.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the view is watched here; its keys are not an editor's.
        if (auto* view = qobject_cast<QTableView*>(watched)) {
            if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
                fit_identifier_columns(view);
            return false;
        }
        return TooltipDelegate::eventFilter(watched, event);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
    }
    // An identifier is always offered whole, even when it fits.
    bool shows_whole_text_as_tooltip(QAbstractItemView*, const QStyleOptionViewItem&,
                                     const QModelIndex&) const override {
        return true;
    }
};

// A header that elides a text wider than its section and shows the whole
// text as the tooltip, so a narrowed column never shows a cut-off word.
class ElidingHeader : public QHeaderView {
public:
    explicit ElidingHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
        setSectionsClickable(true);
        setHighlightSections(true);
    }

    // The width the section's text and padding need, hidden or not.
    int needs(int logical) const { return sectionSizeFromContents(logical).width(); }
    // True when the section's text needs more room than the section has.
    bool is_cut(int logical) const { return sectionSize(logical) < needs(logical); }

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logical) const override {
        QHeaderView::initStyleOptionForIndex(option, logical);
        if (!is_cut(logical)) return;
        const QFontMetrics fm = fontMetrics();
        // The hint is the text's width plus the padding around it.
        const int padding = needs(logical) - fm.horizontalAdvance(option->text);
        option->text = fm.elidedText(option->text, Qt::ElideRight, std::max(0, sectionSize(logical) - padding));
    }

    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const int logical = logicalIndexAt(help->pos());
            if (logical >= 0 && is_cut(logical) && model() &&
                !model()->headerData(logical, orientation(), Qt::ToolTipRole).isValid()) {
                QToolTip::showText(help->globalPos(), model()->headerData(logical, orientation()).toString(), this);
                return true;
            }
        }
        return QHeaderView::viewportEvent(event);
    }
};

// Keeps a table's Share columns within the width the other columns leave:
// at their own widths when there is room, otherwise narrowed in proportion,
// first down to their header's width and only then below it. Stretch columns
// keep at least their header's width, Name columns kNameColumnChars.
class ColumnSharer : public QObject {
public:
    ColumnSharer(QTableView* view, std::vector<std::pair<int, int>> shares, std::vector<int> names,
                 std::vector<int> drops)
        : QObject(view), view_(view), shares_(std::move(shares)), names_(std::move(names)), drops_(std::move(drops)) {
        QHeaderView* header = view->horizontalHeader();
        header->installEventFilter(this);
        // A column that fits its contents or an identifier may grow with a fill.
        connect(header, &QHeaderView::sectionResized, this, [this](int col) {
            if (!is_shared(col)) share();
        });
        // A Share column without a width of its own wants its contents' width,
        // which a fill changes: measured once after the fill, not per cell.
        if (std::any_of(shares_.begin(), shares_.end(), [](const auto& s) { return s.second <= 0; })) {
            view->installEventFilter(this);
            QAbstractItemModel* model = view->model();
            connect(model, &QAbstractItemModel::dataChanged, this, [this] { share_soon(); });
            connect(model, &QAbstractItemModel::rowsInserted, this, [this] { share_soon(); });
            connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { share_soon(); });
            connect(model, &QAbstractItemModel::modelReset, this, [this] { share_soon(); });
        }
    }
    void share_soon() {
        if (pending_) return;
        pending_ = true;
        QMetaObject::invokeMethod(this, [this] {
            pending_ = false;
            share();
        }, Qt::QueuedConnection);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_) {
            // A new font or style sheet changes what the contents need.
            if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) share_soon();
        } else if (event->type() == QEvent::Resize) {
            share();
        }
        return false;
    }

    void share() {
        if (sharing_) return;
        sharing_ = true;
        QHeaderView* header = view_->horizontalHeader();
        int room = view_->viewport()->width();
        const int name_width = view_->fontMetrics().averageCharWidth() * kNameColumnChars;
        for (int col = 0; col < header->count(); ++col) {
            if (header->isSectionHidden(col) || is_shared(col)) continue;
            if (header->sectionResizeMode(col) != QHeaderView::Stretch)
                room -= header->sectionSize(col);
            else if (std::find(names_.begin(), names_.end(), col) != names_.end())
                room -= std::max(header->sectionSizeHint(col), name_width);
            else
                room -= header->sectionSizeHint(col);
        }
        room = std::max(0, room);
        // What each wants, and the least it takes before its header is cut.
        std::vector<int> widths, floors;
        int wanted = 0, floor = 0;
        // A hidden section's hint is nothing; the header's own measure is not.
        const auto* eliding = dynamic_cast<const ElidingHeader*>(header);
        auto header_needs = [&](int col) { return eliding ? eliding->needs(col) : header->sectionSizeHint(col); };
        for (const auto& [col, width] : shares_) {
            widths.push_back(width > 0 ? width
                                       : std::max(header_needs(col),
                                                  static_cast<QAbstractItemView*>(view_)->sizeHintForColumn(col)));
            floors.push_back(std::min(widths.back(), header_needs(col)));
            wanted += widths.back();
            floor += floors.back();
        }
        // Columns that may drop go, last first, while the headers do not fit.
        std::vector<bool> dropped(shares_.size(), false);
        for (std::size_t i = shares_.size(); i-- > 0;) {
            if (room >= floor) break;
            if (std::find(drops_.begin(), drops_.end(), shares_[i].first) == drops_.end()) continue;
            dropped[i] = true;
            wanted -= widths[i];
            floor -= floors[i];
        }
        for (std::size_t i = 0; i < shares_.size(); ++i) {
            const int col = shares_[i].first;
            if (header->isSectionHidden(col) != dropped[i]) header->setSectionHidden(col, dropped[i]);
            if (dropped[i]) continue;
            int w = widths[i];
            if (room >= wanted || wanted == 0)
                w = widths[i];
            else if (room >= floor)
                w = floors[i] + (widths[i] - floors[i]) * (room - floor) / std::max(1, wanted - floor);
            else
                w = std::max(header->minimumSectionSize(), floors[i] * room / std::max(1, floor));
            if (header->sectionSize(col) != w) header->resizeSection(col, w);
        }
        sharing_ = false;
    }

private:
    bool is_shared(int col) const {
        return std::any_of(shares_.begin(), shares_.end(), [col](const auto& s) { return s.first == col; });
    }

    QTableView* view_;
    std::vector<std::pair<int, int>> shares_;  // column, its width when there is room
    std::vector<int> names_;                   // the Name columns
    std::vector<int> drops_;                   // the Share columns hidden while the table is narrow
    bool sharing_ = false;
    bool pending_ = false;
};

}  // namespace

void set_identifier_column(QTableView* view, int col) {
    if (dynamic_cast<IdentifierDelegate*>(view->itemDelegateForColumn(col))) return;
    auto* delegate = new IdentifierDelegate(view);
    view->setItemDelegateForColumn(col, delegate);
    view->installEventFilter(delegate);
    view->horizontalHeader()->setSectionResizeMode(col, QHeaderView::Interactive);
}

void fit_identifier_columns(QTableView* view) {
    QAbstractItemModel* model = view->model();
    if (!model) return;
    // The style sheet sets the font and the item padding when the table is polished.
    view->ensurePolished();
    QHeaderView* header = view->horizontalHeader();
    for (int col = 0; col < model->columnCount(); ++col) {
        auto* delegate = dynamic_cast<IdentifierDelegate*>(view->itemDelegateForColumn(col));
        if (!delegate) continue;
        // The view's own measure: each cell as it is drawn, in its font, with the item padding.
        const int need = std::max(header->sectionSizeHint(col), static_cast<QAbstractItemView*>(view)->sizeHintForColumn(col));
        if (need <= delegate->fitted) continue;
        // The first fit sets the width; later ones only widen, so a width the user chose stays.
        header->resizeSection(col, delegate->fitted == 0 ? need : std::max(need, header->sectionSize(col)));
        delegate->fitted = need;
    }
}

void setup_table(QTableWidget* table, const std::vector<TableColumn>& columns, int row_height) {
    table->setHorizontalHeader(new ElidingHeader(table));
    table->setColumnCount(static_cast<int>(columns.size()));
    QStringList headers;
    for (const auto& c : columns) headers << c.header;
    table->setHorizontalHeaderLabels(headers);

    QHeaderView* header = table->horizontalHeader();
    std::vector<std::pair<int, int>> shares;
    std::vector<int> names, drops;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const TableColumn& c = columns[i];
        switch (c.mode) {
        case ColumnMode::Contents: header->setSectionResizeMode(i, QHeaderView::ResizeToContents); break;
        case ColumnMode::Stretch: header->setSectionResizeMode(i, QHeaderView::Stretch); break;
        case ColumnMode::Name:
            header->setSectionResizeMode(i, QHeaderView::Stretch);
            names.push_back(i);
            break;
        case ColumnMode::Fixed:
            header->setSectionResizeMode(i, QHeaderView::Fixed);
            table->setColumnWidth(i, c.width);
            break;
        case ColumnMode::Interactive:
            header->setSectionResizeMode(i, QHeaderView::Interactive);
            table->setColumnWidth(i, c.width);
            break;
        case ColumnMode::Identifier:
            set_identifier_column(table, i);
            break;
        case ColumnMode::Share:
            header->setSectionResizeMode(i, QHeaderView::Fixed);
            table->setColumnWidth(i, c.width);
            table->setItemDelegateForColumn(i, new TooltipDelegate(table));
            shares.emplace_back(i, c.width);
            if (c.drops_when_narrow) drops.push_back(i);
            break;
        }
    }
    if (!shares.empty()) new ColumnSharer(table, std::move(shares), std::move(names), std::move(drops));
    table->verticalHeader()->setVisible(false);
    // Rows are one line high: a wrapped cell would show half its second line.
    table->setWordWrap(false);
    if (row_height > 0) table->verticalHeader()->setDefaultSectionSize(row_height);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
}

QTableWidgetItem* set_text_cell(QTableWidget* table, int row, int col, const QString& text) {
    // A redraw of the same page keeps its items: an unchanged text costs a
    // comparison, where a new item would be re-announced to the view.
    if (QTableWidgetItem* item = table->item(row, col)) {
        item->setText(text);
        return item;
    }
    auto* item = new QTableWidgetItem(text);
    table->setItem(row, col, item);
    return item;
}

QTableWidgetItem* set_status_cell(QTableWidget* table, int row, int col, const QString& text, bool is_dark) {
    QTableWidgetItem* item = set_text_cell(table, row, col, text);
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    item->setForeground(QColor(get_status_colors(text, is_dark)));
    return item;
}

void ShownRows::begin(std::size_t count, const std::string& look) {
    if (look != look_) {
        rows_.clear();
        look_ = look;
    }
    rows_.resize(count);
}

bool ShownRows::needs_drawing(std::size_t i, const Row& record) {
    if (i >= rows_.size()) rows_.resize(i + 1);
    if (!rows_[i].empty() && rows_[i].same_as(record)) return false;
    rows_[i] = record;
    return true;
}

bool window_is_dark(const QWidget* widget) {
    const QVariant v = widget->window()->property("is_dark");
    return v.isValid() ? v.toBool() : true;
}

}  // namespace medivane
