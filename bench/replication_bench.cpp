// Replication to the regional PostgreSQL database.
// - Draining 100 000 Pending outbox rows with the sync worker (batches of
//   1 000: read under the store lock, COPY and merge in one PostgreSQL
//   transaction, mark) against a bare COPY of the same rows into the same
//   change-log table in one transaction, on the same server in the same run.
//   That COPY skips work every pass must do (a transaction per 1 000 rows and
//   the current-state fold), so the same rows also go through the sender
//   alone, batches read beforehand: the upstream work with no store around it.
// - The longest gap between ticks of a 1 ms timer on the interface thread of a
//   main window, sync hub on screen, while its worker drains 1 000 000 rows,
//   against the same timer while the worker is idle.
// Needs a server: MEDIVANE_BENCH_PG_URL names one whose user may create
// databases (scripts/bench starts a throwaway one).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "bench_support.h"
#include "db/database.h"
#include "hospital_data.h"
#include "services/pg_connection.h"
#include "services/pg_sender.h"
#include "services/sync_service.h"
#include "ui/main_window.h"
#include "ui/view_table.h"

using namespace medivane;
using namespace medivane::bench;

namespace {

constexpr int kDrainRows = 100000;
constexpr int kStallRows = 1000000;

const char* server() { return std::getenv("MEDIVANE_BENCH_PG_URL"); }

// A database of its own on the server, dropped at the end.
class Region {
public:
    explicit Region(const std::string& name) : admin_(server()), name_(name) {
        admin_.exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
        admin_.exec("CREATE DATABASE " + name_);
        url_ = with_database(server(), name_);
    }
    ~Region() {
        try {
            admin_.exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
        } catch (...) {
        }
    }
    const std::string& url() const { return url_; }

private:
    PgConnection admin_;
    std::string name_, url_;
};

// A store file whose outbox holds n Pending rows (vitals of 100 000 patients).
std::string make_store(const std::string& name, int n) {
    const std::string path = fresh(name);
    { Database made(path); }  // schema, first-run settings, workstation id
    SQLite::Database raw(path, SQLite::OPEN_READWRITE);
    raw.exec("PRAGMA synchronous=OFF");
    SQLite::Transaction t(raw);
    add_outbox(raw, 0, n, 0);
    t.commit();
    return path;
}

struct Drain {
    std::string path;
    std::unique_ptr<Region> region;
    std::unique_ptr<Database> db;
    std::unique_ptr<PgConnection> psql;
    std::string copy_data;  // the same rows in COPY's text form, for the bare COPY
    std::vector<std::vector<OutboxChange>> batches;  // the same rows as the worker reads them
};

std::unique_ptr<Drain> drain_files;

Drain& drain_setup() {
    if (drain_files) return *drain_files;
    drain_files = std::make_unique<Drain>();
    Drain& d = *drain_files;
    d.path = make_store("replication_100k.db", kDrainRows);
    d.region = std::make_unique<Region>("medivane_bench_drain");
    d.db = std::make_unique<Database>(d.path);
    d.db->set_setting("upstream_url", d.region->url());
    d.psql = std::make_unique<PgConnection>(d.region->url());
    prepare_upstream_schema(*d.psql);
    const std::string workstation = d.db->get_setting("workstation_id", "");
    const std::vector<OutboxChange> all = d.db->get_pending_outbox_batch(kDrainRows);
    for (std::size_t at = 0; at < all.size(); at += 1000)
        d.batches.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                               all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + 1000)));
    for (const OutboxChange& c : all) {
        d.copy_data += workstation + "\t" + std::to_string(c.id);
        for (const std::string* field : {&c.entity, &c.entity_id, &c.action, &c.payload_json, &c.created_at}) {
            d.copy_data += '\t';
            append_copy_field(d.copy_data, *field);
        }
        d.copy_data += '\n';
    }
    return d;
}

void empty_upstream(Drain& d) { d.psql->exec("TRUNCATE medivane.change_log, medivane.current_state"); }

void drain_with_worker(benchmark::State& state) {
    Drain& d = drain_setup();
    for (auto _ : state) {
        state.PauseTiming();
        empty_upstream(d);
        {
            SQLite::Database raw(d.path, SQLite::OPEN_READWRITE);
            raw.exec("UPDATE sync_outbox SET status = 'Pending'");
        }
        SyncWorker worker(*d.db, nullptr);
        std::promise<int> finished;
        QObject::connect(&worker, &SyncWorker::sync_finished_signal, &worker,
                         [&](int n) { finished.set_value(n); }, Qt::DirectConnection);
        state.ResumeTiming();
        worker.start();
        const int sent = finished.get_future().get();
        state.PauseTiming();
        worker.stop();
        if (sent != kDrainRows) state.SkipWithError("the worker did not send every row");
        state.ResumeTiming();
    }
}

