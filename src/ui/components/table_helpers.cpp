#include "ui/components/table_helpers.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableWidget>

#include "ui/styles.h"

namespace medivane {

void setup_table(QTableWidget* table, const std::vector<TableColumn>& columns, int row_height) {
    table->setColumnCount(static_cast<int>(columns.size()));
    QStringList headers;
    for (const auto& c : columns) headers << c.header;
    table->setHorizontalHeaderLabels(headers);

    QHeaderView* header = table->horizontalHeader();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const TableColumn& c = columns[i];
        switch (c.mode) {
        case ColumnMode::Contents: header->setSectionResizeMode(i, QHeaderView::ResizeToContents); break;
        case ColumnMode::Stretch: header->setSectionResizeMode(i, QHeaderView::Stretch); break;
        case ColumnMode::Fixed:
            header->setSectionResizeMode(i, QHeaderView::Fixed);
            table->setColumnWidth(i, c.width);
            break;
        case ColumnMode::Interactive:
            header->setSectionResizeMode(i, QHeaderView::Interactive);
            table->setColumnWidth(i, c.width);
            break;
        }
    }
    table->verticalHeader()->setVisible(false);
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
