#include "services/sync_service.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "core/clock.h"

namespace medivane {

std::int64_t PausingSender::send(const PendingSummary& counted) {
    std::this_thread::sleep_for(pause_);
    return counted.max_id;
}

SyncWorker::SyncWorker(Database& db, QObject* parent, SyncTiming timing, std::unique_ptr<OutboxSender> sender)
    : QThread(parent),
      db_(db),
      timing_(timing),
      sender_(sender ? std::move(sender) : std::make_unique<PausingSender>(timing.pause)) {}

SyncWorker::~SyncWorker() {
    // A running thread must never be destroyed: it would go on using the
    // store and this object. Whoever owns the worker has already asked it to
    // stop; wait for the pass in hand however long the store keeps it.
    is_running_ = false;
    wait();
}

void SyncWorker::trigger_sync() { sync_requested_ = true; }

bool SyncWorker::stop() {
    is_running_ = false;
    return wait(QDeadlineTimer(timing_.stop_wait.count()));
}

void SyncWorker::run() {
    while (is_running_) {
        try {
            pass();
        } catch (const std::exception& e) {
            report_failure(e.what());
        } catch (...) {
            report_failure("unknown error");
        }
        wait_for_next_pass();
    }
}

void SyncWorker::pass() {
    // The count and the highest id are read together, so the pass marks
    // exactly the rows it counted; rows written while it sends wait for the next.
    const PendingSummary counted = db_.get_pending_outbox_summary();
    if (!sync_requested_ && counted.count <= 0) {
        emit sync_status_signal("Online", "Connected | Cloud in sync");
        return;
    }
    const QString count = QString::number(counted.count);
    emit sync_status_signal("Syncing", QString("Synchronizing %1 outbox changes...").arg(count));
    // A trigger with nothing pending still runs a whole pass, pause included.
    const std::int64_t accepted = std::min(sender_->send(counted), counted.max_id);
    if (accepted > 0) db_.clear_synced_outbox(accepted);
    const std::string moment = clock::moment_text();
    const QString details = QString("Synchronized %1 changes to regional cloud database").arg(count);
    db_.log_sync("CLOUD_SYNC", "SUCCESS", details.toStdString());
    // A trigger that came while sending is served by this pass; one that comes
    // once the interface has heard of the pass's end starts another.
    sync_requested_ = false;
    emit log_signal("CLOUD_SYNC", "SUCCESS", details);
    emit sync_finished_signal(static_cast<int>(counted.count));
    emit sync_status_signal("Online", "Connected | Last synced at " + QString::fromStdString(moment.substr(11, 8)));
}

void SyncWorker::report_failure(const std::string& error) noexcept {
    // The request was answered, by a failure; left set it would skip every
    // wait and repeat the failing pass (and its log row) without pause.
    sync_requested_ = false;
    try {
        const QString text = QString::fromStdString(error);
        emit sync_status_signal("Offline", "Sync failed: " + text);
        try {
            db_.log_sync("CLOUD_SYNC", "FAILED", error);
        } catch (const std::exception& e) {
            // The store itself is unusable: there is nowhere to log to, and no
            // new entry for the hub to show.
            std::fprintf(stderr, "Sync pass failed (%s) and its log entry could not be written: %s\n", error.c_str(),
                         e.what());
            return;
        }
        emit log_signal("CLOUD_SYNC", "FAILED", text);
    } catch (...) {
        std::fprintf(stderr, "Sync pass failed (%s) and could not be reported\n", error.c_str());
    }
}

void SyncWorker::wait_for_next_pass() {
    for (int i = 0; i < timing_.wait_steps; ++i) {
        if (!is_running_ || sync_requested_) return;
        std::this_thread::sleep_for(timing_.wait_step);
    }
}

}  // namespace medivane
