// The appointments and beds views at hospital scale, each against the bare
// SQL that returns the same data from the same file:
//   appointments refresh_data with 200 000 appointments, per filter, vs one page + its count;
//   opening the booking dialog at 100 000 patients vs on an empty store;
//   beds refresh_data with 500 beds, one changed since the last refresh, vs a bare SELECT of the beds,
//   and the widgets a refresh creates once the cards exist.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench_support.h"
#include "db/database.h"
#include "db/schema.h"
#include "ui/components/prompts.h"
#include "ui/views/appointments_view.h"
#include "ui/views/bed_management_view.h"

using namespace medivane;

namespace {

constexpr int kAppointments = 200000;
constexpr int kPatients = 100000;
constexpr int kBeds = 500;
constexpr int kDoctors = 20;
const char* const kStatuses[] = {"Booked", "Checked-in", "In Consultation", "Completed", "Cancelled"};
const char* const kWards[] = {"ICU", "Emergency", "General Ward", "Deluxe Private"};

// Each call only adds to a count, so no box can hold up the run waiting for a click, and
// BM_AppointmentsRefresh can still tell that one was asked for.
struct SilentPrompts : Prompts {
    void warning(QWidget*, const QString&, const QString&) override { ++shown; }
    void critical(QWidget*, const QString&, const QString&) override { ++shown; }
    void information(QWidget*, const QString&, const QString&) override { ++shown; }
    // Static because main hands the instance over to Prompts::install and keeps no pointer to it.
    static inline int shown = 0;
};

// Widgets made anywhere in the program while it is installed.
struct WidgetCounter : QObject {
    // ChildAdded can arrive while the child is still being constructed, so nothing beyond
    // isWidgetType() is asked of it. Returning false lets the event go on to its receiver.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(e)->child()->isWidgetType()) ++made;
        return false;
    }
    long made = 0;
};

// Carries the figure from BM_BedsRefreshOneChanged to main, which prints it after the run. Each
// call of the benchmark overwrites it, so the last call's value stays.
double& widgets_per_refresh() {
    static double n = 0;
    return n;
}

// The doctors' rows, the appointments and the filter text all take the name from here, so they
// match exactly.
std::string doctor_name(int d) { return "Dr. Doctor " + std::to_string(d); }

