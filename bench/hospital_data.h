/*
 * Builds SQLite files of made-up, repeatable records, and has the helpers to read them bare and
 * delete them. Both generators follow one pattern: tables first, then rows in a single transaction
 * with values drawn from a newly seeded Lcg, then indexes and ANALYZE. A caller takes a path from
 * fresh(), hands it to a generator, opens its own connections and calls remove_db() once they are
 * closed. Ids are built from row numbers, which is how one table's rows refer to another's.
 */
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
// One of the ten last names, so a search for it matches about one patient in ten.
const char* const kSearch = "Rao";

// Deterministic variety without a random source.
struct Lcg {
    // The fixed seed starts each generator on the same sequence. One more or one fewer next() call
    // shifts every value drawn after it, and so changes the data being measured.
    std::uint64_t s = 42;
    // Gives 0 to n - 1; n must not be 0. The upper bits are used because the low bits of such a
    // generator repeat in short cycles. The multiplication may wrap, which is defined for unsigned
    // integers.
    std::uint32_t next(std::uint32_t n) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(s >> 33) % n;
    }
};

// The generators index these lists with fixed bounds: 10 for the two name lists, 8 for doctors, 4
// for statuses, 6 for wards. A list shorter than its bound would be read past its end, and an
// added entry would not be picked.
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

// Spaces n rows evenly. For 100 000 patients the step is 946 080 ms, nearly 16 minutes: row 0
// falls on the start and the last row one step before the end.
inline std::string moment_at(int i, int n) { return clock::moment_text_at(kHistoryStartMs + kHistoryMs / n * i); }

// Binds the values to placeholders 1, 2, 3 in argument order, which the comma fold guarantees.
// reset() keeps old bindings, so a call must pass a value for each placeholder or the previous
// row's value is written again.
template <class... A>
inline void insert(SQLite::Statement& q, const A&... values) {
    int i = 0;
    (q.bind(++i, values), ...);
    q.exec();
    q.reset();
}

// Writes rows from up to but not including to, inside the caller's transaction. Entity ids wrap at
// 100 000, so each names a patient that generate() writes: row 250 000 belongs to patient 50 000.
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
    // Without a rollback journal or syncing, a run that fails midway leaves a file to be deleted
    // and generated again. Both settings must come before the transaction, since SQLite does not
    // change them inside one.
    db.exec("PRAGMA journal_mode=OFF");
    db.exec("PRAGMA synchronous=OFF");
    db.exec(CREATE_TABLES_SQL);
    SQLite::Transaction t(db);
    Lcg r;
    SQLite::Statement bed(db, "INSERT INTO beds (id, ward, number, type, status, patient_id, patient_name, daily_rate, "
                              "admitted_date) VALUES (?, ?, ?, 'Standard', ?, ?, ?, 150.0, ?)");
    // Bed 7 is in ward 7 % 6 = 1 with number 7 / 6 + 1 = 2, so Gen-2; each ward gets 50 beds.
    // Occupied beds are the multiples of 3, which puts all 100 of them in ICU and Pediatrics.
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
        // reset() alone keeps the bindings, and a free bed binds no patient fields: bed 1 would be
        // stored with the patient of bed 0.
        bed.clearBindings();
    }
    // There is no column list, so the values must match the table's columns in number and order; a
    // schema change needs a change here.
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
        // The first ten characters of the moment are its date. With 200 000 rows over 1095 days,
        // one date has about 183 appointments.
        insert(appointment, "apt-" + std::to_string(1700000000000LL + i), "pat-" + std::to_string(1700000000000LL + p),
               "Patient " + std::to_string(p), "MRN-2026-" + std::to_string(p), "doc-" + std::to_string(d),
               std::string(kDoctors[d]), moment_at(i, kAppointments).substr(0, 10), std::string(time),
               "A-" + std::to_string(i % 100), std::string(kStatuses[r.next(4)]));
    }
    SQLite::Statement invoice(db, "INSERT INTO invoices VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'Cash', ?)");
    for (int i = 0; i < kInvoices; ++i) {
        const int p = static_cast<int>(r.next(kPatients));
        const double total = 100.0 + r.next(5000);
        // Three draws in four pay in full; the fourth leaves 0.0 paid and the status Pending.
        const bool paid = r.next(4) != 0;
        insert(invoice, "inv-" + std::to_string(1700000000000LL + i), "pat-" + std::to_string(1700000000000LL + p),
               "Patient " + std::to_string(p), "MRN-2026-" + std::to_string(p), moment_at(i, kInvoices).substr(0, 10),
               total, paid ? total : 0.0, std::string(paid ? "Paid" : "Pending"),
               "[{\"description\": \"Consultation\", \"amount\": " + std::to_string(total) + "}]");
    }
    add_outbox(db, 0, kSmallOutbox, kSmallOutbox - kPendingRows);
    t.commit();
    // Building the indexes once over finished rows costs less than updating them on each insert.
    // ANALYZE comes last so its statistics cover both.
    db.exec(CREATE_INDEXES_SQL);
    db.exec("ANALYZE");
}

