// The EHR and pharmacy views' refresh on the generated hospital (with 300 000
// prescriptions added), each against the bare SQL of one page plus its count.
#include <QApplication>
#include <memory>

#include "bench_support.h"
#include "db/database.h"
#include "hospital_data.h"
#include "ui/views/ehr_view.h"
#include "ui/views/pharmacy_view.h"

using namespace medivane;
using namespace medivane::bench;

namespace {

// Measures refresh_data of two views against plain SQLite statements that read a first page of ten
// rows and a row count from the same file. The benchmarks share one set of connections and views,
// which views() builds on the first call, before any timed loop starts. The pharmacy view is timed
// both with unchanged data and with a row changed before each pass. main runs the benchmarks,
// reports a ratio for each refresh and its reference, then destroys the shared objects while the
// application still exists.
constexpr int kPrescriptions = 300000;

// Members are destroyed in reverse order, so both views go before the store they were constructed
// on. Keep db declared ahead of them.
struct Views {
    std::unique_ptr<Database> db;
    std::unique_ptr<SQLite::Database> bare;
    std::unique_ptr<EHRView> ehr;
    std::unique_ptr<PharmacyView> pharmacy;
};

// Runs as one transaction, because SQLite would otherwise commit each of the 300 000 inserts on
// its own.
void add_prescriptions(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    SQLite::Transaction t(db);
    SQLite::Statement q(db, "INSERT INTO prescriptions (id, patient_id, patient_name, doctor_id, doctor_name, date, "
                            "diagnosis, instructions, items_json) VALUES (?, ?, ?, 'doc-1', 'Dr. Mehta', ?, 'Acute Bronchitis', "
                            "'Take with water after meals.', ?)");
    const std::string items =
        "[{\"name\": \"Medicine 12\", \"code\": \"MED-0012\", \"dosage\": \"500mg\", \"freq\": \"BID\", "
        "\"duration\": \"7 days\"}, {\"name\": \"Medicine 40\", \"code\": \"MED-0040\", \"dosage\": \"Standard\", "
        "\"freq\": \"Once daily\", \"duration\": \"7 days\"}]";
    for (int i = 0; i < kPrescriptions; ++i) {
        // Prescriptions are dealt to the patients in turn: number 0 and number kPatients both go
        // to pat-1700000000000. The first ten characters of the moment are kept, the length of a
        // YYYY-MM-DD date.
        const int p = i % kPatients;
        insert(q, "rx-" + std::to_string(1700000000000LL + i), "pat-" + std::to_string(1700000000000LL + p),
               "Patient " + std::to_string(p), moment_at(i, kPrescriptions).substr(0, 10), items);
    }
    t.commit();
    // Gathers planner statistics with the new prescriptions counted, so it has to come after the
    // commit.
    db.exec("ANALYZE");
}

// Built on first use, gone before the application object.
std::unique_ptr<Views> made;

// The data must be complete before the store and the views open it, so generate and
// add_prescriptions run first. Later calls return the same objects, and rows changed by one
// benchmark stay changed for the next.
Views& views() {
    if (made) return *made;
    made = std::make_unique<Views>();
    const std::string path = fresh("rx_views_hospital.db");
    generate(path);
    add_prescriptions(path);
    made->db = std::make_unique<Database>(path);
    made->bare = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE);
    // Waits up to five seconds for a lock held by another connection, where SQLite would otherwise
    // report a busy database at once.
    made->bare->exec("PRAGMA busy_timeout=5000");
    made->ehr = std::make_unique<EHRView>(*made->db);
    made->pharmacy = std::make_unique<PharmacyView>(*made->db);
    return *made;
}

// Both statements are prepared once outside the loop, so the figure covers running them and not
// parsing them. The resets end each read and let the statement run again from its first row on the
// next pass.
void bare_page(benchmark::State& state, const char* count_sql, const char* page_sql) {
    SQLite::Database& db = *views().bare;
    SQLite::Statement count(db, count_sql);
    SQLite::Statement page(db, page_sql);
    for (auto _ : state) {
        count.executeStep();
        benchmark::DoNotOptimize(count.getColumn(0).getInt64());
        count.reset();
        benchmark::DoNotOptimize(read_all(page));
        page.reset();
    }
}