// Builds a store from nothing and returns its path. With `filled` false it holds the schema and
// its indexes but no rows.
std::string generate(const std::string& name, bool filled) {
    const std::string path = bench::bench_dir() + "/" + name;
    std::filesystem::remove(path);
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // No rollback journal and no syncing: a file left half written by a crash is simply deleted
    // and rebuilt by the next run. Both settings belong to this connection and do not follow the
    // file to later ones.
    db.exec("PRAGMA journal_mode=OFF");
    db.exec("PRAGMA synchronous=OFF");
    db.exec(CREATE_TABLES_SQL);
    if (filled) {
        // One transaction around some 300,000 inserts, which would otherwise each be a commit of
        // their own.
        SQLite::Transaction t(db);
        SQLite::Statement doc(db, "INSERT INTO doctors (id, name, specialty, department, room, fee, status) "
                                  "VALUES (?, ?, 'General', 'OPD', 'OPD-1', 100, 'Available')");
        for (int d = 0; d < kDoctors; ++d) {
            doc.bind(1, "doc-" + std::to_string(d));
            doc.bind(2, doctor_name(d));
            doc.exec();
            doc.reset();
        }
        SQLite::Statement pat(db, "INSERT INTO patients (id, mrn, name, status, registered_at) VALUES (?, ?, ?, ?, ?)");
        for (int i = 0; i < kPatients; ++i) {
            char mrn[24], at[24];
            std::snprintf(mrn, sizeof mrn, "MRN-2026-%06d", i);
            // Days stop at 28, so the date exists in every month. Patient 9000 gets month 1 + 1 =
            // 2, day 1 + 30 % 28 = 3 and minute 150 % 60 = 30: 2025-02-03 10:30:00.
            std::snprintf(at, sizeof at, "2025-%02d-%02d 10:%02d:%02d", 1 + i / 9000 % 12, 1 + i / 300 % 28, i / 60 % 60,
                          i % 60);
            pat.bind(1, "pat-" + std::to_string(1700000000000LL + i));
            pat.bind(2, mrn);
            pat.bind(3, "Patient " + std::to_string(i));
            // Every twentieth patient is admitted. BM_BedsRefreshOneChanged picks its patients at
            // i % 20 == 1, so they all start as outpatients.
            pat.bind(4, i % 20 == 0 ? "Admitted" : "Outpatient");
            pat.bind(5, at);
            pat.exec();
            pat.reset();
        }
        SQLite::Statement apt(db, "INSERT INTO appointments VALUES (?, ?, ?, ?, ?, ?, 'General', ?, ?, ?, "
                                  "'Consultation', ?, '')");
        for (int i = 0; i < kAppointments; ++i) {
            // 7919 shares no factor with 100,000, so the 200,000 appointments give each patient
            // exactly two, scattered over the file. The largest product, about 1.58 billion, still
            // fits a 32-bit int; more appointments or a larger multiplier could overflow it.
            const int p = i * 7919 % kPatients, d = i % kDoctors;
            char date[16], time[16], token[16];
            // 200 appointments in a row share a date, and the years run from 2024 to 2026.
            // Appointment 100,000 gets year 24 + 1, month 1 + 16 % 12 = 5 and day 1 + 500 % 28 =
            // 25: 2025-05-25.
            std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 24 + i / 80000, 1 + i / 6000 % 12, 1 + i / 200 % 28);
            // Twelve-hour times on the quarter hour, the form kOrder has to parse. Appointment 3
            // gets hour 1 + 21 % 12 = 10, minute 39 % 4 * 15 = 45 and PM: 10:45 PM.
            std::snprintf(time, sizeof time, "%02d:%02d %s", 1 + i * 7 % 12, i * 13 % 4 * 15, i % 3 ? "AM" : "PM");
            // Runs from A-01 to A-200 and starts again with each new date, as both change every
            // 200 appointments.
            std::snprintf(token, sizeof token, "A-%02d", 1 + i % 200);
            apt.bind(1, "apt-" + std::to_string(1700000000000LL + i));
            apt.bind(2, "pat-" + std::to_string(1700000000000LL + p));
            apt.bind(3, "Patient " + std::to_string(p));
            apt.bind(4, "MRN-2026-" + std::to_string(p));
            apt.bind(5, "doc-" + std::to_string(d));
            apt.bind(6, doctor_name(d));
            apt.bind(7, date);
            apt.bind(8, time);
            apt.bind(9, token);
            apt.bind(10, kStatuses[i * 31 % 5]);
            apt.exec();
            apt.reset();
        }
        SQLite::Statement bed(db, "INSERT INTO beds (id, ward, number, type, status, patient_id, patient_name, "
                                  "ventilator, oxygen, daily_rate, admitted_date) VALUES (?, ?, ?, 'General', ?, ?, ?, "
                                  "?, ?, 150.0, ?)");
        for (int i = 0; i < kBeds; ++i) {
            // Beds 0, 3, 6 and so on are taken, 167 of the 500. BM_BedsRefreshOneChanged relies on
            // this when it picks beds 1, 4, 7 and so on as free.
            const bool occupied = i % 3 == 0;
            // The first three letters of the ward and the bed's index: ICU-0, Eme-1, Gen-2, Del-3,
            // ICU-4.
            const std::string number = std::string(kWards[i % 4]).substr(0, 3) + "-" + std::to_string(i);
            bed.bind(1, "bed-" + std::to_string(i));
            bed.bind(2, kWards[i % 4]);
            bed.bind(3, number);
            bed.bind(4, occupied ? "Occupied" : "Available");
            if (occupied) {
                bed.bind(5, "pat-" + std::to_string(1700000000000LL + i));
                bed.bind(6, "Patient " + std::to_string(i));
                bed.bind(9, "2026-09-01");
            } else {
                // bind with an index alone binds NULL. It is needed because reset() keeps the old
                // bindings: without it a free bed would inherit the patient and date of the
                // occupied bed before it.
                bed.bind(5);
                bed.bind(6);
                bed.bind(9);
            }
            bed.bind(7, i % 5 == 0);
            bed.bind(8, i % 2 == 0);
            bed.exec();
            bed.reset();
        }
        t.commit();
    }
    // Indexes are built once over the finished tables, which is cheaper than updating them at
    // every insert. ANALYZE comes last so that the planner's statistics describe the full tables
    // and their indexes.
    db.exec(CREATE_INDEXES_SQL);
    db.exec("ANALYZE");
    return path;
}

