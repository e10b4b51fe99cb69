#include "services/backup_service.h"

#include <filesystem>
#include <memory>

#include "core/clock.h"
#include "core/text.h"
#include "db/database.h"

namespace medivane {

BackupService::BackupService(Database& db, QObject* parent) : QObject(parent), db_(db) {
    connect(&timer_, &QTimer::timeout, this, [this] { check_automatic(); });
}

BackupService::~BackupService() {
    if (worker_.joinable()) worker_.join();
}

void BackupService::start_schedule(int interval_ms) {
    timer_.start(interval_ms);
    check_automatic();
}

bool BackupService::run(std::function<BackupResult()> job, std::function<void(const BackupResult&)> done) {
    if (busy_.exchange(true)) return false;
    if (worker_.joinable()) worker_.join();  // the previous job has ended
    worker_ = std::thread([this, job = std::move(job), done = std::move(done)] {
        BackupResult r;
        try {
            r = job();
        } catch (const std::exception& e) {
            r.message = e.what();
        }
        busy_ = false;
        // Dropped if this object is gone by then.
        QMetaObject::invokeMethod(this, [done, r] { done(r); }, Qt::QueuedConnection);
    });
    return true;
}

bool BackupService::back_up_now(const QString& dest) {
    const std::string source = db_.path(), target = dest.toStdString();
    return run([source, target] { return backup_database(source, target); },
               [this](const BackupResult& r) {
                   emit manual_finished(r.ok, QString::fromStdString(r.message), QString::fromStdString(r.path),
                                        r.size);
               });
}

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
    auto skipped = std::make_shared<bool>(false);
    const std::string source = db_.path();
    return run(
        [this, source, folder, keep, force, skipped] {
            const std::int64_t now = clock::now_ms();
            if (!force && !auto_backup_due(folder, now)) {
                *skipped = true;
                return BackupResult{};
            }
            BackupResult r = run_auto_backup(source, folder, keep, now);
            const std::string text =
                r.ok ? "Saved " + std::filesystem::path(r.path).filename().string() + " (" + size_text(r.size) + ")"
                     : "Failed: " + r.message;
            db_.set_settings({{"backup_last_time", clock::moment_text_at(now)}, {"backup_last_result", text}});
            r.message = text;
            return r;
        },
        [this, skipped](const BackupResult& r) {
            if (!*skipped) emit automatic_finished(r.ok, QString::fromStdString(r.message));
        });
}

}  // namespace medivane
