#pragma once
// The background sync worker: ships the outbox to the regional database named
// by the upstream_url setting, a batch of at most batch_limit Pending rows per
// pass in id order. A batch is read under the store lock, sent without it and
// marked Synced only up to the highest id the upstream committed; a backlog
// drains pass after pass with no wait between. Without an upstream nothing is
// sent, nothing is marked and nothing is logged: the workstation says it is
// local only. The worker talks to the interface only through its signals,
// delivered queued on the interface thread.
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "db/database.h"
#include "services/outbox_sender.h"

namespace medivane {

struct SyncTiming {
    // Between passes: up to wait_steps sleeps of wait_step, cut short by a trigger or a stop.
    std::chrono::milliseconds wait_step{500};
    int wait_steps = 20;
    // After a failed pass the next try waits retry_first, each further one
    // twice as long up to retry_max; a success or a trigger starts again.
    std::chrono::milliseconds retry_first{10000};
    std::chrono::milliseconds retry_max{300000};
    // Rows per pass, so the store lock is never held for a whole backlog.
    int batch_limit = 1000;
    // How long stop() waits for the thread to end.
    std::chrono::milliseconds stop_wait{2000};
};

// The PostgreSQL sender for an upstream.
std::unique_ptr<OutboxSender> make_pg_sender(const Upstream& upstream);

class SyncWorker : public QThread {
    Q_OBJECT
public:
    // Without a factory, the upstream is PostgreSQL (make_pg_sender).
    SyncWorker(Database& db, QObject* parent = nullptr, SyncTiming timing = {}, SenderFactory senders = {});
    ~SyncWorker() override;

    // Asks for a pass at once, even with nothing pending, and starts the
    // retry delay again; returns at once.
    void trigger_sync();
    // Ends the loop and waits up to timing.stop_wait for the thread to end;
    // true when it has ended. A pass in hand is finished first.
    bool stop();

    bool is_running() const { return is_running_; }
    bool sync_requested() const { return sync_requested_; }

    // Called on the worker's thread once the upstream has committed a batch,
    // before the rows are marked here, with the highest id it committed. Set
    // before start(); crash tests stop the process there.
    void set_acknowledged_hook(std::function<void(std::int64_t)> hook) { acknowledged_hook_ = std::move(hook); }

signals:
    // status is "Local" (no upstream configured), "Syncing", "Online",
    // "Offline" or "Conflict" (the message says why; a conflict sends and
    // marks nothing until it is resolved).
    void sync_status_signal(const QString& status, const QString& message);
    // A run of passes has ended; the number of rows it sent upstream.
    void sync_finished_signal(int count);
    // One pass: the rows it sent and the highest outbox id acknowledged.
    void pass_signal(int sent, qint64 acknowledged_id);
    // The log entry just written.
    void log_signal(const QString& event, const QString& status, const QString& details);

protected:
    void run() override;

private:
    enum class Next { Continue, Wait, Retry };
    Next pass();
    Upstream read_upstream() const;
    // Logs the rows sent since the last entry and tells the interface.
    void finish_drain();
    // A failed pass: "Offline", or "Conflict" when the upstream holds another
    // change under a key of the batch (SyncConflict).
    void report_failure(const std::string& error, bool conflict = false) noexcept;
    void wait_for_next_pass(std::chrono::milliseconds span);

    Database& db_;
    SyncTiming timing_;
    SenderFactory senders_;
    std::function<void(std::int64_t)> acknowledged_hook_;
    std::atomic<bool> is_running_{true};
    std::atomic<bool> sync_requested_{false};

    // Owned by the worker's thread.
    std::unique_ptr<OutboxSender> sender_;
    Upstream sender_upstream_;
    bool reached_ = false;   // the upstream has answered since the sender was made or last failed
    bool offline_ = false;   // in a failure episode: its FAILED row is written
    std::int64_t drain_sent_ = 0;
    std::chrono::milliseconds retry_delay_;
};

}  // namespace medivane
