// A store read and a store write with its outbox row, each against the bare
// SQLite work it wraps, on the same disk with the same connection settings.
#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>

#include "bench_support.h"
#include "db/database.h"

using namespace medivane;

namespace {

// Times a settings read and a user status change through Database, each beside a hand-written
// SQLite loop on its own file, and prints the two pairs as ratios. Each benchmark function starts
// by deleting its file with the -wal and -shm companions, so it begins from a new database however
// often Google Benchmark calls it. The bare loops first open and close a Database on the path,
// which leaves them the tables their SQL names. Only the work inside the state loop is timed.
std::string fresh(const std::string& name) {
    std::string path = bench::bench_dir() + "/" + name;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    return path;
}

// SQLite keeps the WAL mode in the file, but synchronous and busy_timeout belong to one
// connection, so each bare connection has to set them itself.
void configure(SQLite::Database& db) {
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=FULL");
    db.exec("PRAGMA busy_timeout=5000");
}

void StoreGetSetting(benchmark::State& state) {
    Database db(fresh("store_read.db"), std::string("bench"));
    for (auto _ : state) benchmark::DoNotOptimize(db.get_setting("currency", "$"));
}

void BarePreparedSelect(benchmark::State& state) {
    std::string path = fresh("bare_read.db");
    { Database seed(path, std::string("bench")); }
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    configure(db);
    SQLite::Statement q(db, "SELECT value FROM settings WHERE key = ?");
    for (auto _ : state) {
        q.bind(1, "currency");
        if (q.executeStep()) benchmark::DoNotOptimize(q.getColumn(0).getString());
        // SQLite refuses a new bind on a statement that has been stepped and not reset.
        q.reset();
    }
}

void StoreWriteWithOutbox(benchmark::State& state) {
    Database db(fresh("store_write.db"), std::string("bench"));
    // A second administrator, so the first may be switched off and on.
    const auto [hash, salt] = hash_seed_password("pw");
    db.create_user({"admin2", "Second Admin", "ADMIN", "", {hash, salt}});
    bool flag = false;
    // The assignment passes on the new value, so the calls write true, false, true and so on, and
    // no two in a row ask for the same status.
    for (auto _ : state) db.update_user_status("usr-adm", flag = !flag);
}

void BareInsertInsertCommit(benchmark::State& state) {
    std::string path = fresh("bare_write.db");
    { Database seed(path, std::string("bench")); }
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    configure(db);
    SQLite::Statement change(db, "UPDATE users SET is_active = ? WHERE id = 'usr-adm'");
    SQLite::Statement outbox(db,
                             "INSERT INTO sync_outbox (entity, entity_id, action, payload_json, created_at, status) "
                             "VALUES ('user', 'usr-adm', 'STATUS_UPDATE', ?, '2026-10-01 09:30:00', 'Pending')");
    bool flag = false;
    for (auto _ : state) {
        flag = !flag;
        // One transaction holds both statements, so an iteration pays for a single commit.
        db.exec("BEGIN IMMEDIATE");
        change.bind(1, flag ? 1 : 0);
        change.exec();
        change.reset();
        outbox.bind(1, flag ? "{\"is_active\": true}" : "{\"is_active\": false}");
        outbox.exec();
        outbox.reset();
        db.exec("COMMIT");
    }
}

}  // namespace

BENCHMARK(StoreGetSetting);
BENCHMARK(BarePreparedSelect);
BENCHMARK(StoreWriteWithOutbox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareInsertInsertCommit)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match those BENCHMARK takes from the functions.
    reporter.ratio("get_setting / bare prepared SELECT", "StoreGetSetting", "BarePreparedSelect", 1.5);
    reporter.ratio("write with outbox row / bare write + INSERT + COMMIT", "StoreWriteWithOutbox",
                   "BareInsertInsertCommit", 1.5);
    benchmark::Shutdown();
    return 0;
}