// Generated on the first call only. The views' store and the bare connections all open this one
// file, so both sides of a ratio read the same rows.
const std::string& large_path() {
    static const std::string path = generate("clinical_views_bench.db", true);
    return path;
}
Database& large() {
    static Database db(large_path());
    return db;
}
Database& empty() {
    static Database db(generate("clinical_views_empty.db", false));
    return db;
}

// The store's page order, for the bare reference.
const std::string kOrder =
    " ORDER BY date ASC, (CASE upper(substr(rtrim(time), -2)) WHEN 'PM' THEN CAST(time AS INTEGER) % 12 + 12 "
    "WHEN 'AM' THEN CAST(time AS INTEGER) % 12 ELSE CAST(time AS INTEGER) END * 60 + "
    "CASE WHEN instr(time, ':') > 0 THEN CAST(substr(time, instr(time, ':') + 1, 2) AS INTEGER) ELSE 0 END) "
    "ASC, id ASC LIMIT 10 OFFSET 0";

// Filters by argument: 0 none, 1 doctor, 2 status, 3 both.
const char* const kFilterNames[] = {"all", "doctor", "status", "doctor+status"};
// One doctor of twenty, so this filter alone matches 10,000 of the 200,000 appointments.
const std::string kDoctor = doctor_name(7);
const std::string kStatus = "Booked";

// The filters are set before the timed loop, so only refresh_data() is measured. The argument is
// read as bits: 1 sets the doctor, 2 the status, 3 both.
void BM_AppointmentsRefresh(benchmark::State& state) {
    const int f = static_cast<int>(state.range(0));
    AppointmentsView view(large());
    if (f & 1) view.findChild<QComboBox*>("doctorFilter")->setCurrentText(QString::fromStdString(kDoctor));
    if (f & 2) view.findChild<QComboBox*>("statusFilter")->setCurrentText(QString::fromStdString(kStatus));
    for (auto _ : state) view.refresh_data();
    state.SetLabel(kFilterNames[f]);
    // The count covers the whole program and is not reset, so a box asked for by earlier code also
    // marks this run as an error.
    if (SilentPrompts::shown) state.SkipWithError("a box was shown");
}

void BM_BareAppointmentPage(benchmark::State& state) {
    const int f = static_cast<int>(state.range(0));
    const std::string where = f == 3   ? " WHERE doctor_name = ? AND status = ?"
                              : f == 1 ? " WHERE doctor_name = ?"
                              : f == 2 ? " WHERE status = ?"
                                       : "";
    SQLite::Database db(large_path(), SQLite::OPEN_READONLY);
    SQLite::Statement count(db, "SELECT COUNT(*) FROM appointments" + where);
    SQLite::Statement page(db, "SELECT * FROM appointments" + where + kOrder);
    // Bound once, because bindings outlast reset(). The running index keeps the parameters in the
    // order of the WHERE clause: with filter 3 the status is parameter 2, with filter 2 it is
    // parameter 1.
    for (SQLite::Statement* s : {&count, &page}) {
        int i = 0;
        if (f & 1) s->bind(++i, kDoctor);
        if (f & 2) s->bind(++i, kStatus);
    }
    for (auto _ : state) {
        count.executeStep();
        benchmark::DoNotOptimize(count.getColumn(0).getInt64());
        count.reset();
        // Every column is fetched as text, so the reference pays for getting the data out and not
        // just for finding the rows.
        while (page.executeStep())
            for (int c = 0; c < page.getColumnCount(); ++c) benchmark::DoNotOptimize(page.getColumn(c).getText());
        page.reset();
    }
    state.SetLabel(kFilterNames[f]);
}

