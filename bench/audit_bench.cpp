// The audit trail's costs: a write command with its audit row against the
// same store write without one (update_vitals against the patient row's
// update, as first measured; since the vitals chart, the command also keeps a
// recording, so the same recording written with and without its audit row
// is measured beside it); the audit view's refresh at 1 000 000 rows,
// filtered by patient, against the bare SQL of one page and its count; and
// walking the hash chain of 1 000 000 rows against hashing the same bytes in
// a bare loop.
#include <QApplication>
#include <sqlite3.h>
#include <filesystem>

#include "audit_fill.h"
#include "bench_support.h"
#include "db/database.h"
#include "patient_fill.h"
#include "core/allocator.h"
#include "core/clock.h"
#include "services/commands/registry.h"
#include "ui/components/picker.h"
#include "ui/views/audit_log_view.h"

using namespace medivane;

namespace {

constexpr std::int64_t kRows = 1'000'000;

std::string fresh_file(const std::string& name) {
    const std::string path = bench::bench_dir() + "/" + name;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    { Database seed(path, std::string("bench")); }
    return path;
}

// A store of 1 000 patients whose trail already holds 100 000 rows.
Database& vitals_store() {
    static Database* db = [] {
        const std::string path = fresh_file("audit_write.db");
        bench::fill_patients(path, 1000);
        bench::fill_audit(path, 100'000);
        return new Database(path);
    }();
    return *db;
}

Row nurse() {
    return Row::make({{"id", Value(std::string("usr-nina"))},
                      {"username", Value(std::string("nina"))},
                      {"full_name", Value(std::string("Nina"))},
                      {"role", Value(std::string("NURSE"))}});
}

// update_vitals as the desk runs it: checks, the old readings, the store write and the audit row.
void Audit_update_vitals_command(benchmark::State& state) {
    Database& db = vitals_store();
    CommandContext ctx(db, Actor::desk(nurse()));
    std::int64_t pulse = 60;
    for (auto _ : state) {
        pulse = pulse == 120 ? 60 : pulse + 1;
        auto r = update_vitals(ctx, "pat-fill-7", {.pulse = pulse}, "");
        if (!r) state.SkipWithError(r.message().c_str());
    }
}

// The same store write without an audit row: what the command wrote before the trail.
void Audit_update_vitals_store_only(benchmark::State& state) {
    Database& db = vitals_store();
    std::int64_t pulse = 60;
    for (auto _ : state) {
        pulse = pulse == 120 ? 60 : pulse + 1;
        VitalsRecord r;
        r.pulse = Value(pulse);
        r.notes = "";
        auto done = db.update_patient_vitals("pat-fill-8", r);
        if (!done.ok) state.SkipWithError(done.text.c_str());
    }
}

// One complete set as the command hands it to the store.
VitalSignsRecord recording(const std::string& patient_id, std::int64_t pulse) {
    VitalSignsRecord r;
    r.patient_id = patient_id;
    r.recorded_at = clock::moment_text();
    r.entered_by = "usr-nina";
    r.entered_by_name = "nina";
    r.systolic = Value(std::int64_t{120});
    r.diastolic = Value(std::int64_t{80});
    r.pulse = Value(pulse);
    r.spo2 = Value(std::int64_t{97});
    r.temperature = Value(37.2);
    r.temp_unit = Value(std::string("C"));
    r.rr = Value(std::int64_t{16});
    r.oxygen = Value(std::int64_t{0});
    r.consciousness = Value(std::string("A"));
    r.news2_score = Value(std::int64_t{0});
    r.news2_band = Value(std::string("low"));
    r.kept.bp = Value(std::string("120/80"));
    r.kept.pulse = Value(pulse);
    r.kept.spo2 = Value(std::int64_t{97});
    r.kept.temp = Value(std::string("37.2\u00b0C"));
    r.kept.rr = Value(std::int64_t{16});
    return r;
}

// The recording and its audit row in one write, as a command writes them.
void Audit_record_vitals_with_row(benchmark::State& state) {
    Database& db = vitals_store();
    std::int64_t pulse = 60;
    for (auto _ : state) {
        pulse = pulse == 120 ? 60 : pulse + 1;
        AuditRecord audit;
        audit.user_id = "usr-nina";
        audit.username = "nina";
        audit.user_name = "Nina";
        audit.role = "NURSE";
        audit.door = "desk";
        audit.action = "record_vital_signs";
        audit.entity = "patient";
        audit.entity_id = "pat-fill-9";
        audit.patient_id = "pat-fill-9";
        audit.summary = "pulse: 60 \u2192 " + std::to_string(pulse) + "; NEWS2: 0 (low)";
        const bool ok = db.write_audited(audit, [&](AuditRecord&) { return db.record_vital_signs(recording("pat-fill-9", pulse)).ok; });
        if (!ok) state.SkipWithError("not recorded");
    }
}

// The same recording without an audit row.
void Audit_record_vitals_without_row(benchmark::State& state) {
    Database& db = vitals_store();
    std::int64_t pulse = 60;
    for (auto _ : state) {
        pulse = pulse == 120 ? 60 : pulse + 1;
        if (!db.record_vital_signs(recording("pat-fill-10", pulse)).ok) state.SkipWithError("not recorded");
    }
}

const std::string& chain_file() {
    static const std::string path = [] {
        const std::string p = fresh_file("audit_chain.db");
        bench::fill_audit(p, kRows);
        return p;
    }();
    return path;
}

const std::string kPatient = "pat-fill-4242";

// The view as the administrator has it: filtered by one patient, first page.
void Audit_view_refresh_by_patient_1M(benchmark::State& state) {
    static Database db(chain_file());
    static AuditLogView* view = [] {
        auto* v = new AuditLogView(db);
        v->resize(1400, 900);
        v->refresh_data();
        v->findChild<Picker*>("audit_patient_filter")->select(QString::fromStdString(kPatient), "Filled Patient 4242");
        v->refresh_data();
        return v;
    }();
    if (view->page().empty()) state.SkipWithError("the patient's rows were not found");
    for (auto _ : state) view->refresh_data();
}

// The same page and count in bare SQL over a connection of its own.
void Audit_bare_page_and_count_1M(benchmark::State& state) {
    SQLite::Database db(chain_file(), SQLite::OPEN_READONLY);
    SQLite::Statement count(db, "SELECT COUNT(*) FROM audit_log WHERE patient_id = ?");
    SQLite::Statement page(db, "SELECT id, at, user_id, username, user_name, role, door, address, action, entity, "
                               "entity_id, patient_id, summary, hash FROM audit_log WHERE patient_id = ? "
                               "ORDER BY id DESC LIMIT 50 OFFSET 0");
    for (auto _ : state) {
        count.bind(1, kPatient);
        count.executeStep();
        benchmark::DoNotOptimize(count.getColumn(0).getInt64());
        count.reset();
        page.bind(1, kPatient);
        std::size_t bytes = 0;
        while (page.executeStep())
            for (int i = 0; i < 14; ++i) bytes += std::string(page.getColumn(i).getText()).size();
        benchmark::DoNotOptimize(bytes);
        page.reset();
    }
}

void Audit_verify_chain_1M(benchmark::State& state) {
    const std::string& path = chain_file();
    for (auto _ : state) {
        const AuditCheck check = Database::verify_audit_chain(path);
        if (check.first_bad || check.rows != kRows) state.SkipWithError("the chain did not verify");
    }
}

// The bytes the verifier hashes, already in memory, hashed in a chain.
void Audit_hash_same_bytes_1M(benchmark::State& state) {
    std::vector<std::string> encodings;
    encodings.reserve(kRows);
    for (std::int64_t id = 1; id <= kRows; ++id) encodings.push_back(audit_encoding(bench::filled_audit_row(id)));
    for (auto _ : state) {
        std::string previous;
        for (const std::string& e : encodings) previous = audit_hash(previous, e);
        benchmark::DoNotOptimize(previous);
    }
}

}  // namespace

BENCHMARK(Audit_update_vitals_command)->Unit(benchmark::kMicrosecond);
BENCHMARK(Audit_update_vitals_store_only)->Unit(benchmark::kMicrosecond);
BENCHMARK(Audit_record_vitals_with_row)->Unit(benchmark::kMicrosecond);
BENCHMARK(Audit_record_vitals_without_row)->Unit(benchmark::kMicrosecond);
// Reading the same rows with SQLite's own calls and hashing them: the work the
// verifier cannot avoid, without its conveniences.
void Audit_read_and_hash_bare_1M(benchmark::State& state) {
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(chain_file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT id, at, user_id, username, user_name, role, door, address, action, entity, "
                           "entity_id, patient_id, summary, hash FROM audit_log ORDER BY id",
                           -1, &rows, nullptr);
        std::string previous, encoding;
        std::int64_t bad = 0;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            encoding.clear();
            for (int i = 0; i < 13; ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, i));
                append_audit_field(encoding, std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(rows, i))));
            }
            previous = audit_hash(previous, encoding);
            const auto* stored = reinterpret_cast<const char*>(sqlite3_column_text(rows, 13));
            if (previous != std::string_view(stored, static_cast<std::size_t>(sqlite3_column_bytes(rows, 13)))) ++bad;
        }
        sqlite3_finalize(rows);
        sqlite3_close(db);
        if (bad) state.SkipWithError("the chain did not verify");
    }
}