void bare_copy(benchmark::State& state) {
    Drain& d = drain_setup();
    for (auto _ : state) {
        state.PauseTiming();
        empty_upstream(d);
        state.ResumeTiming();
        d.psql->exec("BEGIN");
        d.psql->copy_in("COPY medivane.change_log (workstation_id, outbox_id, entity, entity_id, action, payload, "
                        "created_at) FROM STDIN",
                        d.copy_data);
        d.psql->commit();
    }
}

void sender_alone(benchmark::State& state) {
    Drain& d = drain_setup();
    const Upstream upstream{d.region->url(), "", d.db->get_setting("workstation_id", "")};
    for (auto _ : state) {
        state.PauseTiming();
        empty_upstream(d);
        state.ResumeTiming();
        PgSender sender(upstream);
        for (const auto& batch : d.batches) benchmark::DoNotOptimize(sender.send(batch));
    }
}

// The longest gaps between the ticks of a 1 ms timer while the loop runs.
class TickGaps : public QObject {
public:
    TickGaps() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) max_ = std::max(max_, now - last_);
            last_ = now;
        });
    }
    void start() {
        max_ = 0;
        last_ = -1;
        clock_.start();
        timer_.start();
    }
    double stop_ms() {
        timer_.stop();
        return static_cast<double>(max_) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1, max_ = 0;
};

void measure_stall() {
    const std::string path = make_store("replication_1m.db", kStallRows);
    {
        Region region("medivane_bench_stall");
        Database db(path);
        const Row admin = Row::make({{"id", std::string("usr-admin")},
                                     {"full_name", std::string("Hospital Administrator")},
                                     {"role", std::string("ADMIN")}});
        MainWindow window(db, admin, {.start_sync_worker = true});
        window.show();
        window.navigate_to_view(kSyncHubView, view_title(kSyncHubView));
        TickGaps gaps;

        // Idle: no upstream yet, the window and the worker as they run every day.
        QEventLoop idle;
        QTimer::singleShot(3000, &idle, &QEventLoop::quit);
        gaps.start();
        idle.exec();
        const double idle_ms = gaps.stop_ms();

        db.set_setting("upstream_url", region.url());
        QEventLoop draining;
        QObject::connect(window.sync_worker(), &SyncWorker::sync_finished_signal, &draining, &QEventLoop::quit);
        QElapsedTimer took;
        took.start();
        gaps.start();
        window.trigger_sync();
        draining.exec();
        const double drain_ms = gaps.stop_ms();
        const double seconds = static_cast<double>(took.elapsed()) / 1000.0;
        const std::int64_t left = db.get_pending_outbox_summary().count;
        window.run_close_order();
        std::printf("figure: longest interface-thread stall while draining %d rows = %.1f ms (worker idle: %.1f ms; "
                    "target < 16 ms; drained in %.1f s, %.0f rows/s, %lld left Pending)\n",
                    kStallRows, drain_ms, idle_ms, seconds, kStallRows / seconds, static_cast<long long>(left));
    }
    remove_db(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!server()) {
        std::printf("figure: replication: not measured (MEDIVANE_BENCH_PG_URL names no PostgreSQL server)\n");
        return 0;
    }
    benchmark::RegisterBenchmark("Replication/drain_100k_with_worker", drain_with_worker)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("Replication/bare_copy_100k", bare_copy)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("Replication/sender_alone_100k", sender_alone)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Google Benchmark names a run with a fixed iteration count after it.
    const double drain = reporter.ns("Replication/drain_100k_with_worker/iterations:3/real_time"),
                 copy = reporter.ns("Replication/bare_copy_100k/iterations:3/real_time"),
                 alone = reporter.ns("Replication/sender_alone_100k/iterations:3/real_time");
    if (drain > 0 && copy > 0)
        std::printf("figure: draining %d Pending rows into PostgreSQL = %.2fx the speed of a bare COPY of them into the "
                    "same change-log table (%.0f ms vs %.0f ms; target >= 0.5x)\n",
                    kDrainRows, copy / drain, drain / 1e6, copy / 1e6);
    if (drain > 0 && alone > 0)
        std::printf("figure: draining %d Pending rows = %.2fx the speed of the same upstream work alone (batches of "
                    "1,000 read beforehand, COPY and current-state fold per transaction; %.0f ms vs %.0f ms; target "
                    ">= 0.5x)\n",
                    kDrainRows, alone / drain, drain / 1e6, alone / 1e6);
    if (drain_files) {
        const std::string path = drain_files->path;
        drain_files.reset();
        remove_db(path);
    }
    measure_stall();
    benchmark::Shutdown();
    return 0;
}
