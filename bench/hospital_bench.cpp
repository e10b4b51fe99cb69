// The store's reads on a large hospital (100 000 patients, 200 000
// appointments, 100 000 invoices, 1 000 000 outbox rows, 2 000 medications,
// 300 beds), each against the bare SQLite query returning the same rows from
// the same file. The dashboard counters and the pending summary are also
// timed on a copy with only 10 000 outbox rows: their time must not follow
// the outbox's size.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench_support.h"
#include "hospital_data.h"
#include "core/allocator.h"
#include "core/clock.h"
#include "db/database.h"
#include "db/schema.h"

using namespace medivane;
using namespace medivane::bench;

namespace {

// The same hospital with 1 000 000 outbox rows, the same 100 of them Pending.
void grow_outbox(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    db.exec("PRAGMA synchronous=OFF");
    SQLite::Transaction t(db);
    // Clears the 100 Pending rows that came with the copy. add_outbox marks rows from index 999
    // 900 on as Pending, so without this update the large file would hold 200 of them.
    db.exec("UPDATE sync_outbox SET status = 'Synced'");
    add_outbox(db, kSmallOutbox, kLargeOutbox, kLargeOutbox - kPendingRows);
    t.commit();
    // The statistics copied with the file describe 10 000 outbox rows; gathering them again lets
    // the query planner work from the real size.
    db.exec("ANALYZE");
}

// Everything the benchmarks share. Destroying it closes the three connections, which has to happen
// before the files are deleted.
struct Hospital {
    std::string small_path, large_path;
    std::unique_ptr<Database> small, large;
    std::unique_ptr<SQLite::Database> bare;  // a second connection on the large file
    double generated_s = 0;
};

// Null until a benchmark first calls hospital(); main takes that as the sign that there is nothing
// to report on or delete.
std::unique_ptr<Hospital> made;

// Made on first use, so a run that selects none of these benchmarks does not wait for it.
Hospital& hospital() {
    if (made) return *made;
    made = std::make_unique<Hospital>();
    const auto start = std::chrono::steady_clock::now();
    made->small_path = fresh("hospital_10k.db");
    made->large_path = fresh("hospital_1m.db");
    generate(made->small_path);
    // Copied while no connection is open: generate() closes its own on return, so this one file
    // holds all its rows. Both files then have the same patients, beds and invoices.
    std::filesystem::copy_file(made->small_path, made->large_path);
    grow_outbox(made->large_path);
    made->generated_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    made->small = std::make_unique<Database>(made->small_path);
    made->large = std::make_unique<Database>(made->large_path);
    made->bare = std::make_unique<SQLite::Database>(made->large_path, SQLite::OPEN_READWRITE);
    // Waits up to five seconds for a lock held by the store's connection to the same file instead
    // of failing at once.
    made->bare->exec("PRAGMA busy_timeout=5000");
    return *made;
}

// Calls hospital() ahead of the timing loop, so the first benchmark to run does not count the
// building of the files.
template <class Op>
void store_read(benchmark::State& state, Op op) {
    Hospital& h = hospital();
    for (auto _ : state) benchmark::DoNotOptimize(op(h));
}

// Runs the whole list of queries in each iteration, so seven dashboard SELECTs are weighed against
// one store call. Statements are prepared before the loop, which keeps that cost out of the time.
// param goes to the first placeholder of a query that has one.
void bare_read(benchmark::State& state, std::vector<std::string> sql, std::string param = "") {
    Hospital& h = hospital();
    std::vector<std::unique_ptr<SQLite::Statement>> queries;
    for (const auto& s : sql) queries.push_back(std::make_unique<SQLite::Statement>(*h.bare, s));
    for (auto _ : state) {
        for (auto& q : queries) {
            // SQLite refuses to bind a statement that is mid-run; read_all resets each one after
            // its last row, so the next iteration can bind again.
            if (q->getBindParameterCount() > 0) q->bind(1, param);
            benchmark::DoNotOptimize(read_all(*q));
        }
    }
}

const std::vector<std::string> kDashboardSql = {
    "SELECT COUNT(*) FROM beds WHERE status = 'Occupied'",
    "SELECT COUNT(*) FROM beds",
    "SELECT SUM(paid_amount) FROM invoices",
    "SELECT COUNT(*) FROM patients",
    "SELECT COUNT(*) FROM appointments WHERE date = ?",
    "SELECT COUNT(*) FROM medications WHERE stock <= min_threshold",
    "SELECT COUNT(*) FROM sync_outbox WHERE status = 'Pending'",
};
// COALESCE turns the NULL that MAX gives when no row is Pending into 0.
const std::string kSummarySql =
    "SELECT COUNT(*) AS n, COALESCE(MAX(id), 0) AS top FROM sync_outbox WHERE status = 'Pending'";

template <class Op>
void add_store(const char* name, Op op, benchmark::TimeUnit unit) {
    // op is captured by value because the benchmark runs later, from main, when this call's
    // arguments are gone.
    benchmark::RegisterBenchmark(name, [op](benchmark::State& s) { store_read(s, op); })->Unit(unit);
}

void add_bare(const char* name, std::vector<std::string> sql, benchmark::TimeUnit unit, std::string param = "") {
    benchmark::RegisterBenchmark(name, [=](benchmark::State& s) { bare_read(s, sql, param); })->Unit(unit);
}

// main repeats these names in its figures, so a renamed benchmark needs the same change there.
void register_all() {
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    add_store("Hospital/dashboard/outbox_10k", [](Hospital& h) { return h.small->get_dashboard_metrics(); },
              kMicrosecond);
    add_store("Hospital/dashboard/outbox_1m", [](Hospital& h) { return h.large->get_dashboard_metrics(); },
              kMicrosecond);
    // The date is taken once, at registration, so every iteration counts the same day. The
    // generated appointments run out at the end of September 2026; for a later date the count is
    // 0.
    add_bare("Hospital/dashboard/bare", kDashboardSql, kMicrosecond, clock::date_text());
    add_store("Hospital/pending_summary/outbox_10k",
              [](Hospital& h) { return h.small->get_pending_outbox_summary().count; }, kMicrosecond);
    add_store("Hospital/pending_summary/outbox_1m",
              [](Hospital& h) { return h.large->get_pending_outbox_summary().count; }, kMicrosecond);
    add_bare("Hospital/pending_summary/bare", {kSummarySql}, kMicrosecond);
    add_store("Hospital/get_patients_all/store", [](Hospital& h) { return h.large->get_patients(""); }, kMillisecond);
    add_bare("Hospital/get_patients_all/bare", {"SELECT * FROM patients ORDER BY registered_at DESC, id DESC"},
             kMillisecond);
    add_store("Hospital/get_patients_search/store", [](Hospital& h) { return h.large->get_patients(kSearch); },
              kMillisecond);
    // ?1 appears four times but is one parameter, so the single bind in bare_read fills all of
    // them, here with %Rao%.
    add_bare("Hospital/get_patients_search/bare",
             {"SELECT * FROM patients WHERE name LIKE ?1 OR mrn LIKE ?1 OR phone LIKE ?1 OR status LIKE ?1 "
              "ORDER BY registered_at DESC, id DESC"},
             kMillisecond, std::string("%") + kSearch + "%");
    add_store("Hospital/get_beds/store", [](Hospital& h) { return h.large->get_beds(); }, kMicrosecond);
    add_bare("Hospital/get_beds/bare", {"SELECT * FROM beds ORDER BY ward ASC, number ASC"}, kMicrosecond);
    add_store("Hospital/get_invoices/store", [](Hospital& h) { return h.large->get_invoices(); }, kMillisecond);
    add_bare("Hospital/get_invoices/bare", {"SELECT * FROM invoices ORDER BY date DESC"}, kMillisecond);
}

// Text counts as its length, any other non-null value as 8 bytes and NULL as nothing. A row
// holding the name Asha Rao, an age and a NULL would add 8 + 8 + 0 = 16 to raw.
void print_memory(Hospital& h) {
    Rows rows = h.large->get_patients("");
    std::size_t footprint = 0, raw = 0;
    for (const Row& row : rows) {
        footprint += row.footprint();
        for (std::size_t i = 0; i < row.size(); ++i) {
            Value v = row.value_at(i);
            if (auto* s = std::get_if<std::string>(&v)) raw += s->size();
            else if (!is_null(v)) raw += 8;
        }
    }
    std::printf("figure: memory of %zu patient Rows / raw size of their values = %.2fx (%zu bytes vs %zu bytes; "
                "target <= 2.0x)\n",
                rows.size(), static_cast<double>(footprint) / static_cast<double>(raw), footprint, raw);
}

}  // namespace

