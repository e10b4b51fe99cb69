// Each report over a year of the ten-year file against the bare SQLite read of
// the same SQL on the same file: the report adds its reading connection, its
// rows, chart figures and totals. MEDIVANE_REPORT_SCALE divides the file's
// size (default 10: 100 000 patients, 200 000 invoices; 1 is the full file).
#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench_support.h"
#include "hospital_data.h"
#include "db/database.h"
#include "services/reports/report.h"

using namespace medivane;
using namespace medivane::bench;

namespace {

// Times every report in all_reports() two ways, through run_report on the store and as its own SQL
// on a plain read-only connection, and hands each pair to the reporter for a ratio. Both sides
// call file() before their timed loops. The first call generates the database if needed and opens
// it, so that cost stays out of the figures.
const ReportPeriod kYear{"2025-01-01", "2025-12-31"};

// atoi gives 0 for text that does not start with a number, so an unset variable, "abc", "0" and
// "-5" all mean 10, while "4" means 4.
int scale() {
    const char* s = std::getenv("MEDIVANE_REPORT_SCALE");
    return s && std::atoi(s) > 0 ? std::atoi(s) : 10;
}

struct File {
    std::string path;
    std::unique_ptr<Database> store;
    std::unique_ptr<SQLite::Database> bare;
};
std::unique_ptr<File> made;

File& file() {
    if (made) return *made;
    made = std::make_unique<File>();
    made->path = bench_dir() + "/reports_ten_years_" + std::to_string(scale()) + ".db";
    // A file from an earlier run is reused as it is, so a change to generate_ten_years shows only
    // once the old file is deleted. Writing to ".part" and renaming at the end keeps an
    // interrupted run from leaving a partial file under the final name.
    if (!std::filesystem::exists(made->path)) {
        const auto start = std::chrono::steady_clock::now();
        generate_ten_years(made->path + ".part", TenYears(scale()));
        std::filesystem::rename(made->path + ".part", made->path);
        std::printf("generated the ten-year file at 1/%d in %.0f s\n", scale(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    made->store = std::make_unique<Database>(made->path);
    made->bare = std::make_unique<SQLite::Database>(made->path, SQLite::OPEN_READONLY);
    return *made;
}

void BM_Report(benchmark::State& state, const char* name) {
    File& f = file();
    const ReportDef& def = *find_report(name);
    for (auto _ : state) benchmark::DoNotOptimize(run_report(*f.store, def, kYear).rows.size());
}

// The same SQL and parameters, every value read once.
void BM_BareSql(benchmark::State& state, const char* name) {
    File& f = file();
    const ReportDef& def = *find_report(name);
    SQLite::Statement q(*f.bare, def.sql);
    // Bound by position, and only as many as the statement declares: with two parameters it gets
    // just the year's bounds. A report's SQL may use at most these five, in this order.
    const std::string values[] = {kYear.from, kYear.to, date_after(kYear.to, 1), "2026-12-18", "90"};
    for (int i = 0; i < q.getBindParameterCount(); ++i) q.bind(i + 1, values[i]);
    for (auto _ : state) benchmark::DoNotOptimize(read_all(q));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const ReportDef* r : all_reports()) {
        benchmark::RegisterBenchmark((std::string("report/") + r->name).c_str(), BM_Report, r->name)
            ->Unit(benchmark::kMillisecond)->MinTime(0.5);
        benchmark::RegisterBenchmark((std::string("bare/") + r->name).c_str(), BM_BareSql, r->name)
            ->Unit(benchmark::kMillisecond)->MinTime(0.5);
    }
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Google Benchmark appends the minimum time to a run's name, so MinTime(0.5) above and
    // "/min_time:0.500" here must change together.
    for (const ReportDef* r : all_reports())
        reporter.ratio(std::string("report ") + r->name + " over a year vs its bare SQL",
                       std::string("report/") + r->name + "/min_time:0.500",
                       std::string("bare/") + r->name + "/min_time:0.500", 1.5);
    benchmark::Shutdown();
}
