/*
 * Runs one backup at a time on a worker thread and hands the result back to the object's own
 * thread through a queued call, where the signals are emitted. Manual and automatic backups share
 * the same runner, so either is refused while the other is busy. The automatic job also decides on
 * the worker whether a copy is due, and stores its outcome in the settings, from which the failure
 * notice is later built. The database object must outlive this one, since the worker uses it.
 */
#include "services/backup_service.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/text.h"
#include "db/database.h"

namespace medivane {

namespace {
// Written in front of a stored failure and looked for again by last_failure; with a changed text,
// failures already stored would no longer be recognised.
const std::string kFailed = "Failed: ";
}  // namespace

BackupService::BackupService(Database& db, QObject* parent) : QObject(parent), db_(db) {
    connect(&timer_, &QTimer::timeout, this, [this] { check_automatic(); });
}

BackupService::~BackupService() {
    // Destroying a std::thread that is still joinable ends the program, and the job uses this
    // object's members.
    if (worker_.joinable()) worker_.join();
}

void BackupService::start_schedule(int interval_ms) {
    timer_.start(interval_ms);
    check_automatic();
}

bool BackupService::run(std::function<BackupResult()> job, std::function<void(const BackupResult&)> done) {
    // The exchange tests and sets the flag in one step, so of two callers only one goes on to
    // touch worker_.
    if (busy_.exchange(true)) return false;
    if (worker_.joinable()) worker_.join();  // the previous job has ended
    worker_ = std::thread([this, job = std::move(job), done = std::move(done)] {
        BackupResult r;
        try {
            r = job();
        } catch (const std::exception& e) {
            r.message = e.what();
        }
        // Cleared before done is queued, so a handler of the finished signal can start the next
        // backup.
        busy_ = false;
        // Dropped if this object is gone by then.
        QMetaObject::invokeMethod(this, [done, r] { done(r); }, Qt::QueuedConnection);
    });
    return true;
}

bool BackupService::back_up_now(const QString& dest) {
    // Both paths are copied into strings here, so the job does not depend on the caller's dest
    // still existing.
    const std::string source = db_.path(), target = dest.toStdString();
    return run([source, target] { return backup_database(source, target); },
               [this](const BackupResult& r) {
                   emit manual_finished(r.ok, QString::fromStdString(r.message), QString::fromStdString(r.path),
                                        r.size);
               });
}

// True means that a job was started, not that a copy was made: whether one is due is found out on
// the worker. False covers unreadable settings, an empty folder and a backup already running.
bool BackupService::check_automatic(bool force) {
    std::string folder;
    int keep = kDefaultKeep;
    try {
        folder = trim(db_.get_setting("backup_dir", ""));
        keep = static_cast<int>(parse_int(db_.get_setting("backup_keep", std::to_string(kDefaultKeep))).value_or(kDefaultKeep));
    } catch (const std::exception&) {
        return false;  // the store is busy or broken; the next check tries again
    }
    if (folder.empty()) return false;
    // Shared by the two lambdas: the job sets it before done is queued and done reads it
    // afterwards, so a check that found nothing due emits no signal.
    auto skipped = std::make_shared<bool>(false);
    const std::string source = db_.path();
    return run(
        [this, source, folder, keep, force, skipped] {
            // One reading of the clock serves the due test, the backup and the stored time, so
            // they agree even when the copy takes long.
            const std::int64_t now = clock::now_ms();
            if (!force && !auto_backup_due(folder, now)) {
                *skipped = true;
                return BackupResult{};
            }
            // Read before the copy is taken, so the copy holds this row: a
            // chain rewritten later no longer reaches the hash noted here.
            std::optional<AuditHead> head;
            try {
                head = db_.audit_chain_head();
            } catch (const std::exception&) {
            }
            BackupResult r = run_auto_backup(source, folder, keep, now);
            r.message = r.ok ? "Saved " + std::filesystem::path(r.path).filename().string() + " (" +
                                   size_text(r.size) + ")"
                             : kFailed + r.message;
            try {
                db_.set_settings({{"backup_last_time", clock::moment_text_at(now)}, {"backup_last_result", r.message}});
                // The head is added only when the copy succeeded and the head could be read;
                // otherwise the plain message is logged.
                const std::string noted = r.ok && head ? r.message + "; audit chain head " + head->text() : r.message;
                db_.log_sync("AUTO_BACKUP", r.ok ? "SUCCESS" : "FAILED", noted);
                db_.record_audit(system_audit("backup", "backup", r.ok ? r.path : "", noted));
            } catch (const std::exception&) {
                // The signal still carries the outcome; the next backup records its own.
            }
            return r;
        },
        [this, skipped](const BackupResult& r) {
            if (!*skipped) emit automatic_finished(r.ok, QString::fromStdString(r.message));
        });
}

std::optional<QString> BackupService::last_failure(const Database& db) {
    try {
        if (trim(db.get_setting("backup_dir", "")).empty()) return std::nullopt;
        const std::string result = db.get_setting("backup_last_result", "");
        // rfind with position 0 matches only at the start. "Failed: disk full" passes and leaves
        // "disk full", which gets a full stop below; a "Saved ..." result gives no notice.
        if (result.rfind(kFailed, 0) != 0) return std::nullopt;
        QString why = QString::fromStdString(result.substr(kFailed.size()));
        if (!why.endsWith('.')) why += '.';
        return QString("The automatic backup of %1 failed: %2 Until a backup succeeds there is no recent copy of "
                       "the hospital's records. Check the backup folder in Hospital Settings.")
            .arg(QString::fromStdString(db.get_setting("backup_last_time", "")), why);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace medivane
