// Backups of a large hospital file (100 000 patients, 200 000 appointments,
// 100 000 invoices, 1 000 000 outbox rows): the checked online backup against
// a plain copy of the same file, and the interface thread's longest stall
// while an automatic backup runs beside it, against its longest stall with no
// backup running.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bench_support.h"
#include "core/clock.h"
#include "db/backup.h"
#include "db/database.h"
#include "services/backup_service.h"

using namespace medivane;
namespace fs = std::filesystem;

namespace {

constexpr int kPatients = 100000;
constexpr int kAppointments = 200000;
constexpr int kInvoices = 100000;
constexpr int kOutbox = 1000000;

std::string hospital_path() { return bench::bench_dir() + "/backup_hospital.db"; }

// The schema through the store, then the rows in one bare transaction.
void generate_hospital() {
    const std::string path = hospital_path();
    // The side files go too, because SQLite would take a leftover -wal as belonging to the new
    // database.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix);
    { Database seed(path, std::string("bench")); }
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    db.exec("PRAGMA journal_mode=WAL");
    // One transaction for all 1.4 million inserts: left to themselves, they would each commit on
    // their own, and generating the file would take far longer.
    SQLite::Transaction t(db);
    SQLite::Statement p(db, "INSERT INTO patients (id, mrn, name, age, gender, phone, status, registered_at) "
                            "VALUES (?, ?, ?, 40, 'Female', '+91 90000 00000', 'Outpatient', ?)");
    for (int i = 0; i < kPatients; ++i) {
        p.bind(1, "pat-" + std::to_string(i));
        p.bind(2, "MRN-" + std::to_string(100000 + i));
        p.bind(3, "Patient Number " + std::to_string(i));
        p.bind(4, clock::moment_text_at(1696118400000LL + i * 60000LL));
        p.exec();
        p.reset();
    }
    SQLite::Statement a(db, "INSERT INTO appointments (id, patient_id, patient_name, doctor_id, doctor_name, date, "
                            "time, token_number, status) VALUES (?, ?, 'Patient', 'doc-1', 'Dr. Meera Iyer', "
                            "'2025-01-01', '09:30', 'T-001', 'Booked')");
    for (int i = 0; i < kAppointments; ++i) {
        a.bind(1, "apt-" + std::to_string(i));
        // The remainder gives each patient two appointments: apt-5 and apt-100005 both belong to
        // pat-5. The outbox loop below spreads its rows the same way, ten to a patient.
        a.bind(2, "pat-" + std::to_string(i % kPatients));
        a.exec();
        a.reset();
    }
    SQLite::Statement v(db, "INSERT INTO invoices (id, patient_id, patient_name, date, total_amount, items_json) "
                            "VALUES (?, ?, 'Patient', '2025-01-01', 250.0, "
                            "'[{\"name\": \"Consultation\", \"qty\": 1, \"price\": 250.0}]')");
    for (int i = 0; i < kInvoices; ++i) {
        v.bind(1, "inv-" + std::to_string(i));
        v.bind(2, "pat-" + std::to_string(i));
        v.exec();
        v.reset();
    }
    SQLite::Statement o(db, "INSERT INTO sync_outbox (entity, entity_id, action, payload_json, created_at, status) "
                            "VALUES ('patient', ?, 'CREATE', '{\"name\": \"Patient\", \"age\": 40}', "
                            "'2025-01-01 09:30:00', 'Synced')");
    for (int i = 0; i < kOutbox; ++i) {
        o.bind(1, "pat-" + std::to_string(i % kPatients));
        o.exec();
        o.reset();
    }
    t.commit();
    // Moves the committed rows from the -wal into the main file and empties the -wal.
    // PlainFileCopy copies only the main file and main() prints only its size, so without this
    // step both could miss rows. It has to follow the commit, as a checkpoint cannot run inside
    // the open transaction.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void OnlineBackup(benchmark::State& state) {
    const std::string dest = bench::bench_dir() + "/backup_copy.db";
    for (auto _ : state) {
        const BackupResult r = backup_database(hospital_path(), dest);
        if (!r.ok) state.SkipWithError(r.message.c_str());
    }
    // Removed once, after the timed loop, so the deletion is not part of the measurement.
    fs::remove(dest);
}

void PlainFileCopy(benchmark::State& state) {
    const std::string dest = bench::bench_dir() + "/plain_copy.db";
    // Without overwrite_existing the second iteration would throw, since the first one's copy is
    // still there.
    for (auto _ : state) fs::copy_file(hospital_path(), dest, fs::copy_options::overwrite_existing);
    fs::remove(dest);
}

// What one watch saw: the longest gap between two timer calls, the length of the whole watch, and
// the number of timer calls, which is also the number of store reads.
struct Stall {
    double longest_ms = 0;
    double ran_ms = 0;
    int ticks = 0;
};

// Runs the event loop with a 1 ms timer that reads from the store, as the
// interface does, until finished() says stop; records the longest gap.
template <class Start>
Stall watch_interface(Database& db, Start start) {
    Stall s;
    QElapsedTimer clock_run, since_tick;
    QTimer tick;
    tick.setInterval(1);
    // Lives in this frame and is handed to start by reference. Callbacks that start sets up end
    // the watch by setting it while the loop below is processing events.
    bool done = false;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        s.longest_ms = std::max(s.longest_ms, since_tick.nsecsElapsed() / 1e6);
        // Restarted before the store read, so the time of the read counts towards the next gap. A
        // read that blocks for 30 ms therefore shows up as a gap of at least 30 ms at the
        // following tick.
        since_tick.restart();
        benchmark::DoNotOptimize(db.get_setting("currency", "$"));
        ++s.ticks;
    });
    clock_run.start();
    // Started before the timer and before start(), so that the first gap has a valid beginning and
    // includes whatever start() itself does on this thread.
    since_tick.start();
    tick.start();
    start(done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    s.ran_ms = clock_run.nsecsElapsed() / 1e6;
    return s;
}

}  // namespace

