// The dashboard and the patient registry on the generated hospital, each
// against the bare SQLite reads of what it shows, plus the memory the
// registry holds at 100 000 patients.
#include <malloc.h>

#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "bench_support.h"
#include "core/allocator.h"
#include "db/database.h"
#include "hospital_data.h"
#include "ui/components/search_debouncer.h"
#include "ui/views/dashboard_view.h"
#include "ui/views/patient_registry_view.h"

using namespace medivane;
using namespace medivane::bench;

namespace {

// Times the patient registry and the dashboard on one generated hospital file, each against plain
// SQLite statements, then prints refresh time and memory figures. The first benchmark to call
// views() builds the file, the connections and both widgets, and the later ones share them, so a
// benchmark that changes a widget has to put it back. The views work through Database while the
// bare statements use a second connection to the same file. After the runs main takes its own
// readings from the same objects, destroys them and removes the file.
struct Views {
    std::string path;
    std::unique_ptr<Database> db;
    std::unique_ptr<SQLite::Database> bare;
    // Members are destroyed in reverse order, so both views go before the Database they were built
    // on.
    std::unique_ptr<PatientRegistryView> registry;
    std::unique_ptr<DashboardView> dashboard;
    double generated_s = 0;
    std::size_t registry_heap = 0;  // bytes the registry holds after its first page
};

// Null until a benchmark first calls views(), and main relies on that to tell whether there is
// anything to report and remove.
std::unique_ptr<Views> made;

// The bytes malloc has handed out and not yet got back, so the difference of two readings is what
// the code between them still holds.
std::size_t heap_in_use() { return mallinfo2().uordblks; }

Views& views() {
    if (made) return *made;
    made = std::make_unique<Views>();
    const auto start = std::chrono::steady_clock::now();
    made->path = fresh("views_hospital.db");
    generate(made->path);
    made->generated_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    made->db = std::make_unique<Database>(made->path);
    made->bare = std::make_unique<SQLite::Database>(made->path, SQLite::OPEN_READWRITE);
    made->bare->exec("PRAGMA busy_timeout=5000");
    // The readings enclose the registry alone: the connections are opened before the first and the
    // dashboard is built after the second, so neither is counted.
    const std::size_t before = heap_in_use();
    made->registry = std::make_unique<PatientRegistryView>(*made->db);
    made->registry_heap = heap_in_use() - before;
    made->dashboard = std::make_unique<DashboardView>(*made->db);
    return *made;
}

// Statements with their first parameter, read whole each iteration.
void bare(benchmark::State& state, std::vector<std::pair<std::string, std::string>> sql) {
    Views& v = views();
    std::vector<std::unique_ptr<SQLite::Statement>> qs;
    for (auto& [text, param] : sql) {
        qs.push_back(std::make_unique<SQLite::Statement>(*v.bare, text));
        // An empty parameter marks SQL without a placeholder, where a bind would throw for an
        // index out of range.
        if (!param.empty()) qs.back()->bind(1, param);
    }
    for (auto _ : state)
        for (auto& q : qs) benchmark::DoNotOptimize(read_all(*q));
}

// Turns the time text into minutes since midnight, so that sorting follows the clock and not the
// letters. '02:30 PM' casts to 2, becomes 2 % 12 + 12 = 14 and gives 14 * 60 + 30 = 870; '12:15
// AM' gives 0 * 60 + 15 = 15; '14:05' has no suffix and gives 845. Without a colon the minutes
// count as 0.
const std::string kClock =
    "(CASE upper(substr(rtrim(time), -2)) WHEN 'PM' THEN CAST(time AS INTEGER) % 12 + 12 "
    "WHEN 'AM' THEN CAST(time AS INTEGER) % 12 ELSE CAST(time AS INTEGER) END * 60 + "
    "CASE WHEN instr(time, ':') > 0 THEN CAST(substr(time, instr(time, ':') + 1, 2) AS INTEGER) ELSE 0 END)";

void register_all() {
    using benchmark::kMicrosecond;
    benchmark::RegisterBenchmark("Views/registry_refresh/view", [](benchmark::State& s) {
        // Called before the loop, so building the hospital on first use is not timed.
        Views& v = views();
        for (auto _ : s) v.registry->refresh_data();
    })->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("Views/registry_refresh/bare", [](benchmark::State& s) {
        bare(s, {{"SELECT COUNT(*) FROM patients", ""},
                 {"SELECT * FROM patients ORDER BY registered_at DESC, id DESC LIMIT 10 OFFSET 0", ""}});
    })->Unit(kMicrosecond);

    // Each iteration is one changed search text reaching the page: the two
    // texts differ in case only, so they find the same patients.
    benchmark::RegisterBenchmark("Views/registry_search/view", [](benchmark::State& s) {
        Views& v = views();
        auto* field = v.registry->findChild<QLineEdit*>("PatientSearch");
        bool upper = false;
        for (auto _ : s) {
            // QLineEdit signals a change only when the text differs, so setting one text again and
            // again would start no search.
            field->setText(upper ? "RAO" : kSearch);
            upper = !upper;
            v.registry->search()->flush();
        }
        // The registry is shared, so the search is emptied again for the refreshes that are timed
        // later, here and in main.
        field->setText("");
        v.registry->search()->flush();
    })->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("Views/registry_search/bare_like", [](benchmark::State& s) {
        // ?1 stands in three places, so the single bind in bare() serves all three columns.
        bare(s, {{"SELECT * FROM patients WHERE name LIKE ?1 OR mrn LIKE ?1 OR phone LIKE ?1 "
                  "ORDER BY registered_at DESC, id DESC",
                  std::string("%") + kSearch + "%"}});
    })->Unit(kMicrosecond);

    benchmark::RegisterBenchmark("Views/dashboard_refresh/view", [](benchmark::State& s) {
        Views& v = views();
        for (auto _ : s) {
            v.dashboard->refresh_data();
            // No event loop runs here, so objects given to deleteLater would pile up over the
            // iterations without this call.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the replaced ward rows
        }
    })->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("Views/dashboard_refresh/bare", [](benchmark::State& s) {
        bare(s, {{"SELECT COUNT(*) FROM beds WHERE status = 'Occupied'", ""},
                 {"SELECT COUNT(*) FROM beds", ""},
                 {"SELECT SUM(paid_amount) FROM invoices", ""},
                 {"SELECT COUNT(*) FROM patients", ""},
                 {"SELECT COUNT(*) FROM appointments WHERE date = ?", clock::date_text()},
                 {"SELECT COUNT(*) FROM medications WHERE stock <= min_threshold", ""},
                 {"SELECT COUNT(*) FROM sync_outbox WHERE status = 'Pending'", ""},
                 {"SELECT value FROM settings WHERE key = 'currency'", ""},
                 {"SELECT COUNT(*) FROM appointments", ""},
                 {"SELECT * FROM appointments ORDER BY date ASC, " + kClock + " ASC, id ASC LIMIT 200 OFFSET 0", ""},
                 {"SELECT ward, COUNT(*), SUM(status = 'Occupied') FROM beds GROUP BY ward ORDER BY ward", ""}});
    })->Unit(kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads the variable when QApplication is constructed, so it is set first; a platform
    // already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    keep_freed_memory();  // as the program runs
    benchmark::Initialize(&argc, argv);
    register_all();
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("registry refresh_data at 100000 patients / bare page + count", "Views/registry_refresh/view",
                   "Views/registry_refresh/bare", 1.5);
    reporter.ratio("registry search keystroke-to-page / bare LIKE scan", "Views/registry_search/view",
                   "Views/registry_search/bare_like", 1.0);
    reporter.ratio("dashboard refresh_data / bare reads", "Views/dashboard_refresh/view", "Views/dashboard_refresh/bare",
                   1.5);
    if (made) {
        std::vector<double> ms;
        for (int i = 0; i < 101; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            made->registry->refresh_data();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        // Of 101 readings, index 50 has fifty on either side, so it is the median, and nth_element
        // finds it without a full sort.
        std::nth_element(ms.begin(), ms.begin() + 50, ms.end());
        std::printf("figure: registry refresh_data median at 100000 patients = %.2f ms (aim: under a 16 ms frame)\n",
                    ms[50]);
        const std::size_t before = heap_in_use();
        const std::size_t table = [&] {
            // The return value is worked out before the rows are destroyed, so the second reading
            // still counts them.
            Rows all = made->db->get_patients();
            return heap_in_use() - before;
        }();
        std::printf("figure: registry heap at 100000 patients = %.1f KiB (the whole table as rows: %.1f MiB)\n",
                    static_cast<double>(made->registry_heap) / 1024, static_cast<double>(table) / (1024 * 1024));
        std::printf("figure: views hospital generated in %.1f s\n", made->generated_s);
        // The path is copied because reset() destroys the struct that holds it. The reset closes
        // both connections before the file is removed, and destroys the widgets while the
        // QApplication still exists.
        const std::string path = made->path;
        made.reset();
        remove_db(path);
    }
    benchmark::Shutdown();
    return 0;
}