void EHRRefresh(benchmark::State& state) {
    EHRView& ehr = *views().ehr;
    for (auto _ : state) ehr.refresh_data();
}

void EHRBarePageAndCount(benchmark::State& state) {
    bare_page(state, "SELECT COUNT(*) FROM prescriptions",
              "SELECT * FROM prescriptions ORDER BY date DESC, id DESC LIMIT 10 OFFSET 0");
}

void PharmacyRefresh(benchmark::State& state) {
    PharmacyView& pharmacy = *views().pharmacy;
    for (auto _ : state) pharmacy.refresh_data();
}

// A sale by another connection changes one row of the first page before each
// refresh (untimed): the reader's page cache starts cold, so the reference
// reads after the same change.
constexpr const char* kSaleOnFirstPage =
    "UPDATE medications SET stock = stock - 1 WHERE id = "
    "(SELECT id FROM medications ORDER BY name ASC, id ASC LIMIT 1 OFFSET 3)";

// The sale goes through a connection of its own, since SQLite keeps a connection's page cache
// valid across that connection's own writes. It commits as exec finishes, so the refresh that
// follows sees the new stock. The order is by name and id, which the sale leaves alone, so the
// fourth medication is the one changed on every pass.
void PharmacyRefreshOneRowChanged(benchmark::State& state) {
    PharmacyView& pharmacy = *views().pharmacy;
    SQLite::Database writer(views().db->path(), SQLite::OPEN_READWRITE);
    SQLite::Statement sale(writer, kSaleOnFirstPage);
    for (auto _ : state) {
        state.PauseTiming();
        sale.exec();
        sale.reset();
        state.ResumeTiming();
        pharmacy.refresh_data();
    }
}

// The count and page are read here on the bare connection while the writer makes the sale, so this
// side also meets a change it did not make itself.
void PharmacyBareOneRowChanged(benchmark::State& state) {
    SQLite::Database& db = *views().bare;
    SQLite::Database writer(views().db->path(), SQLite::OPEN_READWRITE);
    SQLite::Statement sale(writer, kSaleOnFirstPage);
    SQLite::Statement count(db, "SELECT COUNT(*) FROM medications");
    SQLite::Statement page(db, "SELECT * FROM medications ORDER BY name ASC, id ASC LIMIT 10 OFFSET 0");
    for (auto _ : state) {
        state.PauseTiming();
        sale.exec();
        sale.reset();
        state.ResumeTiming();
        count.executeStep();
        benchmark::DoNotOptimize(count.getColumn(0).getInt64());
        count.reset();
        benchmark::DoNotOptimize(read_all(page));
        page.reset();
    }
}

void PharmacyBarePageAndCount(benchmark::State& state) {
    bare_page(state, "SELECT COUNT(*) FROM medications",
              "SELECT * FROM medications ORDER BY name ASC, id ASC LIMIT 10 OFFSET 0");
}

BENCHMARK(EHRRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(EHRBarePageAndCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(PharmacyRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(PharmacyRefreshOneRowChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(PharmacyBareOneRowChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(PharmacyBarePageAndCount)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which is when Qt chooses its platform
    // plugin. The offscreen plugin needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The two names must match the registered function names. The pair is the view's refresh
    // first, then its bare reference.
    reporter.ratio("EHR refresh_data at the hospital / bare page of prescriptions + count", "EHRRefresh",
                   "EHRBarePageAndCount", 1.5);
    reporter.ratio("pharmacy refresh_data at the hospital / bare page of medications + count", "PharmacyRefresh",
                   "PharmacyBarePageAndCount", 1.5);
    reporter.ratio("pharmacy refresh_data after a sale changed one row / the same bare reads after the same sale",
                   "PharmacyRefreshOneRowChanged", "PharmacyBareOneRowChanged", 1.5);
    // The global pointer would otherwise outlive app, which is local to main, and Qt widgets must
    // be destroyed before the QApplication. If a filter kept every benchmark from running, it is
    // null and this does nothing.
    made.reset();
    benchmark::Shutdown();
    return 0;
}
