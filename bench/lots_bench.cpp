// Lots at the counter and in a recall.
//
// Checkout: the checkout command on a five-line sale at 10,000 medications
// of five lots each, against the same checkout on a file whose medications
// hold one lot each (what every file holds after its migration, and what
// the counter sold from before lots), measured in the same run.
//
// Recall: the recipients of one lot number among 2,000,000 dispense and sale
// lines, through the store, against the bare indexed SELECT of the same rows
// on its own connection. The absolute time is printed too: the list must
// come back within 50 ms.
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <filesystem>

#include "bench_support.h"
#include "checkout_loop.h"
#include "core/clock.h"
#include "db/database.h"
#include "services/commands/sales.h"

using namespace medivane;

namespace {

constexpr int kMedications = bench::kCheckoutMedications;
constexpr std::int64_t kIssueLines = 2'000'000;
constexpr int kLotNumbers = 20'000;  // about 100 lines each

// Deletes the WAL and shared-memory files along with the database, since a leftover WAL beside a
// new file would hold other contents; a name that doesn't exist is no error. The seed object then
// creates the file and closes at the end of its block, so callers open a finished database.
std::string fresh(const char* name) {
    const std::string path = bench::bench_dir() + "/" + name;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    { Database seed(path, std::string("bench")); }
    return path;
}

// 10,000 medications with lots_each lots; stock enough for any run.
std::string stocked_file(const char* name, int lots_each) {
    const std::string path = fresh(name);
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    // One transaction around all the inserts gives them a single commit; if one throws, the
    // destructor rolls everything back.
    SQLite::Transaction t(db);
    SQLite::Statement med(db, "INSERT INTO medications (id, name, code, category, stock, unit, min_threshold, price) "
                              "VALUES (?, ?, ?, 'General', 0, 'Tablets', 50, ?)");
    SQLite::Statement lot(db, "INSERT INTO medication_lots (med_id, lot_number, expiry_date, quantity, received_at) "
                              "VALUES (?, ?, ?, 20000000, '2026-01-01 09:00:00')");
    for (int i = 0; i < kMedications; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "SKU-%05d", i);
        const std::string id = "med-" + std::to_string(i);
        med.bind(1, id);
        med.bind(2, "Medicine " + std::to_string(i));
        med.bind(3, code);
        med.bind(4, 1.25 + i % 400);
        med.exec();
        med.reset();
        for (int l = 0; l < lots_each; ++l) {
            char expiry[16];
            // Each further lot gets a later year, and day 28 exists in every month. Medication 11
            // gets 2030-12-28 for lot 0 and, as (11 + 1) % 12 is 0, 2031-01-28 for lot 1.
            std::snprintf(expiry, sizeof expiry, "%04d-%02d-28", 2030 + l, 1 + (i + l) % 12);
            lot.bind(1, id);
            lot.bind(2, "L" + std::to_string(i) + "-" + std::to_string(l));
            lot.bind(3, expiry);
            lot.exec();
            lot.reset();
        }
    }
    t.commit();
    return path;
}

// The stocked file is rebuilt on every call, and the library may call a benchmark several times
// while it settles the iteration count, so each of those runs starts from full lots.
void BM_Checkout5Lines5Lots(benchmark::State& state) { bench::run_checkouts(state, stocked_file("lots_checkout_5.db", 5)); }
void BM_Checkout5Lines1Lot(benchmark::State& state) { bench::run_checkouts(state, stocked_file("lots_checkout_1.db", 1)); }

