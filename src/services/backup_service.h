#pragma once
// Runs backups off the interface thread, one at a time: the copy the user asks
// for and the automatic daily copy into the backup folder (settings
// backup_dir and backup_keep; off while backup_dir is empty). Results come
// back as signals on the thread that owns the object.
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "db/backup.h"

namespace medivane {

class Database;

class BackupService : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultKeep = 7;
    static constexpr int kCheckIntervalMs = 60 * 60 * 1000;

    BackupService(Database& db, QObject* parent = nullptr);
    // Waits for a backup in progress.
    ~BackupService() override;

    // Checks at once whether an automatic backup is due, then every interval.
    void start_schedule(int interval_ms = kCheckIntervalMs);
    // Writes a checked copy to dest; false (nothing started) while another backup runs.
    bool back_up_now(const QString& dest);
    // Writes an automatic backup if backups are on and one is due (always
    // when forced); false when nothing was started.
    bool check_automatic(bool force = false);
    bool busy() const { return busy_; }

    // What an administrator is told while the last automatic backup failed
    // and automatic backups are still on; nothing otherwise (or when the store
    // cannot be read). Read from the settings, so it outlives the session.
    static std::optional<QString> last_failure(const Database& db);

signals:
    void manual_finished(bool ok, const QString& message, const QString& path, qint64 size);
    // Also stored in the settings backup_last_time and backup_last_result
    // (a failure as "Failed: {why}") and in the sync log as AUTO_BACKUP.
    void automatic_finished(bool ok, const QString& message);

private:
    // Runs job on the worker thread, then done on this object's thread.
    bool run(std::function<BackupResult()> job, std::function<void(const BackupResult&)> done);

    Database& db_;
    QTimer timer_;
    std::thread worker_;
    std::atomic<bool> busy_{false};
};

}  // namespace medivane