// The ten-year file the reports read, at 1/scale of a large hospital's
// history (scale 1: 1 000 000 patients, 2 000 000 invoices, 300 000 stays,
// 4 000 000 appointments, 1 000 000 counter sales with their lot issues,
// 3 000 000 audit rows), spread evenly over 2017-01-01 to 2026-12-31 with
// daily variety, written straight through SQLite with the store's schema.
struct TenYears {
    int patients, invoices, stays, appointments, sales, audit;
    // The divisions drop remainders: scale 7 gives 142 857 patients. scale must be from 1 to 1 000
    // 000, because the patient count is itself a divisor further down.
    explicit TenYears(int scale)
        : patients(1000000 / scale), invoices(2000000 / scale), stays(300000 / scale),
          appointments(4000000 / scale), sales(1000000 / scale), audit(3000000 / scale) {}
};
// 2017-01-01 00:00 UTC and ten years on.
inline constexpr std::int64_t kTenYearsStartMs = 1483228800000;
inline constexpr std::int64_t kTenYearsMs = 3652LL * 86400 * 1000;
// Adds up to 3599 seconds to an even spacing. At 1 000 000 rows that spacing is only about 315
// seconds, so neighbouring rows can be out of time order; do not rely on ids rising with time.
inline std::string ten_year_moment(std::int64_t i, std::int64_t n, Lcg& r) {
    return clock::moment_text_at(kTenYearsStartMs + kTenYearsMs / n * i + r.next(3600) * 1000);
}

