#pragma once
// The background sync worker. Every store write leaves a Pending outbox row;
// a pass counts them, hands them to the sender, marks the rows the sender
// accepted as Synced and writes a CLOUD_SYNC log row. The worker talks to the
// interface only through its three signals, delivered queued on the
// interface thread.
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "db/database.h"

namespace medivane {

// Where counted outbox changes go. send() answers the highest outbox id it
// accepted (0 for none); only rows up to it are marked Synced.
class OutboxSender {
public:
    virtual ~OutboxSender() = default;
    virtual std::int64_t send(const PendingSummary& counted) = 0;
};

// Today's sender: there is no upstream yet, so it accepts every counted row
// after a fixed pause.
class PausingSender : public OutboxSender {
public:
    explicit PausingSender(std::chrono::milliseconds pause) : pause_(pause) {}
    std::int64_t send(const PendingSummary& counted) override;

private:
    std::chrono::milliseconds pause_;
};

struct SyncTiming {
    // The default sender's pause.
    std::chrono::milliseconds pause{1200};
    // Between passes: up to wait_steps sleeps of wait_step, cut short by a trigger or a stop.
    std::chrono::milliseconds wait_step{500};
    int wait_steps = 20;
    // How long stop() waits for the thread to end.
    std::chrono::milliseconds stop_wait{2000};
};

class SyncWorker : public QThread {
    Q_OBJECT
public:
    // Without a sender, today's PausingSender with timing.pause.
    SyncWorker(Database& db, QObject* parent = nullptr, SyncTiming timing = {},
               std::unique_ptr<OutboxSender> sender = nullptr);
    ~SyncWorker() override;

    // Asks for a pass at once, even with nothing pending; returns at once.
    void trigger_sync();
    // Ends the loop and waits up to timing.stop_wait for the thread to end;
    // true when it has ended. A pass in hand is finished first.
    bool stop();

    bool is_running() const { return is_running_; }
    bool sync_requested() const { return sync_requested_; }

signals:
    // status is "Syncing", "Online" or "Offline".
    void sync_status_signal(const QString& status, const QString& message);
    // The number of pending rows the pass counted.
    void sync_finished_signal(int count);
    // The log entry just written.
    void log_signal(const QString& event, const QString& status, const QString& details);

protected:
    void run() override;

private:
    void pass();
    void report_failure(const std::string& error) noexcept;
    void wait_for_next_pass();

    Database& db_;
    SyncTiming timing_;
    std::unique_ptr<OutboxSender> sender_;
    std::atomic<bool> is_running_{true};
    std::atomic<bool> sync_requested_{false};
};

}  // namespace medivane
