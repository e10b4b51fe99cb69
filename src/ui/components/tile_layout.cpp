/*
 * Places widgets in a wrapping grid, with one routine for both measuring and placing. Qt asks
 * heightForWidth() for the height at a given width and later hands the final rectangle to
 * setGeometry(). Both run arrange(), so the height promised and the rows placed come from the same
 * arithmetic. arrange() and columns_for() start from shown(), so an empty item takes no cell and
 * leaves no hole.
 */
#include "ui/components/tile_layout.h"

#include <QWidget>
#include <algorithm>

namespace medivane {

namespace {

// Height can depend on width, as with wrapped text, so the tile's width must be settled before
// this is called.
int tile_height(QLayoutItem* item, int width) {
    const int wanted = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    return std::max(wanted, item->minimumSize().height());
}

}  // namespace

TileLayout::TileLayout(QWidget* parent) : TileLayout(Options{}, parent) {}

TileLayout::TileLayout(Options options, QWidget* parent) : QLayout(parent), options_(options) {}

// The layout owns its items. Deleting a widget item leaves its widget alone, which belongs to its
// parent widget.
TileLayout::~TileLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void TileLayout::addItem(QLayoutItem* item) { items_.append(item); }

int TileLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* TileLayout::itemAt(int index) const { return index >= 0 && index < count() ? items_.at(index) : nullptr; }

// The item passes to the caller, who must delete it. An index out of range gives null, which is
// what ends the destructor's loop.
QLayoutItem* TileLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations TileLayout::expandingDirections() const { return {}; }

bool TileLayout::hasHeightForWidth() const { return true; }

QList<QLayoutItem*> TileLayout::shown() const {
    QList<QLayoutItem*> items;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) items.append(item);
    return items;
}

int TileLayout::tile_min_width(const QList<QLayoutItem*>& items) const {
    int width = options_.min_tile_width;
    for (QLayoutItem* item : items) width = std::max(width, item->minimumSize().width());
    return width;
}

int TileLayout::columns_for(int width) const {
    const QList<QLayoutItem*> items = shown();
    const int gap = std::max(0, spacing());
    // n columns need only n - 1 gaps, so one gap is added to the width before dividing. With tiles
    // of 100 and a gap of 10, a width of 320 gives 330 / 110 = 3 columns, while 319 gives 2.
    int columns = std::max(1, (width + gap) / (tile_min_width(items) + gap));
    if (options_.max_columns > 0) columns = std::min(columns, options_.max_columns);
    // Two tiles at that width of 320 then get 2 columns of 155 each instead of 100.
    if (options_.fill_row && !items.isEmpty()) columns = std::min(columns, static_cast<int>(items.size()));
    return columns;
}

int TileLayout::arrange(const QRect& rect, bool apply) const {
    const QList<QLayoutItem*> items = shown();
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    if (items.isEmpty()) return m.top() + m.bottom();
    const int gap = std::max(0, spacing());
    const int columns = columns_for(area.width());
    // When even one column does not fit, the tile keeps its minimum width and runs past the area.
    const int tile_width = std::max(tile_min_width(items), (area.width() - (columns - 1) * gap) / columns);

    int uniform = 0;
    if (options_.uniform_height)
        for (QLayoutItem* item : items) uniform = std::max(uniform, tile_height(item, tile_width));

    int y = area.top();
    for (int first = 0; first < items.size(); first += columns) {
        const int last = std::min<int>(first + columns, static_cast<int>(items.size()));
        int row_height = uniform;
        if (!options_.uniform_height)
            for (int i = first; i < last; ++i) row_height = std::max(row_height, tile_height(items[i], tile_width));
        if (apply) {
            for (int i = first; i < last; ++i) {
                const int x = area.left() + (i - first) * (tile_width + gap);
                items[i]->setGeometry(QRect(x, y, tile_width, row_height));
            }
        }
        y += row_height + gap;
    }
    // The loop adds a gap after the last row too: two rows of 50 with a gap of 10 leave y at 120,
    // and 110 is used.
    return y - gap - area.top() + m.top() + m.bottom();
}

int TileLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize TileLayout::minimumSize() const {
    // One column is the narrowest, one tile the shortest: the height a width
    // really needs comes from heightForWidth, which scroll areas and box
    // layouts ask for.
    const QList<QLayoutItem*> items = shown();
    const QMargins m = contentsMargins();
    const int width = tile_min_width(items);
    int height = 0;
    for (QLayoutItem* item : items) height = std::max(height, tile_height(item, width));
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize TileLayout::sizeHint() const {
    const QList<QLayoutItem*> items = shown();
    const QMargins m = contentsMargins();
    const int gap = std::max(0, spacing());
    // Prefers all tiles in a single row, up to max_columns.
    int columns = std::max<int>(1, static_cast<int>(items.size()));
    if (options_.max_columns > 0) columns = std::min(columns, options_.max_columns);
    const int width = columns * tile_min_width(items) + (columns - 1) * gap + m.left() + m.right();
    return {width, heightForWidth(width)};
}

void TileLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

}  // namespace medivane