int main(int argc, char** argv) {
    medivane::keep_freed_memory();  // as the program runs
    benchmark::Initialize(&argc, argv);
    register_all();
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // subject and reference are benchmark names without the Hospital/ prefix, which the loop below
    // adds. A target of 2.0 sets the store against bare SQLite, one of 1.5 the large outbox
    // against the small.
    struct Figure { std::string label, subject, reference; double target; } figures[] = {
        {"get_dashboard_metrics / bare SELECTs", "dashboard/outbox_1m", "dashboard/bare", 2.0},
        {"get_dashboard_metrics at 1000000 / at 10000 outbox rows", "dashboard/outbox_1m", "dashboard/outbox_10k", 1.5},
        {"get_pending_outbox_summary / bare SELECT", "pending_summary/outbox_1m", "pending_summary/bare", 2.0},
        {"get_pending_outbox_summary at 1000000 / at 10000 outbox rows", "pending_summary/outbox_1m",
         "pending_summary/outbox_10k", 1.5},
        {"get_patients(\"\") / bare SELECT", "get_patients_all/store", "get_patients_all/bare", 2.0},
        {std::string("get_patients(\"") + kSearch + "\") / bare SELECT", "get_patients_search/store",
         "get_patients_search/bare", 2.0},
        {"get_beds() / bare SELECT", "get_beds/store", "get_beds/bare", 2.0},
        {"get_invoices() / bare SELECT", "get_invoices/store", "get_invoices/bare", 2.0},
    };
    for (const auto& f : figures) reporter.ratio(f.label, "Hospital/" + f.subject, "Hospital/" + f.reference, f.target);
    if (made) {
        print_memory(*made);
        std::printf("figure: hospital generated in %.1f s (both files)\n", made->generated_s);
        // Copied out first, because made.reset() destroys the strings along with the connections,
        // and the files go only after those are closed.
        const std::string paths[] = {made->small_path, made->large_path};
        made.reset();
        for (const auto& path : paths) remove_db(path);
    }
    benchmark::Shutdown();
    return 0;
}
