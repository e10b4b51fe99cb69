#pragma once
// The administrator's view of the sync ledger: the outbox, paged from the
// store, and the 50 newest log entries, with a button that asks the sync
// worker for a pass at once. Its banner says where changes go (or that they
// stay on this computer), how far the regional database lags behind and what
// the worker is doing. It never writes to the store.
#include <QString>
#include <QWidget>

#include "core/row.h"
#include "ui/views/refreshable.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace medivane {

class Database;
class PaginationWidget;

class SyncHubView : public QWidget, public Refreshable, public SessionView {
    Q_OBJECT
public:
    SyncHubView(Database& db, QWidget* parent = nullptr);

    // Reloads the outbox page, its count and the log rows, and fills both tables.
    void refresh_data() override;
    // Both lists on their first page.
    void reset_session() override;
    // Fills the outbox table with the current page, read from the store.
    void populate_outbox();
    // Fills the log table with the current page of the log rows held.
    void populate_logs();

    // The banner's line about the upstream and its lag, from the store.
    void refresh_upstream();

public slots:
    // The worker's latest state and message.
    void show_sync_status(const QString& status, const QString& message);
    // What the worker's last pass sent; the lag is read again when the hub is on screen.
    void show_pass(int sent, qint64 acknowledged_id);

signals:
    // The sync button was pressed; the main window asks the worker for a pass.
    void trigger_sync_signal();

private:
    Database& db_;
    Rows logs_;
    QLabel* description_;
    QLabel* upstream_label_;
    QLabel* state_label_;
    QString last_pass_;  // "" before the first pass this session
    QTimer* lag_timer_;
    QTableWidget* outbox_table_;
    QTableWidget* log_table_;
    PaginationWidget* outbox_pager_;
    PaginationWidget* log_pager_;
    QPushButton* sync_button_;
};

}  // namespace medivane
