#pragma once
// A table the workstation lists whole (every appointment, say) without
// building a row of widgets per record: rows are read from the store in
// chunks as the user scrolls down.
#include <QAbstractTableModel>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "core/row.h"

namespace medivane {

class ChunkedTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kChunk = 200;

    using Count = std::function<std::int64_t()>;
    using Fetch = std::function<Rows(std::int64_t offset, int limit)>;
    // What a cell shows for a role (Qt::DisplayRole, Qt::ForegroundRole, ...).
    using Cell = std::function<QVariant(const Row& row, int column, int role)>;

    ChunkedTableModel(QStringList headers, Count count, Fetch fetch, Cell cell, QObject* parent = nullptr);

    // Reads the count and the rows again: the first chunk, or as many as were loaded.
    void reload();

    std::int64_t total() const { return total_; }
    const Row& row_at(int row) const { return rows_[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    // Qt asks for more while it lays out or scrolls the view, where nothing
    // may be thrown: a failed read stops the fetching until the next reload
    // and is handed to fetch_failed after the view is done.
    void fetchMore(const QModelIndex& parent) override;

signals:
    void fetch_failed(const QString& message);

private:
    QStringList headers_;
    Count count_;
    Fetch fetch_;
    Cell cell_;
    Rows rows_;
    std::int64_t total_ = 0;
    bool fetch_failed_ = false;
};

}  // namespace medivane
