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
#include "core/allocator.h"
#include "core/clock.h"
#include "db/database.h"
#include "db/schema.h"

using namespace medivane;

namespace {

constexpr int kPatients = 100000;
constexpr int kAppointments = 200000;
constexpr int kInvoices = 100000;
constexpr int kSmallOutbox = 10000;
constexpr int kLargeOutbox = 1000000;
constexpr int kPendingRows = 100;
constexpr int kMedications = 2000;
constexpr int kBeds = 300;
const char* const kSearch = "Rao";

// Deterministic variety without a random source.
struct Lcg {
    std::uint64_t s = 42;
    std::uint32_t next(std::uint32_t n) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(s >> 33) % n;
    }
};

const char* const kFirst[] = {"Asha",   "Ravi",  "Meera",  "Arjun",   "Kavya",
                              "Vikram", "Divya", "Suresh", "Lakshmi", "Anil"};
const char* const kLast[] = {"Rao", "Sharma", "Iyer", "Nair", "Reddy", "Menon", "Pillai", "Das", "Gupta", "Khan"};
const char* const kDoctors[] = {"Dr. Meera Iyer", "Dr. Arjun Rao", "Dr. Kavya Nair", "Dr. Anil Das",
                                "Dr. Divya Menon", "Dr. Suresh Reddy", "Dr. Vikram Khan", "Dr. Lakshmi Gupta"};
const char* const kStatuses[] = {"Booked", "Completed", "Checked In", "Cancelled"};
const char* const kWards[] = {"ICU", "General Ward", "Maternity", "Pediatrics", "Orthopedics", "Cardiology"};

// 2023-10-01 00:00 UTC: three years of history up to about now.
constexpr std::int64_t kHistoryStartMs = 1696118400000;
constexpr std::int64_t kHistoryMs = 3LL * 365 * 86400 * 1000;

std::string moment_at(int i, int n) { return clock::moment_text_at(kHistoryStartMs + kHistoryMs / n * i); }

template <class... A>
void insert(SQLite::Statement& q, const A&... values) {
    int i = 0;
    (q.bind(++i, values), ...);
    q.exec();
    q.reset();
}

void add_outbox(SQLite::Database& db, int from, int to, int pending_from) {
    SQLite::Statement q(db, "INSERT INTO sync_outbox (entity, entity_id, action, payload_json, created_at, status) "
                            "VALUES ('patient', ?, 'UPDATE_VITALS', ?, ?, ?)");
    for (int i = from; i < to; ++i)
        insert(q, "pat-" + std::to_string(1700000000000LL + i % kPatients),
               std::string("{\"bp\": \"120/80\", \"pulse\": 76, \"spo2\": 98, \"temp\": \"98.6\\u00b0F\", "
                           "\"rr\": 16, \"notes\": \"routine round\"}"),
               moment_at(i, to), std::string(i >= pending_from ? "Pending" : "Synced"));
}