// A fixed iteration count becomes part of the benchmark's name, which is why the ratio in main()
// asks for "OnlineBackup/iterations:3" and not the bare name.
BENCHMARK(OnlineBackup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PlainFileCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const auto t0 = std::chrono::steady_clock::now();
    // Must come before the benchmarks run, as both of them read this file.
    generate_hospital();
    const double generated_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("figure: hospital file of %.0f MB generated in %.1f s\n",
                static_cast<double>(fs::file_size(hospital_path())) / (1024 * 1024), generated_s);
    reporter.ratio("checked online backup (copy, integrity_check, rename) / plain file copy", "OnlineBackup/iterations:3",
                   "PlainFileCopy/iterations:3", 10.0);

    // The interface thread while an automatic backup runs beside it.
    Database db(hospital_path());
    const std::string folder = bench::bench_dir() + "/auto_backups";
    fs::create_directories(folder);
    db.set_settings({{"backup_dir", folder}, {"backup_keep", "2"}});
    BackupService service(db);
    // Turns true only through the finished signal, so a backup that never started is printed as
    // BACKUP FAILED too.
    bool ok = false;
    const Stall during = watch_interface(db, [&](bool& done) {
        // Connected before the backup is asked for, so its end cannot be missed.
        QObject::connect(&service, &BackupService::automatic_finished, [&](bool result, const QString&) {
            ok = result;
            done = true;
        });
        // When no backup is started there is no signal to wait for, so the watch is ended here;
        // otherwise the loop would run on for good.
        if (!service.check_automatic(true)) done = true;
    });
    // The same watch with nothing beside it, for as long.
    const Stall idle = watch_interface(db, [&](bool& done) {
        // A longer watch has more chances to meet a long gap, so the idle one lasts as long as the
        // backup's did, cut to whole milliseconds: 812.7 becomes 812.
        QTimer::singleShot(static_cast<int>(during.ran_ms), [&] { done = true; });
    });
    // The ratio divides the two longest gaps, so 12 ms against 4 ms prints 3.00x. It prints 0.00x
    // if the idle watch recorded no gap.
    std::printf("figure: interface thread's longest stall during an automatic backup = %.1f ms over %.0f ms, "
                "%d store reads (%s); without a backup %.1f ms over %.0f ms, %d store reads; ratio %.2fx; "
                "target < 16 ms\n",
                during.longest_ms, during.ran_ms, during.ticks, ok ? "backup written" : "BACKUP FAILED",
                idle.longest_ms, idle.ran_ms, idle.ticks, idle.longest_ms > 0 ? during.longest_ms / idle.longest_ms : 0.0);
    fs::remove_all(folder);
    for (const char* suffix : {"", "-wal", "-shm", ".lock"}) fs::remove(hospital_path() + suffix);
    return 0;
}