// The static is filled on the first call only. Both recall benchmarks share the file, only read
// it, and ask for it before their timed loops.
std::string recall_file() {
    static const std::string path = [] {
        const std::string p = fresh("lots_recall.db");
        SQLite::Database db(p, SQLite::OPEN_READWRITE);
        SQLite::Transaction t(db);
        SQLite::Statement line(db, "INSERT INTO lot_issues (at, lot_id, lot_number, expiry_date, med_id, med_name, qty, "
                                   "kind, record_id, receipt_number, patient_id, patient_name, mrn, door, staff) "
                                   "VALUES (?, ?, ?, '2030-01-31', ?, 'Medicine', 1, ?, ?, ?, ?, ?, ?, 'desk', 'Nina')");
        for (std::int64_t i = 0; i < kIssueLines; ++i) {
            const std::int64_t lot = (i * 7919) % kLotNumbers;
            const bool sale = i % 3 != 0;
            char at[32];
            std::snprintf(at, sizeof at, "2026-%02lld-%02lld %02lld:00:00", 1 + i % 12, 1 + i % 28, i % 24);
            line.bind(1, at);
            line.bind(2, lot);
            line.bind(3, "LOT-" + std::to_string(lot));
            line.bind(4, "med-" + std::to_string(lot % kMedications));
            line.bind(5, sale ? "sale" : "dispense");
            line.bind(6, (sale ? "pos-" : "dsp-") + std::to_string(i));
            line.bind(7, sale ? "POS-" + std::to_string(i) : "");
            line.bind(8, sale ? "" : "pat-" + std::to_string(i % 50000));
            line.bind(9, sale ? "Walk-in OTC Customer" : "Patient " + std::to_string(i % 50000));
            line.bind(10, sale ? "" : "MRN-" + std::to_string(i % 50000));
            line.exec();
            line.reset();
        }
        t.commit();
        return p;
    }();
    return path;
}

void BM_RecallOneLotOf2MLines(benchmark::State& state) {
    Database db(recall_file());
    int n = 0;
    for (auto _ : state) {
        // Steps of 31 reach every lot number before one repeats, since 31 shares no factor with
        // 20,000. The bare SELECT starts at 0 with the same step, so both sides look up the same
        // lots.
        const Rows rows = db.get_lot_recipients("LOT-" + std::to_string((n++ * 31) % kLotNumbers));
        if (rows.empty()) state.SkipWithError("no recipients");
        benchmark::DoNotOptimize(rows);
    }
}

void BM_BareIndexedRecallSelect(benchmark::State& state) {
    SQLite::Database db(recall_file(), SQLite::OPEN_READONLY);
    // Prepared once, outside the timing. The loop counts rows without reading their columns, so
    // the cost of building Rows falls on the store's side alone.
    SQLite::Statement q(db, "SELECT at, kind, med_name, lot_number, expiry_date, qty, patient_name, mrn, "
                            "receipt_number, door, staff FROM lot_issues WHERE lot_number = ? ORDER BY at, id");
    int n = 0;
    for (auto _ : state) {
        q.bind(1, "LOT-" + std::to_string((n++ * 31) % kLotNumbers));
        int rows = 0;
        while (q.executeStep()) ++rows;
        q.reset();
        if (rows == 0) state.SkipWithError("no recipients");
    }
}

}  // namespace

BENCHMARK(BM_Checkout5Lines5Lots)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Checkout5Lines1Lot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecallOneLotOf2MLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareIndexedRecallSelect)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Results are looked up by the function names registered above; renaming a benchmark means
    // changing these strings too.
    reporter.ratio("checkout of a 5-line sale, 5 lots per medication, vs one lot each (10,000 medications)",
                   "BM_Checkout5Lines5Lots", "BM_Checkout5Lines1Lot", 1.2);
    reporter.ratio("recall of one lot among 2,000,000 lines through the store vs the bare indexed SELECT",
                   "BM_RecallOneLotOf2MLines", "BM_BareIndexedRecallSelect", 1.5);
    const double recall_ms = reporter.ns("BM_RecallOneLotOf2MLines") / 1e6;
    std::printf("figure: recall of one lot among 2,000,000 lines = %.2f ms (target < 50 ms)\n", recall_ms);
    benchmark::Shutdown();
    return 0;
}
