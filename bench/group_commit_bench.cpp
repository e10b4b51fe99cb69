// LAN patient registrations from many tablets at once against bare SQLite
// commit loops on the same disk with the same journal settings, measured in
// the same run and printed as ratios:
//   32 clients POSTing /api/patients against one bare loop that commits one
//   INSERT at a time (what the disk gives a single writer);
//   the same 32 clients against 32 bare threads, each on its own connection
//   committing one INSERT at a time (the same number of writers with nothing
//   shared between them);
//   one client POSTing against the single bare loop (no other write to share
//   a commit with: the cost of a request on its own).
// Each load runs twice, alternating with its reference; the best of each counts.
// Usage: group_commit_bench [SECONDS]   (default 4 per load)
#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "lan_bench_server.h"
#include "db/database.h"
#include "db/schema.h"
#include "services/lan_server.h"

using namespace medivane;
using Clock = std::chrono::steady_clock;

namespace {

double g_seconds = 4.0;

std::string base64(const std::string& plain) {
    std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string fresh_schema(const std::filesystem::path& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode=WAL");
    db.exec(CREATE_TABLES_SQL);
    db.exec(CREATE_INDEXES_SQL);
    return path.string();
}

// Each of `writers` threads on its own connection: BEGIN IMMEDIATE, one
// patient INSERT, COMMIT, as fast as it can. Rows committed per second.
double bare_single_row_commits_per_s(const std::string& path, int writers) {
    static int runs = 0;
    const std::string run = std::to_string(++runs);
    std::atomic<long> rows{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            SQLite::Database db(path, SQLite::OPEN_READWRITE);
            db.exec("PRAGMA journal_mode=WAL");
            db.exec("PRAGMA synchronous=FULL");
            db.exec("PRAGMA busy_timeout=5000");
            SQLite::Statement insert(db, "INSERT INTO patients (id, mrn, name, age, gender, registered_at) "
                                         "VALUES (?, ?, 'Bench Patient', 40, 'Female', '2026-10-01 09:30:00')");
            for (long n = 0; !stop; ++n) {
                const std::string id = "ref-" + run + "-" + std::to_string(w) + "-" + std::to_string(n);
                try {
                    db.exec("BEGIN IMMEDIATE");
                    insert.bind(1, id);
                    insert.bind(2, id);
                    insert.exec();
                    insert.reset();
                    db.exec("COMMIT");
                    ++rows;
                } catch (const SQLite::Exception&) {
                    // Waited out the busy timeout behind the others: counts as nothing written.
                    insert.tryReset();
                    if (!db.getHandle() || !sqlite3_get_autocommit(db.getHandle())) db.exec("ROLLBACK");
                }
            }
        });
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
    stop = true;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& t : threads) t.join();
    return static_cast<double>(rows) / seconds;
}

struct Load {
    double per_s = 0;
    long failed = 0;
};

// `clients` threads, each POSTing a new patient, one request after another. Acknowledged registrations per second.
Load post_patients(int port, const std::string& auth, int clients) {
    std::atomic<long> ok{0}, failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30);
            const httplib::Headers headers = {{"Authorization", auth}};
            while (!stop) {
                auto res = client.Post("/api/patients", headers,
                                       R"({"name": "Bench Patient", "age": 40, "gender": "Female"})",
                                       "application/json");
                (res && res->status == 200 ? ok : failed)++;
            }
        });
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
    stop = true;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& t : threads) t.join();
    return {static_cast<double>(ok) / seconds, failed};
}

void ratio(const char* label, double subject, double reference, double target) {
    bench::rate_ratio(label, subject, reference, "per s", target);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_seconds = std::atof(argv[1]);
    const std::filesystem::path dir = std::filesystem::path(bench::bench_dir()) / "group_commit";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    Database db((dir / "lan.db").string(), std::string("Bench-Admin-1"));
    const auto [hash, salt] = hash_seed_password("pw-nina");
    db.create_user({"nina", "Nina", "NURSE", "", {hash, salt}});
    LANServer server(db, 18090, "127.0.0.1");
    if (!bench::start_lan_server(server)) return 1;
    const std::string auth = "Basic " + base64("nina:pw-nina");
    post_patients(server.port(), auth, 1);  // the credentials' first check, and a warm file

    const std::string single = fresh_schema(dir / "single.db");
    const std::string shared = fresh_schema(dir / "shared.db");
    double bare1 = 0, bare32 = 0;
    Load post1, post32;
    long writes = 0, commits = 0;
    for (int round = 0; round < 2; ++round) {
        bare1 = std::max(bare1, bare_single_row_commits_per_s(single, 1));
        const auto before = db.commit_counts();
        const Load p32 = post_patients(server.port(), auth, 32);
        const auto after = db.commit_counts();
        if (p32.per_s > post32.per_s) {
            post32 = p32;
            writes = after.writes - before.writes;
            commits = after.commits - before.commits;
        }
        bare32 = std::max(bare32, bare_single_row_commits_per_s(shared, 32));
        const Load p1 = post_patients(server.port(), auth, 1);
        if (p1.per_s > post1.per_s) post1 = p1;
    }
    ratio("LAN POST /api/patients, 32 clients vs one bare single-row WAL+FULL commit loop", post32.per_s, bare1, 0.8);
    ratio("LAN POST /api/patients, 32 clients vs 32 bare single-row commit loops side by side", post32.per_s, bare32,
          0.8);
    ratio("LAN POST /api/patients, 1 client vs one bare single-row commit loop", post1.per_s, bare1, 0.3);
    if (commits > 0)
        std::printf("note: 32 clients: %.1f writes per commit (%ld writes, %ld commits)\n",
                    static_cast<double>(writes) / static_cast<double>(commits), writes, commits);
    if (post32.failed + post1.failed > 0)
        std::printf("note: %ld requests were not acknowledged\n", post32.failed + post1.failed);
    server.stop();
    return 0;
}