// Times construction and destruction of the dialog; it is never shown.
void open_booking(benchmark::State& state, Database& db) {
    for (auto _ : state) {
        BookAppointmentDialog dialog(db);
        benchmark::DoNotOptimize(&dialog);
    }
}
void BM_OpenBookingLarge(benchmark::State& state) { open_booking(state, large()); }
void BM_OpenBookingEmpty(benchmark::State& state) { open_booking(state, empty()); }

// One bed changes (admitted or discharged, as a LAN client would) between refreshes.
void BM_BedsRefreshOneChanged(benchmark::State& state) {
    Database& db = large();
    BedManagementView view(db);
    WidgetCounter counter;
    // Installed on the application, so it sees the events of every object on this thread. This
    // comes after the view is built, which keeps the widgets made by its constructor out of the
    // count.
    qApp->installEventFilter(&counter);
    long refreshes = 0;
    int i = 0;
    for (auto _ : state) {
        // The write to the store is left out of the time; only the refresh that has to notice it
        // is measured.
        state.PauseTiming();
        // Gives beds 1, 4, 7 up to 298 and then starts over. The index moves on here, so the lines
        // below already see the next value of i.
        const std::string bed = "bed-" + std::to_string(1 + 3 * (i++ % 100));  // beds that start free
        if (i % 200 < 100)
            db.admit_patient(bed, "pat-" + std::to_string(1700000000001LL + 20 * (i % 100)));
        else
            db.discharge_bed(bed);
        state.ResumeTiming();
        view.refresh_data();
        ++refreshes;
    }
    qApp->removeEventFilter(&counter);
    // The guard avoids dividing by zero if the loop never ran.
    state.counters["widgets_made_per_refresh"] = refreshes ? static_cast<double>(counter.made) / refreshes : 0.0;
    widgets_per_refresh() = refreshes ? static_cast<double>(counter.made) / refreshes : 0.0;
}

void BM_BareSelectBeds(benchmark::State& state) {
    SQLite::Database db(large_path(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT * FROM beds ORDER BY ward ASC, number ASC");
    for (auto _ : state) {
        while (q.executeStep())
            for (int c = 0; c < q.getColumnCount(); ++c) benchmark::DoNotOptimize(q.getColumn(c).getText());
        q.reset();
    }
}

}  // namespace

// DenseRange adds the argument to the name, /0 to /3, and main looks the results up by those
// names.
BENCHMARK(BM_AppointmentsRefresh)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareAppointmentPage)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenBookingLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenBookingEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BedsRefreshOneChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSelectBeds)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // Qt reads the platform when QApplication is constructed, so this must come first. Offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Prompts::install(std::make_unique<SilentPrompts>());
    benchmark::Initialize(&argc, argv);
    // Both stores are generated up front, so no benchmark has to do it in its first call.
    large();
    empty();
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int f = 0; f < 4; ++f)
        reporter.ratio(std::string("appointments refresh_data, 200,000 appointments, filter ") + kFilterNames[f] +
                           ", vs bare page + count",
                       "BM_AppointmentsRefresh/" + std::to_string(f), "BM_BareAppointmentPage/" + std::to_string(f),
                       1.5);
    reporter.ratio("opening the booking dialog, 100,000 patients, vs an empty store", "BM_OpenBookingLarge",
                   "BM_OpenBookingEmpty", 2.0);
    const double beds = reporter.ns("BM_BedsRefreshOneChanged"), bare = reporter.ns("BM_BareSelectBeds");
    // Both times must be above zero, which also keeps the division below defined. Dividing by 1000
    // turns nanoseconds into microseconds.
    if (beds > 0 && bare > 0)
        std::printf("figure: beds refresh_data, 500 beds, one changed, vs bare SELECT of the beds = %.2fx "
                    "(%.1f us vs %.1f us; reported)\n",
                    beds / bare, beds / 1000, bare / 1000);
    std::printf("figure: widgets created per beds refresh after the first = %.2f (target 0)\n", widgets_per_refresh());
    benchmark::Shutdown();
    return 0;
}