// Bulk rows straight through SQLite in one transaction, indexes built after.
void generate(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode=OFF");
    db.exec("PRAGMA synchronous=OFF");
    db.exec(CREATE_TABLES_SQL);
    SQLite::Transaction t(db);
    Lcg r;
    SQLite::Statement bed(db, "INSERT INTO beds (id, ward, number, type, status, patient_id, patient_name, daily_rate, "
                              "admitted_date) VALUES (?, ?, ?, 'Standard', ?, ?, ?, 150.0, ?)");
    for (int i = 0; i < kBeds; ++i) {
        const std::string ward = kWards[i % 6], number = ward.substr(0, 3) + "-" + std::to_string(i / 6 + 1);
        const bool occupied = i % 3 == 0;
        bed.bind(1, "bed-" + number);
        bed.bind(2, ward);
        bed.bind(3, number);
        bed.bind(4, occupied ? "Occupied" : "Available");
        if (occupied) {
            bed.bind(5, "pat-" + std::to_string(1700000000000LL + i));
            bed.bind(6, "Inpatient " + std::to_string(i));
            bed.bind(7, "2026-09-30");
        }
        bed.exec();
        bed.reset();
        bed.clearBindings();
    }
    SQLite::Statement med(db, "INSERT INTO medications VALUES (?, ?, ?, ?, ?, 'Tablets', 50, ?, 'BT-1', '2028-12-31')");
    for (int i = 0; i < kMedications; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "MED-%04d", i);
        insert(med, "med-" + std::to_string(i), "Medicine " + std::to_string(i), std::string(code),
               std::string(i % 2 ? "Analgesic" : "Antibiotic"), static_cast<int>(r.next(500)), 1.5 + i % 40);
    }
    SQLite::Statement patient(db, "INSERT INTO patients VALUES (?, ?, ?, ?, ?, ?, ?, 'O+', 'None', 'None', ?, ?, "
                                  "NULL, NULL, '120/80', 76, 98, '98.6\u00b0F', 16, '', ?)");
    for (int i = 0; i < kPatients; ++i) {
        char mrn[24], phone[16];
        std::snprintf(mrn, sizeof mrn, "MRN-2026-%04d", i);
        std::snprintf(phone, sizeof phone, "98%08u", r.next(100000000));
        const std::string name = std::string(kFirst[r.next(10)]) + " " + kLast[r.next(10)];
        insert(patient, "pat-" + std::to_string(1700000000000LL + i), std::string(mrn), name,
               static_cast<int>(r.next(90)), std::string(i % 2 ? "Female" : "Male"), std::string(phone),
               "patient" + std::to_string(i) + "@mail.example", std::string("+91 90000 00000"),
               std::string(i % 20 == 0 ? "Admitted" : "Outpatient"), moment_at(i, kPatients));
    }
    SQLite::Statement appointment(db, "INSERT INTO appointments VALUES (?, ?, ?, ?, ?, ?, 'General', ?, ?, ?, "
                                      "'Consultation', ?, '')");
    for (int i = 0; i < kAppointments; ++i) {
        const int p = static_cast<int>(r.next(kPatients)), d = static_cast<int>(r.next(8));
        char time[16];
        std::snprintf(time, sizeof time, "%02u:%02u %s", 1 + r.next(12), r.next(4) * 15, r.next(2) ? "AM" : "PM");
        insert(appointment, "apt-" + std::to_string(1700000000000LL + i), "pat-" + std::to_string(1700000000000LL + p),
               "Patient " + std::to_string(p), "MRN-2026-" + std::to_string(p), "doc-" + std::to_string(d),
               std::string(kDoctors[d]), moment_at(i, kAppointments).substr(0, 10), std::string(time),
               "A-" + std::to_string(i % 100), std::string(kStatuses[r.next(4)]));
    }
    SQLite::Statement invoice(db, "INSERT INTO invoices VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'Cash', ?)");
    for (int i = 0; i < kInvoices; ++i) {
        const int p = static_cast<int>(r.next(kPatients));
        const double total = 100.0 + r.next(5000);
        const bool paid = r.next(4) != 0;
        insert(invoice, "inv-" + std::to_string(1700000000000LL + i), "pat-" + std::to_string(1700000000000LL + p),
               "Patient " + std::to_string(p), "MRN-2026-" + std::to_string(p), moment_at(i, kInvoices).substr(0, 10),
               total, paid ? total : 0.0, std::string(paid ? "Paid" : "Pending"),
               "[{\"description\": \"Consultation\", \"amount\": " + std::to_string(total) + "}]");
    }
    add_outbox(db, 0, kSmallOutbox, kSmallOutbox - kPendingRows);
    t.commit();
    db.exec(CREATE_INDEXES_SQL);
    db.exec("ANALYZE");
}

// The same hospital with 1 000 000 outbox rows, the same 100 of them Pending.
void grow_outbox(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    db.exec("PRAGMA synchronous=OFF");
    SQLite::Transaction t(db);
    db.exec("UPDATE sync_outbox SET status = 'Synced'");
    add_outbox(db, kSmallOutbox, kLargeOutbox, kLargeOutbox - kPendingRows);
    t.commit();
    db.exec("ANALYZE");
}

struct Hospital {
    std::string small_path, large_path;
    std::unique_ptr<Database> small, large;
    std::unique_ptr<SQLite::Database> bare;  // a second connection on the large file
    double generated_s = 0;
};

void remove_db(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix);
}

std::string fresh(const std::string& name) {
    std::string path = bench::bench_dir() + "/" + name;
    remove_db(path);
    return path;
}

