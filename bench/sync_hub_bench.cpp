// The sync hub and a sync pass's refresh on the generated hospital.
// - The hub's refresh_data with 1 000 000 outbox rows against the same with
//   10 000: the hub reads one page and a kept count, so its time must not
//   follow the outbox's size.
// - The interface thread's share of one sync pass (the log signal, then the
//   pass's end) with the hub off screen (the dashboard shown) and on screen,
//   each against reloading every view the shell reloads, as a window that
//   refreshed everything after each pass would.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench_support.h"
#include "db/database.h"
#include "hospital_data.h"
#include "ui/main_window.h"
#include "ui/view_table.h"
#include "ui/views/refreshable.h"
#include "ui/views/sync_hub_view.h"

using namespace medivane;
using namespace medivane::bench;

namespace {

struct Files {
    std::string small_path, large_path;
    std::unique_ptr<Database> small, large;
    std::unique_ptr<SyncHubView> small_hub, large_hub;
    std::unique_ptr<MainWindow> window;  // on the large file
    double generated_s = 0;
};

std::unique_ptr<Files> made;

Files& files() {
    if (made) return *made;
    made = std::make_unique<Files>();
    const auto start = std::chrono::steady_clock::now();
    made->small_path = fresh("sync_hub_10k.db");
    made->large_path = fresh("sync_hub_1m.db");
    generate(made->small_path);
    std::filesystem::copy_file(made->small_path, made->large_path);
    {
        SQLite::Database db(made->large_path, SQLite::OPEN_READWRITE);
        db.exec("PRAGMA synchronous=OFF");
        SQLite::Transaction t(db);
        db.exec("UPDATE sync_outbox SET status = 'Synced'");
        add_outbox(db, kSmallOutbox, kLargeOutbox, kLargeOutbox - kPendingRows);
        t.commit();
        db.exec("ANALYZE");
    }
    made->generated_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    made->small = std::make_unique<Database>(made->small_path);
    made->large = std::make_unique<Database>(made->large_path);
    made->small_hub = std::make_unique<SyncHubView>(*made->small);
    made->large_hub = std::make_unique<SyncHubView>(*made->large);
    const Row admin = Row::make({{"id", std::string("usr-admin")},
                                 {"full_name", std::string("Hospital Administrator")},
                                 {"role", std::string("ADMIN")}});
    made->window = std::make_unique<MainWindow>(*made->large, admin);
    return *made;
}

void hub_refresh(benchmark::State& state, bool large) {
    Files& f = files();
    SyncHubView& hub = large ? *f.large_hub : *f.small_hub;
    for (auto _ : state) hub.refresh_data();
}

// What the queued signals of one pass run on the interface thread.
void pass_refresh(benchmark::State& state, int shown) {
    Files& f = files();
    MainWindow& w = *f.window;
    w.navigate_to_view(shown, view_title(shown));
    for (auto _ : state) {
        w.on_sync_log("CLOUD_SYNC", "SUCCESS", "Synchronized 100 changes to regional cloud database");
        w.on_sync_finished(100);
    }
}

// Every view the shell reloads, and the hub once more for the log signal.
void refresh_everything(benchmark::State& state) {
    Files& f = files();
    MainWindow& w = *f.window;
    for (auto _ : state) {
        dynamic_cast<Refreshable*>(w.view(kSyncHubView))->refresh_data();
        for (const ViewEntry& e : view_table())
            if (auto* r = dynamic_cast<Refreshable*>(w.view(e.index)); r && e.refreshed_by_shell) r->refresh_data();
    }
}

void register_all() {
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("SyncHub/refresh/outbox_10k", [](benchmark::State& s) { hub_refresh(s, false); })
        ->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("SyncHub/refresh/outbox_1m", [](benchmark::State& s) { hub_refresh(s, true); })
        ->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("SyncPass/hub_off_screen",
                                 [](benchmark::State& s) { pass_refresh(s, kDashboardView); })
        ->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("SyncPass/hub_on_screen", [](benchmark::State& s) { pass_refresh(s, kSyncHubView); })
        ->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("SyncPass/every_view", refresh_everything)->Unit(kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    register_all();
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("sync hub refresh_data at 1000000 / at 10000 outbox rows", "SyncHub/refresh/outbox_1m",
                   "SyncHub/refresh/outbox_10k", 2.0);
    reporter.ratio("one sync pass's refresh, hub off screen / every view reloaded", "SyncPass/hub_off_screen",
                   "SyncPass/every_view", 1.0);
    reporter.ratio("one sync pass's refresh, hub on screen / every view reloaded", "SyncPass/hub_on_screen",
                   "SyncPass/every_view", 1.0);
    if (made) {
        std::printf("figure: sync hub files generated in %.1f s\n", made->generated_s);
        const std::string paths[] = {made->small_path, made->large_path};
        made.reset();
        for (const auto& path : paths) remove_db(path);
    }
    benchmark::Shutdown();
    return 0;
}
