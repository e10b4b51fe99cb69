/*
 * Serves a table from the first part of a longer list: rowCount reports only the rows held in
 * rows_, while total_ keeps the full count. Until reload first succeeds both are empty, so nothing
 * is shown or fetched. After that a view asks canFetchMore, and fetchMore appends the next chunk
 * until the two sizes meet.
 */
#include "ui/components/chunked_table_model.h"

#include <algorithm>
#include <exception>

namespace medivane {

ChunkedTableModel::ChunkedTableModel(QStringList headers, Count count, Fetch fetch, Cell cell, QObject* parent)
    : QAbstractTableModel(parent),
      headers_(std::move(headers)),
      count_(std::move(count)),
      fetch_(std::move(fetch)),
      cell_(std::move(cell)) {}

void ChunkedTableModel::reload() {
    // Read before the reset: a failed read leaves the rows shown and the model whole.
    // As many rows as were loaded come back, so a view scrolled down can keep its place.
    const std::int64_t total = count_();
    // With 450 rows loaded and 1000 counted, 450 are read again; with only 30 counted, 30 are.
    const std::int64_t want = std::min<std::int64_t>(total, std::max<std::int64_t>(kChunk, rows_.size()));
    Rows first = want > 0 ? fetch_(0, static_cast<int>(want)) : Rows{};
    beginResetModel();
    rows_ = std::move(first);
    total_ = total;
    fetch_failed_ = false;
    endResetModel();
}

int ChunkedTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ChunkedTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant ChunkedTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    return cell_(rows_[static_cast<std::size_t>(index.row())], index.column(), role);
}

QVariant ChunkedTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size())
        return headers_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool ChunkedTableModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !fetch_failed_ && static_cast<std::int64_t>(rows_.size()) < total_;
}

void ChunkedTableModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    const auto have = static_cast<std::int64_t>(rows_.size());
    Rows more;
    try {
        // The rows held give the offset: with 400 of 450 loaded, this asks for 50 from offset 400.
        more = fetch_(have, static_cast<int>(std::min<std::int64_t>(kChunk, total_ - have)));
    } catch (const std::exception& e) {
        fetch_failed_ = true;
        // The text is copied because the exception ends with this block; with the model as
        // context, the call is dropped if the model is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, message = QString::fromUtf8(e.what())] { emit fetch_failed(message); }, Qt::QueuedConnection);
        return;
    }
    if (more.empty()) {
        // Without this canFetchMore would stay true and the view would keep asking.
        total_ = have;  // the table shrank since it was counted
        return;
    }
    // The last index is inclusive: 50 rows after 200 are announced as 200 to 249, before rows_
    // grows.
    beginInsertRows({}, static_cast<int>(have), static_cast<int>(have + static_cast<std::int64_t>(more.size()) - 1));
    for (Row& r : more) rows_.push_back(std::move(r));
    endInsertRows();
}

}  // namespace medivane