std::unique_ptr<Hospital> made;

// Made on first use, so a run that selects none of these benchmarks does not wait for it.
Hospital& hospital() {
    if (made) return *made;
    made = std::make_unique<Hospital>();
    const auto start = std::chrono::steady_clock::now();
    made->small_path = fresh("hospital_10k.db");
    made->large_path = fresh("hospital_1m.db");
    generate(made->small_path);
    std::filesystem::copy_file(made->small_path, made->large_path);
    grow_outbox(made->large_path);
    made->generated_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    made->small = std::make_unique<Database>(made->small_path);
    made->large = std::make_unique<Database>(made->large_path);
    made->bare = std::make_unique<SQLite::Database>(made->large_path, SQLite::OPEN_READWRITE);
    made->bare->exec("PRAGMA busy_timeout=5000");
    return *made;
}

// What a caller of the bare query does at the least: read every value once.
std::size_t read_all(SQLite::Statement& q) {
    std::size_t rows = 0;
    while (q.executeStep()) {
        ++rows;
        for (int i = 0; i < q.getColumnCount(); ++i) {
            SQLite::Column c = q.getColumn(i);
            switch (c.getType()) {
                case SQLITE_INTEGER: benchmark::DoNotOptimize(c.getInt64()); break;
                case SQLITE_FLOAT: benchmark::DoNotOptimize(c.getDouble()); break;
                case SQLITE_NULL: break;
                default: benchmark::DoNotOptimize(c.getText()); benchmark::DoNotOptimize(c.getBytes());
            }
        }
    }
    q.reset();
    return rows;
}

template <class Op>
void store_read(benchmark::State& state, Op op) {
    Hospital& h = hospital();
    for (auto _ : state) benchmark::DoNotOptimize(op(h));
}

void bare_read(benchmark::State& state, std::vector<std::string> sql, std::string param = "") {
    Hospital& h = hospital();
    std::vector<std::unique_ptr<SQLite::Statement>> queries;
    for (const auto& s : sql) queries.push_back(std::make_unique<SQLite::Statement>(*h.bare, s));
    for (auto _ : state) {
        for (auto& q : queries) {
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
const std::string kSummarySql =
    "SELECT COUNT(*) AS n, COALESCE(MAX(id), 0) AS top FROM sync_outbox WHERE status = 'Pending'";

template <class Op>
void add_store(const char* name, Op op, benchmark::TimeUnit unit) {
    benchmark::RegisterBenchmark(name, [op](benchmark::State& s) { store_read(s, op); })->Unit(unit);
}

void add_bare(const char* name, std::vector<std::string> sql, benchmark::TimeUnit unit, std::string param = "") {
    benchmark::RegisterBenchmark(name, [=](benchmark::State& s) { bare_read(s, sql, param); })->Unit(unit);
}

void register_all() {
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    add_store("Hospital/dashboard/outbox_10k", [](Hospital& h) { return h.small->get_dashboard_metrics(); },
              kMicrosecond);
    add_store("Hospital/dashboard/outbox_1m", [](Hospital& h) { return h.large->get_dashboard_metrics(); },
              kMicrosecond);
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
    add_bare("Hospital/get_patients_search/bare",
             {"SELECT * FROM patients WHERE name LIKE ?1 OR mrn LIKE ?1 OR phone LIKE ?1 OR status LIKE ?1 "
              "ORDER BY registered_at DESC, id DESC"},
             kMillisecond, std::string("%") + kSearch + "%");
    add_store("Hospital/get_beds/store", [](Hospital& h) { return h.large->get_beds(); }, kMicrosecond);
    add_bare("Hospital/get_beds/bare", {"SELECT * FROM beds ORDER BY ward ASC, number ASC"}, kMicrosecond);
    add_store("Hospital/get_invoices/store", [](Hospital& h) { return h.large->get_invoices(); }, kMillisecond);
    add_bare("Hospital/get_invoices/bare", {"SELECT * FROM invoices ORDER BY date DESC"}, kMillisecond);
}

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
        const std::string paths[] = {made->small_path, made->large_path};
        made.reset();
        for (const auto& path : paths) remove_db(path);
    }
    benchmark::Shutdown();
    return 0;
}
