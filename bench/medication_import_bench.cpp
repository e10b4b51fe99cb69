// A 50 000-row medication CSV read and imported through the import command, against a
// bare SQLite insert of the same rows in one transaction on the same disk.
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench_support.h"
#include "core/csv.h"
#include "db/database.h"
#include "services/commands/pharmacy.h"

using namespace medivane;
using namespace medivane::bench;

namespace {

// The ratio label in main spells this number out, so the two change together.
constexpr int kRows = 50000;

std::string fresh_file(const std::string& name) {
    const std::string path = bench_dir() + "/" + name;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    return path;
}

// Nine columns as the template has them; names, categories and batches vary.
const std::string& csv_text() {
    // Built on the first call and kept, so both benchmarks and the size figure use the same text.
    static const std::string text = [] {
        std::string out;
        append_csv_row(out, {"code", "name", "category", "stock", "unit", "min_threshold", "price", "batch_no",
                             "expiry_date"});
        // The comma in the last category and the quotes in each medicine name need quoted CSV
        // fields, so the import has to read those as well as plain ones.
        const char* categories[] = {"Antibiotic", "Analgesic", "Cardiac", "Allergy, Respiratory"};
        for (int i = 0; i < kRows; ++i) {
            char code[16], price[16];
            std::snprintf(code, sizeof code, "MED-%06d", i);
            // Row 1234 gets 65.34: 1 + 1234 % 90 is 65, and 1234 % 100 gives the cents.
            std::snprintf(price, sizeof price, "%d.%02d", 1 + i % 90, i % 100);
            append_csv_row(out, {code, "Medicine \"" + std::to_string(i) + "\" Tablets", categories[i % 4],
                                 std::to_string(i % 700), "Tablets", std::to_string(20 + i % 60), price,
                                 "BT-" + std::to_string(i % 997), "2028-12-31"});
        }
        return out;
    }();
    return text;
}

struct Files {
    std::unique_ptr<Database> store;
    std::unique_ptr<Database> bare_owner;  // gives the bare file the same tables and indexes
    std::unique_ptr<SQLite::Database> bare;
};

Files& files() {
    // Set up once and shared by both benchmarks; the connections stay open until the program ends.
    static Files f = [] {
        Files f;
        f.store = std::make_unique<Database>(fresh_file("import_store.db"));
        const std::string bare_path = fresh_file("import_bare.db");
        f.bare_owner = std::make_unique<Database>(bare_path);
        // Closes the owner before the raw connection opens, so that connection has the bare file
        // to itself.
        f.bare_owner.reset();
        f.bare = std::make_unique<SQLite::Database>(bare_path, SQLite::OPEN_READWRITE);
        f.bare->exec("PRAGMA journal_mode=WAL");
        // This setting belongs to the connection, not to the file, so it has to be made here. With
        // FULL, each commit waits until the WAL is synced to disk.
        f.bare->exec("PRAGMA synchronous=FULL");
        return f;
    }();
    return f;
}

// Each iteration has to start from an empty table, or it would meet the codes the previous one
// inserted. Both callers pause the timer around this.
void clear(SQLite::Database& db) { db.exec("DELETE FROM medications"); }

void ImportThroughTheStore(benchmark::State& state) {
    Files& f = files();
    // A second connection empties the table while the store stays open. The busy timeout lets it
    // wait up to 5 s for a lock instead of failing at once.
    SQLite::Database side(f.store->path(), SQLite::OPEN_READWRITE);
    side.exec("PRAGMA busy_timeout=5000");
    for (auto _ : state) {
        state.PauseTiming();
        clear(side);
        state.ResumeTiming();
        auto records = read_csv_records(csv_text());
        CommandContext ctx(*f.store, Actor{});
        const auto r = import_medications(ctx, *records, ImportMode::Add);
        if (!r.ok()) state.SkipWithError(r.message().c_str());
    }
}

void BareInsertOfTheSameRows(benchmark::State& state) {
    Files& f = files();
    // The same rows, already split into fields: the reference does no reading.
    auto rows = *parse_csv(csv_text());
    for (auto _ : state) {
        state.PauseTiming();
        clear(*f.bare);
        state.ResumeTiming();
        SQLite::Transaction tx(*f.bare);
        SQLite::Statement q(*f.bare, "INSERT INTO medications (id, code, name, category, stock, unit, min_threshold, "
                                     "price, batch_no, expiry_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // Row 0 is the CSV header.
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const auto& r = rows[i];
            q.bind(1, "med-" + std::to_string(i));
            // Parameter 1 is the id, which the CSV lacks, so field c goes to parameter c + 2:
            // stock is field 3 and parameter 5. Stock, min_threshold and price are converted from
            // text to numbers within the timing.
            for (int c = 0; c < 9; ++c) {
                if (c == 3 || c == 5)
                    q.bind(c + 2, static_cast<std::int64_t>(std::stoll(r[c])));
                else if (c == 6)
                    q.bind(c + 2, std::stod(r[c]));
                else
                    q.bind(c + 2, r[c]);
            }
            q.exec();
            q.reset();
        }
        // The commit is inside the timed part, so the reference pays for its disk sync too.
        tx.commit();
    }
}

BENCHMARK(ImportThroughTheStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BareInsertOfTheSameRows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("figure: CSV file of %d rows is %.1f MB\n", kRows, csv_text().size() / 1e6);
    reporter.ratio("import of a 50000-row CSV / bare insert of the rows in one transaction", "ImportThroughTheStore",
                   "BareInsertOfTheSameRows", 2.0);
    benchmark::Shutdown();
    return 0;
}
