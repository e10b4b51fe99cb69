// The FHIR read API at 100,000 patients, each figure against a reference
// measured in the same run:
//   Observation?patient=X&category=vital-signs&_sort=-date&_count=50 for a
//   patient with 5,000 recordings (25,000 readings), through the handler as a
//   LAN request, vs the bare SQL of that page and its count; and vs the same
//   SQL plus the one audit row the request writes (every read of chart data
//   is audited, durably), which is the work the request cannot avoid;
//   Patient?name=… vs the registry search's own count and page;
//   8 searches at _count=200 side by side: the process's peak resident size.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/clock.h"
#include "db/database.h"
#include "services/lan_api.h"

using namespace medivane;

namespace {

constexpr int kPatients = 100'000;
constexpr int kRecordings = 5'000;
// The one patient with the long chart; the Observation benchmarks and the memory run all read it.
constexpr const char* kPatient = "pat-fhir-bench";
constexpr const char* kPassword = "Bench-Admin-1";

// The literal must be encoded again whenever kPassword changes, or the requests no longer match
// the account's password.
std::string basic_admin() {
    // "admin:Bench-Admin-1"
    return "Basic YWRtaW46QmVuY2gtQWRtaW4tMQ==";
}

// One store with the handler on top, filled through a second connection. That connection opens the
// file without OPEN_CREATE and inserts at once, so it depends on `db` having already created the
// file and its tables.
struct Hospital {
    Hospital() : path(fresh()), db(path, std::string(kPassword)), api(db, revision, "127.0.0.1", 8080) {
        SQLite::Database raw(path, SQLite::OPEN_READWRITE);
        // All rows go in under one commit; `db` sees them only after it.
        SQLite::Transaction t(raw);
        static const char* const kGiven[] = {"Ravi",  "Asha",   "Meera", "Kiran", "Lakshmi", "Arjun", "Divya", "Suresh",
                                             "Anita", "Vikram", "Priya", "Rahul", "Sunita",  "Manoj", "Deepa", "Ajay"};
        static const char* const kFamily[] = {"Kumar", "Menon", "Iyer",  "Rao",   "Das",   "Bose",   "Nair",
                                              "Shah",  "Patel", "Reddy", "Gupta", "Singh", "Pillai", "Joshi",
                                              "Verma", "Khan",  "Mehta", "Sen",   "Ghosh", "Chopra"};
        SQLite::Statement patient(raw,
                                  "INSERT INTO patients (id, mrn, name, age, gender, registered_at) "
                                  "VALUES (?, ?, ?, 40, ?, ?)");
        for (int n = 0; n < kPatients; ++n) {
            // The subject sits in the middle of the registry, at n = 50,000, and not at either
            // end.
            const bool subject = n == kPatients / 2;
            patient.bind(1, subject ? std::string(kPatient) : "pat-fill-" + std::to_string(n));
            patient.bind(2, "MRN-" + std::to_string(100000 + n));
            // The given name changes with every patient, the family name every 16, and the number
            // keeps names unique. Patient 20 is given name 4 and family name 1: Lakshmi Menon 20.
            // One in 16 is a Lakshmi, 6,250 in all, which is the name both search benchmarks look
            // for.
            patient.bind(3, std::string(kGiven[n % 16]) + " " + kFamily[(n / 16) % 20] + " " + std::to_string(n));
            patient.bind(4, n % 2 ? "Male" : "Female");
            // Registrations are a minute apart. The cast comes before the multiplication because
            // 99,999 * 60,000 is about 6 billion, too much for a 32-bit int.
            patient.bind(5, clock::moment_text_at(1'700'000'000'000 + static_cast<std::int64_t>(n) * 60'000));
            patient.exec();
            patient.reset();
        }
        // Every vital sign gets a value, so each recording counts as five readings: pulse,
        // respiration, oxygen, temperature and one blood pressure. BareReads relies on this when
        // it takes ten recordings for a page of 50.
        SQLite::Statement vital(raw,
                                "INSERT INTO vital_signs (id, patient_id, recorded_at, entered_at, entered_by, "
                                "entered_by_name, systolic, diastolic, pulse, spo2, temperature, temp_unit, rr) "
                                "VALUES (?, ?, ?, ?, 'u', 'nina', ?, 70, ?, 97, 37.1, 'C', 16)");
        // Reuses the one prepared statement. `i` only varies the values: systolic from 110 to 139,
        // pulse from 60 to 99.
        const auto record = [&](const std::string& id, const std::string& patient_id, std::int64_t at_ms, int i) {
            const std::string at = clock::moment_text_at(at_ms);
            vital.bind(1, id);
            vital.bind(2, patient_id);
            vital.bind(3, at);
            vital.bind(4, at);
            vital.bind(5, 110 + i % 30);
            vital.bind(6, 60 + i % 40);
            vital.exec();
            vital.reset();
        };
        // One recording every 15 minutes, so the subject's times are all different and the
        // newest-first order has no ties. Here too the cast prevents overflow: 4,999 * 900,000 is
        // about 4.5 billion.
        for (int i = 0; i < kRecordings; ++i)
            record("vs-bench-" + std::to_string(i), kPatient,
                   1'760'000'000'000 + static_cast<std::int64_t>(i) * 900'000, i);
        // Other patients' charts share the table and its index.
        for (int n = 0; n < 20'000; ++n)
            for (int k = 0; k < 2; ++k)
                record("vs-other-" + std::to_string(n) + "-" + std::to_string(k), "pat-fill-" + std::to_string(n * 5),
                       1'760'000'000'000 + static_cast<std::int64_t>(k) * 3'600'000, n);
        t.commit();
    }
    // The -wal and -shm files go too, since a log left by an earlier run does not belong to the
    // new file. Static because it runs while the members are still being initialised.
    static std::string fresh() {
        const std::string p = bench::bench_dir() + "/fhir_bench.db";
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(p + suffix);
        return p;
    }
    // Calls the handler directly, with no socket in between, so the figures leave out the network.
    // The credentials go with every request.
    ApiResponse get(const std::string& target) {
        ApiRequest r{"GET", target, basic_admin(), std::nullopt, ""};
        return api.handle(r);
    }
    // Members are initialised in this order: the path before the store that opens it, and the
    // store and the counter before the handler that is given both.
    std::string path;
    Database db;
    RevisionCounter revision;
    HospitalAPIHandler api;
};

// Built on the first call and shared by all benchmarks; main makes that call before anything is
// timed.
Hospital& hospital() {
    static Hospital h;
    return h;
}

const std::string kObservationPage =
    std::string("/fhir/Observation?patient=") + kPatient + "&category=vital-signs&_sort=-date&_count=50";

void BM_FhirObservationPage(benchmark::State& state) {
    Hospital& h = hospital();
    for (auto _ : state) {
        const ApiResponse r = h.get(kObservationPage);
        // An answer other than 200 marks the run as an error with the body as its message, so a
        // quick refusal is not taken for a fast page.
        if (r.status != 200) state.SkipWithError(r.body.c_str());
        benchmark::DoNotOptimize(r.body.data());
    }
}

// The page's ten recordings (five readings each) and the count of readings,
// on a connection of its own.
struct BareReads {
    // Each IS NOT NULL yields 0 or 1, and the two pressures joined by OR count once. A full
    // recording adds 5, so the subject's 5,000 recordings sum to 25,000.
    explicit BareReads(const std::string& path)
        : raw(path, SQLite::OPEN_READWRITE),
          page(raw,
               "SELECT * FROM vital_signs WHERE patient_id = ? ORDER BY recorded_at DESC, entered_at DESC, id DESC "
               "LIMIT 10"),
          count(raw,
                "SELECT SUM((pulse IS NOT NULL) + (rr IS NOT NULL) + (spo2 IS NOT NULL) + "
                "(temperature IS NOT NULL) + (systolic IS NOT NULL OR diastolic IS NOT NULL)) "
                "FROM vital_signs WHERE patient_id = ?") {
        // FULL makes each commit wait for the disk, which matters to the audit row and not to the
        // reads. The timeout lets a statement wait up to five seconds for a lock held by the
        // hospital's own connection.
        raw.exec("PRAGMA synchronous=FULL");
        raw.exec("PRAGMA busy_timeout=5000");
    }
    // Adding up the byte lengths makes SQLite produce every column, and passing the sum to
    // DoNotOptimize keeps the work from being removed. The resets leave both statements ready for
    // the next call.
    void read_page() {
        page.bind(1, kPatient);
        std::int64_t n = 0;
        while (page.executeStep())
            for (int c = 0; c < page.getColumnCount(); ++c) n += page.getColumn(c).getBytes();
        page.reset();
        count.bind(1, kPatient);
        count.executeStep();
        n += count.getColumn(0).getInt64();
        count.reset();
        benchmark::DoNotOptimize(n);
    }
    // Declared before the statements because they are prepared on it, and so destroyed after them.
    SQLite::Database raw;
    SQLite::Statement page, count;
};

void BM_BareObservationPageSql(benchmark::State& state) {
    BareReads bare(hospital().path);
    for (auto _ : state) bare.read_page();
}

void BM_BareObservationPageSqlAndAuditRow(benchmark::State& state) {
    BareReads bare(hospital().path);
    // Prepared on the same connection as the reads, so one transaction can hold both.
    SQLite::Statement audit(bare.raw,
                            "INSERT INTO audit_log (at, user_id, username, user_name, role, door, address, action, "
                            "entity, entity_id, patient_id, summary, hash) VALUES (?, 'u', 'admin', 'Admin', 'ADMIN', "
                            "'lan', '', 'open_chart', 'Observation', ?, ?, ?, ?)");
    for (auto _ : state) {
        // A transaction for each iteration, so every one pays for a durable commit of its own, and
        // each leaves a row in audit_log.
        SQLite::Transaction t(bare.raw);
        bare.read_page();
        audit.bind(1, clock::moment_text());
        audit.bind(2, kPatient);
        audit.bind(3, kPatient);
        audit.bind(4, "patient=x&category=vital-signs");
        // Fixed text, and below it a fixed string of 64 characters: no hash is computed here, so
        // the reference holds the cost of writing the row but not of hashing it.
        audit.bind(5, std::string(64, 'a'));
        audit.exec();
        audit.reset();
        t.commit();
    }
}

void BM_FhirPatientByName(benchmark::State& state) {
    Hospital& h = hospital();
    for (auto _ : state) {
        const ApiResponse r = h.get("/fhir/Patient?name=lakshmi");
        if (r.status != 200) state.SkipWithError(r.body.c_str());
        benchmark::DoNotOptimize(r.body.data());
    }
}

// Count and page go straight to the store, without the handler, for the same name as the FHIR
// search.
void BM_RegistrySearch(benchmark::State& state) {
    Hospital& h = hospital();
    Database::PatientQuery q;
    q.search = "lakshmi";
    for (auto _ : state) {
        const std::int64_t total = h.db.count_patients(q);
        const Rows rows = h.db.get_patients_page(q, 0, 50);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(rows.data());
    }
}

// Eight clients each read pages of 200 Observations, side by side, for a
// while; the figure is the process's peak resident size.
void concurrent_memory() {
    Hospital& h = hospital();
    std::atomic<int> failures = 0;
    std::vector<std::thread> clients;
    // Client c takes requests c * 20 to c * 20 + 19, at 200 readings each. The remainder keeps the
    // offset at 24,600 or below, so a full page is left of the 25,000: request 159 gives 31,800 %
    // 24,800 = 7,000. `c` is captured by value because the loop goes on changing it.
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < 20; ++i) {
                const ApiResponse r = h.get(std::string("/fhir/Observation?patient=") + kPatient +
                                            "&_count=200&_offset=" + std::to_string((c * 20 + i) * 200 % 24'800));
                if (r.status != 200) ++failures;
            }
        });
    // The threads use locals of this function by reference, so they must end before it returns;
    // the failure count is final only after this.
    for (std::thread& t : clients) t.join();
    rusage usage{};
    // The peak is that of the whole process since it started, so loading the data and the
    // benchmarks before it count too. Linux gives it in kilobytes: 204,800 becomes 200.0 MB.
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "figure: peak resident size with 8 concurrent Observation searches at _count=200 = %.1f MB "
        "(target < 200 MB; %d failed)\n",
        static_cast<double>(usage.ru_maxrss) / 1024.0, failures.load());
}

}  // namespace

// main looks the results up by these function names as strings, so a rename has to be made in both
// places.
BENCHMARK(BM_FhirObservationPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareObservationPageSql)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareObservationPageSqlAndAuditRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FhirPatientByName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegistrySearch)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Fills the store before the benchmarks start, so none of them does it in its first call.
    hospital();
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("FHIR Observation page (5,000 recordings, 100,000 patients) vs its bare SQL page and count",
                   "BM_FhirObservationPage", "BM_BareObservationPageSql", 1.5);
    reporter.ratio("FHIR Observation page vs its bare SQL page, count and the audit row it writes",
                   "BM_FhirObservationPage", "BM_BareObservationPageSqlAndAuditRow", 1.5);
    // Nanoseconds to milliseconds: 20,000,000 would print as 20.00.
    std::printf("figure: FHIR Observation page absolute = %.2f ms (target < 20 ms)\n",
                reporter.ns("BM_FhirObservationPage") / 1e6);
    reporter.ratio("FHIR Patient?name= (100,000 patients) vs the registry search's count and page",
                   "BM_FhirPatientByName", "BM_RegistrySearch", 1.5);
    // Runs last and outside the benchmark library, so its eight threads do not disturb the timed
    // runs.
    concurrent_memory();
    benchmark::Shutdown();
    return 0;
}