BENCHMARK(Audit_view_refresh_by_patient_1M)->Unit(benchmark::kMicrosecond);
BENCHMARK(Audit_bare_page_and_count_1M)->Unit(benchmark::kMicrosecond);
BENCHMARK(Audit_verify_chain_1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Audit_hash_same_bytes_1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Audit_read_and_hash_bare_1M)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    keep_freed_memory();  // as the program runs
    benchmark::Initialize(&argc, argv);
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("a write command with its audit row / the same store write without", "Audit_update_vitals_command",
                   "Audit_update_vitals_store_only", 1.15);
    reporter.cpu_ratio("a write command with its audit row / the same store write without",
                       "Audit_update_vitals_command", "Audit_update_vitals_store_only", 1.15);
    reporter.ratio("a recording with its audit row / the same recording without", "Audit_record_vitals_with_row",
                   "Audit_record_vitals_without_row", 1.15);
    reporter.cpu_ratio("a recording with its audit row / the same recording without", "Audit_record_vitals_with_row",
                       "Audit_record_vitals_without_row", 1.15);
    reporter.ratio("the audit view's refresh at 1 000 000 rows, by patient / the bare page and count",
                   "Audit_view_refresh_by_patient_1M", "Audit_bare_page_and_count_1M", 1.5);
    reporter.ratio("verifying 1 000 000 audit rows / hashing the same bytes in a bare loop",
                   "Audit_verify_chain_1M/iterations:3", "Audit_hash_same_bytes_1M/iterations:3", 2.0);
    reporter.ratio("verifying 1 000 000 audit rows / reading and hashing them with bare SQLite calls",
                   "Audit_verify_chain_1M/iterations:3", "Audit_read_and_hash_bare_1M/iterations:3", 2.0);
    benchmark::Shutdown();
    return 0;
}
