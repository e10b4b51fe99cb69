#pragma once
// The generated hospital that the benchmark programs read: 100 000 patients,
// 200 000 appointments, 100 000 invoices, 2 000 medications, 300 beds and an
// outbox, written straight through SQLite with the store's schema.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "core/clock.h"
#include "db/schema.h"

namespace medivane::bench {

inline constexpr int kPatients = 100000;
inline constexpr int kAppointments = 200000;
inline constexpr int kInvoices = 100000;
inline constexpr int kSmallOutbox = 10000;
inline constexpr int kLargeOutbox = 1000000;
inline constexpr int kPendingRows = 100;
inline constexpr int kMedications = 2000;
inline constexpr int kBeds = 300;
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
inline constexpr std::int64_t kHistoryStartMs = 1696118400000;
inline constexpr std::int64_t kHistoryMs = 3LL * 365 * 86400 * 1000;

inline std::string moment_at(int i, int n) { return clock::moment_text_at(kHistoryStartMs + kHistoryMs / n * i); }

template <class... A>
inline void insert(SQLite::Statement& q, const A&... values) {
    int i = 0;
    (q.bind(++i, values), ...);
    q.exec();
    q.reset();
}

inline void add_outbox(SQLite::Database& db, int from, int to, int pending_from) {
    SQLite::Statement q(db, "INSERT INTO sync_outbox (entity, entity_id, action, payload_json, created_at, status) "
                            "VALUES ('patient', ?, 'UPDATE_VITALS', ?, ?, ?)");
    for (int i = from; i < to; ++i)
        insert(q, "pat-" + std::to_string(1700000000000LL + i % kPatients),
               std::string("{\"bp\": \"120/80\", \"pulse\": 76, \"spo2\": 98, \"temp\": \"98.6\\u00b0F\", "
                           "\"rr\": 16, \"notes\": \"routine round\"}"),
               moment_at(i, to), std::string(i >= pending_from ? "Pending" : "Synced"));
}

// Bulk rows straight through SQLite in one transaction, indexes built after.
inline void generate(const std::string& path) {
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

inline void remove_db(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix);
}

inline std::string fresh(const std::string& name) {
    std::string path = bench::bench_dir() + "/" + name;
    remove_db(path);
    return path;
}

// What a caller of the bare query does at the least: read every value once.
inline std::size_t read_all(SQLite::Statement& q) {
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

}  // namespace medivane::bench
