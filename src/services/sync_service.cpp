#include "services/sync_service.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "core/clock.h"
#include "core/text.h"
#include "services/pg_sender.h"

namespace medivane {

std::unique_ptr<OutboxSender> make_pg_sender(const Upstream& upstream) { return std::make_unique<PgSender>(upstream); }

SyncWorker::SyncWorker(Database& db, QObject* parent, SyncTiming timing, SenderFactory senders)
    : QThread(parent),
      db_(db),
      timing_(timing),
      senders_(senders ? std::move(senders) : SenderFactory(make_pg_sender)),
      retry_delay_(timing.retry_first) {}

SyncWorker::~SyncWorker() {
    // A running thread must never be destroyed: it would go on using the
    // store and this object. Whoever owns the worker has already asked it to
    // stop; wait for the pass in hand however long the store or the network keeps it.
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
        Next next = Next::Retry;
        try {
            next = pass();
        } catch (const SyncConflict& e) {
            report_failure(e.what(), true);
        } catch (const std::exception& e) {
            report_failure(e.what());
        } catch (...) {
            report_failure("unknown error");
        }
        if (next == Next::Continue) continue;
        if (next == Next::Wait) {
            wait_for_next_pass(timing_.wait_step * timing_.wait_steps);
            continue;
        }
        const auto delay = retry_delay_;
        retry_delay_ = std::min(retry_delay_ * 2, timing_.retry_max);
        wait_for_next_pass(delay);
    }
    // Stopped in the middle of a backlog: what went is still logged.
    if (drain_sent_ > 0) {
        try {
            finish_drain();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Synchronized changes could not be logged: %s\n", e.what());
        }
    }
}

Upstream SyncWorker::read_upstream() const {
    Upstream u;
    u.url = trim(db_.get_setting("upstream_url", ""));
    if (u.url.empty()) return u;
    u.workstation_id = trim(db_.get_setting("workstation_id", ""));
    u.passfile = passfile_in_use(db_.path());
    return u;
}

SyncWorker::Next SyncWorker::pass() {
    const bool requested = sync_requested_;
    if (requested) retry_delay_ = timing_.retry_first;
    Upstream upstream = read_upstream();
    if (upstream.url.empty()) {
        // Nothing leaves the computer, so nothing is marked and no pass is logged.
        sender_.reset();
        reached_ = offline_ = false;
        sync_requested_ = false;
        emit sync_status_signal("Local", "No regional database configured | changes are kept on this computer");
        return Next::Wait;
    }
    const std::vector<OutboxChange> batch = db_.get_pending_outbox_batch(timing_.batch_limit);
    // A batch goes under the identity its rows were written under: rows from
    // before a restore under the old one, where a resend is a replay.
    if (!batch.empty() && !batch.front().workstation_id.empty()) upstream.workstation_id = batch.front().workstation_id;
    if (!sender_ || !(upstream == sender_upstream_)) {
        sender_ = senders_(upstream);
        sender_upstream_ = upstream;
        reached_ = false;
    }
    if (batch.empty()) {
        // Asked for, or not heard from since the sender was made or last
        // failed: the upstream must answer before the pass says all is well.
        if (drain_sent_ == 0 && (requested || !reached_ || offline_)) sender_->check();
        reached_ = true;
        offline_ = false;
        retry_delay_ = timing_.retry_first;
        if (drain_sent_ == 0 && !requested) {
            emit sync_status_signal("Online", "Connected | Cloud in sync");
            return Next::Wait;
        }
        finish_drain();
        emit sync_status_signal("Online", "Connected | Last synced at " +
                                              QString::fromStdString(clock::moment_text().substr(11, 8)));
        return Next::Wait;
    }

    emit sync_status_signal("Syncing", QString("Synchronizing %1 outbox changes...").arg(batch.size()));
    const std::int64_t acknowledged = std::min(sender_->send(batch), batch.back().id);
    reached_ = true;
    if (acknowledged_hook_) acknowledged_hook_(acknowledged);
    std::int64_t sent = 0;
    if (acknowledged >= batch.front().id) {
        db_.clear_synced_outbox(batch.front().id, acknowledged);
        sent = std::count_if(batch.begin(), batch.end(), [&](const OutboxChange& c) { return c.id <= acknowledged; });
    }
    // Sent and marked: a failure episode, if any, is over.
    offline_ = false;
    retry_delay_ = timing_.retry_first;
    drain_sent_ += sent;
    emit pass_signal(static_cast<int>(sent), acknowledged);
    // A full batch: more are likely waiting, and they go at once.
    if (sent == static_cast<std::int64_t>(batch.size()) && static_cast<int>(batch.size()) >= timing_.batch_limit)
        return Next::Continue;

    finish_drain();
    const std::string time = clock::moment_text().substr(11, 8);
    // "Cloud Synced" only while nothing waits: rows written during the send go with the next pass.
    if (db_.get_oldest_pending_outbox().id == 0)
        emit sync_status_signal("Online", "Connected | Last synced at " + QString::fromStdString(time));
    else
        emit sync_status_signal("Syncing", "Connected | Last synced at " + QString::fromStdString(time) +
                                               " | newer changes wait for the next pass");
    return Next::Wait;
}

void SyncWorker::finish_drain() {
    const std::int64_t sent = drain_sent_;
    drain_sent_ = 0;
    const QString details = QString("Synchronized %1 changes to regional cloud database").arg(sent);
    db_.log_sync("CLOUD_SYNC", "SUCCESS", details.toStdString());
    // A trigger that came while sending is served by this run; one that comes
    // once the interface has heard of its end starts another.
    sync_requested_ = false;
    emit log_signal("CLOUD_SYNC", "SUCCESS", details);
    emit sync_finished_signal(static_cast<int>(sent));
}

void SyncWorker::report_failure(const std::string& error, bool conflict) noexcept {
    // The request was answered, by a failure; left set it would skip every
    // wait and repeat the failing pass without pause.
    sync_requested_ = false;
    reached_ = false;
    try {
        // Rows that went before the failure are marked; their entry comes first.
        if (drain_sent_ > 0) {
            try {
                finish_drain();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "Synchronized changes could not be logged: %s\n", e.what());
            }
        }
        // A conflict stops the queue at its oldest row until someone sees to
        // it: each try finds it again and sends nothing past it.
        const std::string said = conflict ? "Sync conflict: " + error : error;
        const QString text = QString::fromStdString(said);
        if (conflict) emit sync_status_signal("Conflict", text);
        else emit sync_status_signal("Offline", "Sync failed: " + text);
        // One entry per failure episode, not per attempt.
        if (offline_) return;
        offline_ = true;
        try {
            db_.log_sync("CLOUD_SYNC", "FAILED", said);
        } catch (const std::exception& e) {
            // The store itself is unusable: there is nowhere to log to, and no
            // new entry for the hub to show. The next failure tries again.
            offline_ = false;
            std::fprintf(stderr, "Sync pass failed (%s) and its log entry could not be written: %s\n", said.c_str(),
                         e.what());
            return;
        }
        emit log_signal("CLOUD_SYNC", "FAILED", text);
    } catch (...) {
        std::fprintf(stderr, "Sync pass failed (%s) and could not be reported\n", error.c_str());
    }
}

void SyncWorker::wait_for_next_pass(std::chrono::milliseconds span) {
    const auto step = std::max(timing_.wait_step, std::chrono::milliseconds(1));
    for (auto waited = std::chrono::milliseconds(0); waited < span; waited += step) {
        if (!is_running_ || sync_requested_) return;
        std::this_thread::sleep_for(std::min(step, span - waited));
    }
}

}  // namespace medivane