inline void generate_ten_years(const std::string& path, const TenYears& n) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode=OFF");
    db.exec("PRAGMA synchronous=OFF");
    db.exec(CREATE_TABLES_SQL);
    db.exec(CREATE_ADMISSIONS_SQL);
    db.exec(CREATE_MEDICATION_LOTS_SQL);
    SQLite::Transaction t(db);
    Lcg r;
    SQLite::Statement bed(db, "INSERT INTO beds (id, ward, number, type) VALUES (?, ?, ?, 'Standard')");
    for (int i = 0; i < kBeds; ++i) {
        const std::string ward = kWards[i % 6], number = ward.substr(0, 3) + "-" + std::to_string(i / 6 + 1);
        insert(bed, "bed-" + number, ward, number);
    }
    SQLite::Statement med(db, "INSERT INTO medications VALUES (?, ?, ?, ?, 0, 'Tablets', 50, ?, NULL, NULL)");
    SQLite::Statement lot(db, "INSERT INTO medication_lots (med_id, lot_number, expiry_date, quantity, unit_cost) "
                              "VALUES (?, ?, ?, ?, ?)");
    for (int i = 0; i < kMedications; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "MED-%04d", i);
        insert(med, "med-" + std::to_string(i), "Medicine " + std::to_string(i), std::string(code),
               std::string(i % 2 ? "Analgesic" : "Antibiotic"), 1.5 + i % 40);
        // l is added to month 10, so three lots expire in October, November and December; a fourth
        // would make month 13.
        for (int l = 0; l < 3; ++l)
            insert(lot, "med-" + std::to_string(i), "L" + std::to_string(l),
                   "2026-" + std::to_string(10 + l) + "-15", static_cast<int>(r.next(500)), 0.75 + i % 30 * 0.1);
    }
    SQLite::Statement patient(db, "INSERT INTO patients (id, mrn, name, status, registered_at) VALUES (?, ?, ?, ?, ?)");
    for (int i = 0; i < n.patients; ++i) {
        char mrn[24];
        std::snprintf(mrn, sizeof mrn, "MRN-%07d", i);
        insert(patient, "pat-" + std::to_string(i), std::string(mrn),
               std::string(kFirst[r.next(10)]) + " " + kLast[r.next(10)],
               std::string(r.next(8) == 0 ? "Emergency" : "Outpatient"), ten_year_moment(i, n.patients, r));
    }
    // Stays of 0 to 13 nights, one ward in six each.
    SQLite::Statement stay(db, "INSERT INTO admissions (id, patient_id, bed_id, ward, admitted_at, discharged_at) "
                               "VALUES (?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < n.stays; ++i) {
        // Works out ward and number from the index just as the beds loop does, so bed_id names a
        // bed that exists and ward agrees with it.
        const int b = static_cast<int>(r.next(kBeds));
        const std::string ward = kWards[b % 6], number = ward.substr(0, 3) + "-" + std::to_string(b / 6 + 1);
        const std::int64_t at = kTenYearsStartMs + kTenYearsMs / n.stays * i + r.next(86400) * 1000LL;
        // Whole nights plus part of a day: draws of 2 and 3600 put the discharge two days and one
        // hour after admission.
        const std::int64_t out = at + (r.next(14) * 86400LL + r.next(86400)) * 1000;
        insert(stay, "adm-" + std::to_string(i), "pat-" + std::to_string(r.next(static_cast<std::uint32_t>(n.patients))),
               "bed-" + number, ward, clock::moment_text_at(at), clock::moment_text_at(out));
    }
    SQLite::Statement appointment(db, "INSERT INTO appointments (id, patient_id, patient_name, doctor_id, doctor_name, "
                                      "date, time, status) VALUES (?, ?, 'P', ?, ?, ?, '09:00 AM', ?)");
    // Completed is listed twice, which gives it two draws in six.
    const char* const statuses[] = {"Booked", "Checked-in", "In Consultation", "Completed", "Completed", "Cancelled"};
    for (int i = 0; i < n.appointments; ++i) {
        const int d = static_cast<int>(r.next(8));
        insert(appointment, "apt-" + std::to_string(i), "pat-" + std::to_string(i % n.patients),
               "doc-" + std::to_string(d), std::string(kDoctors[d]),
               ten_year_moment(i, n.appointments, r).substr(0, 10), std::string(statuses[r.next(6)]));
    }
    const char* const methods[] = {"Cash", "Card", "UPI", "Insurance"};
    SQLite::Statement invoice(db, "INSERT INTO invoices VALUES (?, ?, 'P', ?, ?, ?, ?, ?, ?, '[]')");
    for (int i = 0; i < n.invoices; ++i) {
        // Amounts stay in whole cents until stored. States 0 to 6 pay in full, 7 and 8 a third, 9
        // nothing: 10 000 cents in state 8 is stored as 33.33 paid of 100.00, Pending.
        const int cents = 10000 + static_cast<int>(r.next(500000));
        const int state = static_cast<int>(r.next(10));
        const int paid = state < 7 ? cents : state < 9 ? cents / 3 : 0;
        insert(invoice, "inv-" + std::to_string(i), "pat-" + std::to_string(i % n.patients), "MRN-" + std::to_string(i),
               ten_year_moment(i, n.invoices, r).substr(0, 10), cents / 100.0, paid / 100.0,
               std::string(state < 7 ? "Paid" : state < 9 ? "Pending" : "Unpaid"), std::string(methods[r.next(4)]));
    }
    SQLite::Statement sale(db, "INSERT INTO pos_sales (id, invoice_id, cashier_name, subtotal, tax, discount, total, "
                               "tendered, payment_method, timestamp, items_json) VALUES (?, ?, 'c', ?, ?, ?, ?, ?, ?, ?, '[]')");
    SQLite::Statement issue(db, "INSERT INTO lot_issues (at, lot_id, lot_number, expiry_date, med_id, med_name, qty, "
                                "kind, record_id, door, staff) VALUES (?, 1, 'L0', '', ?, 'M', ?, 'sale', ?, 'desk', 's')");
    for (int i = 0; i < n.sales; ++i) {
        // Tax is a twentieth and the discount, given to about one sale in five, a tenth, both
        // rounded down: 1999 cents gives tax 99, discount 199 and total 1899.
        const int sub = 100 + static_cast<int>(r.next(20000)), tax = sub / 20, discount = r.next(5) == 0 ? sub / 10 : 0;
        // Drawn once, so the sale and its lot issue carry the same time.
        const std::string at = ten_year_moment(i, n.sales, r);
        // next(3) leaves out Insurance, the fourth method.
        insert(sale, "pos-" + std::to_string(i), "POS-" + std::to_string(i), sub / 100.0, tax / 100.0,
               discount / 100.0, (sub + tax - discount) / 100.0, (sub + tax - discount) / 100.0,
               std::string(methods[r.next(3)]), at);
        insert(issue, at, "med-" + std::to_string(r.next(kMedications)), static_cast<int>(1 + r.next(20)),
               "pos-" + std::to_string(i));
    }
    const char* const users[] = {"admin", "nina", "ravi", "mira", "omar", "tara"};
    SQLite::Statement audit(db, "INSERT INTO audit_log (at, user_id, username, user_name, role, door, address, action, "
                                "entity, entity_id, patient_id, summary, hash) VALUES (?, ?, ?, ?, 'NURSE', ?, '', "
                                "'open_chart', 'patient', 'x', ?, '', 'h')");
    for (int i = 0; i < n.audit; ++i) {
        const int u = static_cast<int>(r.next(6));
        insert(audit, ten_year_moment(i, n.audit, r), "usr-" + std::to_string(u), std::string(users[u]),
               std::string(users[u]), std::string(r.next(4) == 0 ? "LAN" : "desk"),
               "pat-" + std::to_string(r.next(static_cast<std::uint32_t>(n.patients))));
    }
    t.commit();
    db.exec(CREATE_INDEXES_SQL);
    // Both scripts run a second time, over tables that now exist and hold rows, so they have to
    // stay repeatable.
    db.exec(CREATE_ADMISSIONS_SQL);
    db.exec(CREATE_MEDICATION_LOTS_SQL);
    db.exec("ANALYZE");
}

// Takes the side files too, as a -wal or -journal left by an earlier run could be applied to a new
// database of the same name. A missing file is no error. Connections must be closed first.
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
            // Reads each value by the type SQLite stored, so no conversion is timed; the default
            // case covers text and blobs.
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
