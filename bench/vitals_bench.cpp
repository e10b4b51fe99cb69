// Vital signs and NEWS2, each against a reference that does the same work:
//   recording one complete set through the command (its row, the patient's
//   kept values, the outbox rows of both, the audit row and its outbox row,
//   one commit) vs the bare SQL of those inserts on the same file, durable
//   alike; the first bare loop leaves out the patient's outbox row, the
//   second writes every row the command writes. Wall time is mostly the
//   disk's flush, so the CPU time is given beside it;
//   GET /api/beds with 500 occupied beds whose patients have ten scored
//   recordings each vs the same beds listed without their scores (the bed
//   board's answer before scores), built as a tree as that answer was, and
//   written as text as the answer with scores now is;
//   drawing the chart of 5,000 recordings at a desk window's size, against
//   the 16.7 ms of one frame at 60 Hz.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "bench_support.h"
#include "core/json_text.h"
#include "db/database.h"
#include "services/commands/actor.h"
#include "services/commands/command_context.h"
#include "services/commands/registry.h"
#include "services/lan_api.h"
#include "ui/dialogs/vitals_chart_dialog.h"

using namespace medivane;

namespace {

// Times three things against references: recording a set of vital signs, answering the bed board
// request, and painting the vitals chart. The recording benchmarks share one store and one file,
// so its tables grow from one to the next, while the bed board benchmarks share another that is
// filled once with occupied beds and scored recordings. The chart benchmark builds its own file,
// reads the rows back and then times painting alone. main runs whatever was registered, then
// prints wall and CPU ratios by benchmark name and the chart's time as a share of a frame.
constexpr int kBeds = 500;
constexpr int kPerPatient = 10;
constexpr int kChartRecordings = 5000;

// The two stores call this once, from the constructor of a static object, so their files last
// through all the benchmarks that use them; the chart benchmark starts a new file at each call.
std::string fresh(const char* name) {
    const std::string path = bench::bench_dir() + "/" + name;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    return path;
}

// Varies the readings with i but repeats exactly for the same i, so the command and the bare SQL
// record like values. For i = 31 it gives 111/70, pulse 91, spo2 99, rr 19 and no oxygen. Systolic
// stays within 110 to 139, pulse 60 to 109, spo2 92 to 99 and rr 12 to 23; every third set is on
// oxygen.
VitalSigns complete_set(int i) {
    return {.vitals = {.bp = std::to_string(110 + i % 30) + "/70", .pulse = 60 + i % 50, .spo2 = 92 + i % 8,
                       .temp = "37.2\u00b0C", .rr = 12 + i % 12},
            .oxygen = i % 3 == 0,
            .consciousness = "A"};
}

// ---- recording ----

struct RecordingStore {
    // Adds the hundred patients the loops go round with i % 100. The ids come from what
    // add_patient returns, so ids[i] is the patient added at step i.
    RecordingStore() : db(fresh("vitals_record.db"), std::string("Bench-Admin-1")) {
        for (int i = 0; i < 100; ++i) {
            PatientRecord p;
            p.name = "Patient " + std::to_string(i);
            ids.push_back(db.add_patient(p).text);
        }
    }
    Database db;
    std::vector<std::string> ids;
};

RecordingStore& recording_store() {
    // Built at the first call and kept until the program ends, so the patients are added once and
    // outside any timed loop.
    static RecordingStore s;
    return s;
}

void BM_RecordVitalSigns(benchmark::State& state) {
    RecordingStore& s = recording_store();
    // Made once, before the loop, so looking up the account is not part of the recording time. The
    // dereference needs an active account called admin in the new store.
    CommandContext ctx(s.db, Actor::desk(*s.db.get_active_account("admin")));
    int i = 0;
    for (auto _ : state) {
        auto r = record_vital_signs(ctx, s.ids[static_cast<std::size_t>(i % 100)], complete_set(i));
        if (!r) state.SkipWithError(r.message().c_str());
        ++i;
    }
}

// Writes by hand the rows one recording leaves, through a second connection to the command's own
// file, so both sides work on the same tables and indexes. synchronous belongs to a connection, so
// it is set here for the commits to wait for the disk. every_row adds the patient's outbox row and
// changes nothing else.
void record_bare(benchmark::State& state, bool every_row) {
    RecordingStore& s = recording_store();
    SQLite::Database raw(s.db.path(), SQLite::OPEN_READWRITE);
    raw.exec("PRAGMA synchronous=FULL");
    raw.exec("PRAGMA busy_timeout=5000");
    // Diastolic, temperature, score and band are fixed in the SQL, so this side works out no
    // score. The statements are prepared once, which keeps SQL parsing out of the timed loop.
    SQLite::Statement vital(raw,
                            "INSERT INTO vital_signs (id, patient_id, recorded_at, entered_at, entered_by, "
                            "entered_by_name, systolic, diastolic, pulse, spo2, temperature, temp_unit, rr, oxygen, "
                            "o2_flow, consciousness, spo2_scale, news2_score, news2_band) "
                            "VALUES (?, ?, ?, ?, 'u', 'admin', ?, 70, ?, ?, 37.2, 'C', ?, ?, NULL, 'A', 1, 3, 'low')");
    SQLite::Statement patient(raw, "UPDATE patients SET bp = ?, pulse = ?, spo2 = ?, temp = '37.2\u00b0C', rr = ? WHERE id = ?");
    SQLite::Statement outbox(raw,
                             "INSERT INTO sync_outbox (entity, entity_id, action, payload_json, created_at, status) "
                             "VALUES (?, ?, 'create', ?, ?, 'Pending')");
    SQLite::Statement audit(raw,
                            "INSERT INTO audit_log (at, user_id, username, user_name, role, door, address, action, "
                            "entity, entity_id, patient_id, summary, hash) VALUES (?, 'u', 'admin', 'Admin', 'ADMIN', "
                            "'desk', '', 'record_vital_signs', 'vital_signs', ?, ?, ?, ?)");
    static int i = 0;  // ids stay unique across the runs and loops Google Benchmark makes
    for (auto _ : state) {
        const std::string id = "vs-bare-" + std::to_string(i);
        const std::string& pid = s.ids[static_cast<std::size_t>(i % 100)];
        const std::string at = "2026-12-18 10:00:00";
        const VitalSigns v = complete_set(i);
        // One transaction round all the inserts gives one commit per recording. If a statement
        // throws before commit(), the destructor rolls the whole set back.
        SQLite::Transaction t(raw);
        vital.bind(1, id);
        vital.bind(2, pid);
        vital.bind(3, at);
        vital.bind(4, at);
        // The table wants systolic as a number while complete_set has it inside the bp text, so
        // its formula is repeated here. The two must change together, or the row and the patient's
        // bp would disagree.
        vital.bind(5, 110 + i % 30);
        vital.bind(6, static_cast<int>(*v.vitals.pulse));
        vital.bind(7, static_cast<int>(*v.vitals.spo2));
        vital.bind(8, static_cast<int>(*v.vitals.rr));
        vital.bind(9, *v.oxygen ? 1 : 0);
        vital.exec();
        vital.reset();
        patient.bind(1, *v.vitals.bp);
        patient.bind(2, static_cast<int>(*v.vitals.pulse));
        patient.bind(3, static_cast<int>(*v.vitals.spo2));
        patient.bind(4, static_cast<int>(*v.vitals.rr));
        patient.bind(5, pid);
        patient.exec();
        patient.reset();
        const std::string payload = "{\"patient_id\": \"" + pid + "\", \"bp\": \"" + *v.vitals.bp + "\", \"pulse\": " +
                                    std::to_string(*v.vitals.pulse) + ", \"news2_score\": 3}";
        // Two outbox rows are written when every_row is false and three when it is true, all with
        // the same id and payload.
        for (const char* entity : {"vital_signs", "audit", "patient"}) {
            if (!every_row && std::string_view(entity) == "patient") continue;
            outbox.bind(1, entity);
            outbox.bind(2, id);
            outbox.bind(3, payload);
            outbox.bind(4, at);
            outbox.exec();
            outbox.reset();
        }
        audit.bind(1, at);
        audit.bind(2, id);
        audit.bind(3, pid);
        audit.bind(4, "NEWS2: 3 (low)");
        // Sixty-four filler characters; nothing is hashed in this loop.
        audit.bind(5, std::string(64, 'a'));
        audit.exec();
        audit.reset();
        t.commit();
        ++i;
    }
}

void BM_RecordVitalSignsBareSql(benchmark::State& state) { record_bare(state, false); }
void BM_RecordVitalSignsBareSqlEveryRow(benchmark::State& state) { record_bare(state, true); }

// ---- the bed board ----

struct BedsStore {
    // Database is opened first because the raw inserts need its tables. One transaction then takes
    // 500 beds, 500 patients and 5,000 recordings, which spares a commit for each row.
    BedsStore() : db(fresh("vitals_beds.db"), std::string("Bench-Admin-1")) {
        SQLite::Database raw(db.path(), SQLite::OPEN_READWRITE);
        SQLite::Transaction t(raw);
        SQLite::Statement bed(raw, "INSERT INTO beds (id, ward, number, type, status, patient_id, patient_name, "
                                   "daily_rate, admitted_date) VALUES (?, 'ICU', ?, 'Standard', 'Occupied', ?, ?, 150, "
                                   "'2026-12-01')");
        SQLite::Statement pat(raw, "INSERT INTO patients (id, mrn, name, status, bed_id, registered_at) "
                                   "VALUES (?, ?, ?, 'Admitted', ?, '2026-12-01')");
        SQLite::Statement vs(raw, "INSERT INTO vital_signs (id, patient_id, recorded_at, entered_at, entered_by, "
                                  "entered_by_name, pulse, rr, spo2, news2_score, news2_band) "
                                  "VALUES (?, ?, ?, ?, 'u', 'nurse', 80, 18, 96, ?, ?)");
        for (int b = 0; b < kBeds; ++b) {
            // The bed names its patient and the patient names its bed, both from the same b, so
            // the two tables agree.
            const std::string bid = "bed-" + std::to_string(b), pid = "pat-" + std::to_string(b);
            bed.bind(1, bid);
            bed.bind(2, "ICU-" + std::to_string(b));
            bed.bind(3, pid);
            bed.bind(4, "Patient " + std::to_string(b));
            bed.exec();
            bed.reset();
            pat.bind(1, pid);
            pat.bind(2, "MRN-" + std::to_string(b));
            pat.bind(3, "Patient " + std::to_string(b));
            pat.bind(4, bid);
            pat.exec();
            pat.reset();
            for (int k = 0; k < kPerPatient; ++k) {
                char at[24];
                // k sets the day, from 08 to 17, and the bed sets the hour, so a patient's newest
                // recording is the one with k = 9. Bed 30 with k = 2 gives 2026-12-10 06:00:00,
                // whose 19 characters and ending null fit the buffer.
                std::snprintf(at, sizeof at, "2026-12-%02d %02d:00:00", 8 + k, b % 24);
                vs.bind(1, pid + "-" + std::to_string(k));
                vs.bind(2, pid);
                vs.bind(3, at);
                vs.bind(4, at);
                vs.bind(5, (b + k) % 9);
                // Scores run from 0 to 8, with 7 and up high, 5 and 6 medium and the rest low. Bed
                // 4 with k = 3 scores 7 and is high, while its newest, with k = 9, scores 13 % 9 =
                // 4 and is low.
                vs.bind(6, (b + k) % 9 >= 7 ? "high" : (b + k) % 9 >= 5 ? "medium" : "low");
                vs.exec();
                vs.reset();
            }
        }
        t.commit();
    }
    Database db;
};

BedsStore& beds_store() {
    static BedsStore s;
    return s;
}

// A request to the bed store's LAN handler, signed in as the administrator.
struct BedBoardApi {
    // Members are initialized in the order they are declared, and api is built from s and
    // revision, so it has to stay last.
    BedsStore& s = beds_store();
    RevisionCounter revision;
    HospitalAPIHandler api{s.db, revision, "127.0.0.1", 8080};
    // Calls the handler directly, so no socket or network time is measured. The sign-in text is
    // fixed and must match the account BedsStore creates; a change to either needs the other
    // changed too.
    ApiResponse get(const char* path) {
        // admin:Bench-Admin-1
        return api.handle({"GET", path, "Basic YWRtaW46QmVuY2gtQWRtaW4tMQ==", std::nullopt, ""});
    }
};

void BM_BedBoardWithScores(benchmark::State& state) {
    BedBoardApi a;
    for (auto _ : state) {
        // The request goes through the handler whole, so the time covers the sign-in as well as
        // the reading and writing of the answer.
        ApiResponse r = a.get("/api/beds");
        if (r.status != 200) state.SkipWithError(r.body.c_str());
        benchmark::DoNotOptimize(r.body);
    }
}

// The route with scores as it was built before: the sign-in, both reads, a tree, its text.
void BM_BedBoardWithScoresTree(benchmark::State& state) {
    BedBoardApi a;
    BedsStore& s = a.s;
    for (auto _ : state) {
        // Fetched for the cost of its sign-in and routing; its body is overwritten below.
        ApiResponse r = a.get("/api/sync/revision");
        auto [beds, scores] = [&] {
            // The guard lives until the lambda returns, so it spans both reads and is gone before
            // the tree is built.
            Database::ReadTogether together(s.db);
            return std::pair{s.db.get_beds(), s.db.get_bed_news2()};
        }();
        // Keyed by bed id, so each bed finds its score by a hash lookup and not by a search
        // through all the scores.
        std::unordered_map<std::string, Json> by_bed;
        for (const Row& sc : scores)
            by_bed[sc.text("bed_id")] = Json{{"score", to_json(sc.get("news2_score"))},
                                             {"band", to_json(sc.get("news2_band"))},
                                             {"recorded_at", to_json(sc.get("recorded_at"))}};
        Json list = Json::array();
        for (const Row& b : beds) {
            Json bed = to_json(b);
            if (b.text("status") == "Occupied") {
                auto it = by_bed.find(b.text("id"));
                // An occupied bed without a score gets null, while a bed that is not occupied has
                // no news2 key at all. The score can be moved out because the map is rebuilt in
                // each iteration and a bed looks up only its own id.
                bed["news2"] = it == by_bed.end() ? Json(nullptr) : std::move(it->second);
            }
            list.push_back(std::move(bed));
        }
        Json body = Json::object();
        // The count has to be taken before the next line moves the list away.
        body["count"] = list.size();
        body["beds"] = std::move(list);
        body["revision"] = a.revision.get();
        r.body = json_text(body);
        benchmark::DoNotOptimize(r.body);
    }
}

// The same route's work without the scores: the beds, as JSON, under the same sign-in.
void BM_BedBoardWithoutScores(benchmark::State& state) {
    BedBoardApi a;
    BedsStore& s = a.s;
    for (auto _ : state) {
        // The sign-in and routing of a request that reads nothing else...
        ApiResponse r = a.get("/api/sync/revision");
        // ...and the beds as the route listed them before scores.
        Json body = Json::object();
        // A single read, with no scores to match to it, so neither the guard nor the map of the
        // version with scores is needed.
        const Rows beds = s.db.get_beds();
        body["count"] = beds.size();
        body["beds"] = to_json(beds);
        body["revision"] = a.revision.get();
        r.body = json_text(body);
        benchmark::DoNotOptimize(r.body);
    }
}

// The same, written as text as the answer with scores now is: what the
// scores themselves cost, with the writing alike on both sides.
void BM_BedBoardWithoutScoresText(benchmark::State& state) {
    BedBoardApi a;
    BedsStore& s = a.s;
    for (auto _ : state) {
        ApiResponse r = a.get("/api/sync/revision");
        const Rows beds = s.db.get_beds();
        // The keys are fixed text and the other parts are numbers or finished JSON, so joining
        // them needs no escaping.
        r.body = "{\"count\": " + std::to_string(beds.size()) + ", \"beds\": " + json_text(beds) +
                 ", \"revision\": " + std::to_string(a.revision.get()) + "}";
        benchmark::DoNotOptimize(r.body);
    }
}

// ---- the chart ----

void BM_ChartRedraw5000(benchmark::State& state) {
    // Declared outside the block so that the rows outlive the database, which is closed before any
    // drawing is timed.
    Rows rows;
    {
        const std::string path = fresh("vitals_chart.db");
        Database db(path, std::string("Bench-Admin-1"));
        PatientRecord p;
        p.name = "Chart patient";
        const std::string pid = db.add_patient(p).text;
        SQLite::Database raw(path, SQLite::OPEN_READWRITE);
        SQLite::Transaction t(raw);
        SQLite::Statement vs(raw, "INSERT INTO vital_signs (id, patient_id, recorded_at, entered_at, entered_by, "
                                  "entered_by_name, systolic, diastolic, pulse, spo2, temperature, temp_unit, rr, "
                                  "news2_score, news2_band) VALUES (?, ?, ?, ?, 'u', 'n', ?, ?, ?, ?, ?, 'C', ?, ?, 'low')");
        for (int k = 0; k < kChartRecordings; ++k) {
            // Recordings are one hour apart. The LL keeps the product in 64 bits: the last one is
            // 4,999 * 3,600,000 = 17,996,400,000 ms after the first, far beyond a 32-bit int.
            const qint64 ms = 1790000000000LL + k * 3600LL * 1000;
            const std::string at =
                QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd HH:mm:ss").toStdString();
            vs.bind(1, "v" + std::to_string(k));
            vs.bind(2, pid);
            vs.bind(3, at);
            vs.bind(4, at);
            vs.bind(5, 100 + k % 40);
            vs.bind(6, 60 + k % 20);
            vs.bind(7, 60 + k % 50);
            vs.bind(8, 90 + k % 10);
            // Dividing by 10.0 keeps the tenths, so temperatures run from 36.5 to 38.4; k = 13
            // gives 37.8.
            vs.bind(9, 36.5 + (k % 20) / 10.0);
            vs.bind(10, 12 + k % 14);
            vs.bind(11, k % 8);
            vs.exec();
            vs.reset();
        }
        t.commit();
        // Has to follow the commit: db is another connection to the file and sees only what raw
        // has committed.
        rows = db.get_vital_signs_since(pid, "");
    }
    // The time span runs from the first recording to the last, 4,999 hours for 5,000 recordings.
    // The start repeats the one used for the rows and must change with it.
    const VitalsChartData data = vitals_chart_data(
        rows, 1790000000000.0, 1790000000000.0 + (kChartRecordings - 1) * 3600.0 * 1000);
    QImage image(1100, 640, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The image is allocated once and reused, so each pass wipes the drawing before it; the
        // wipe is part of the measured time.
        image.fill(Qt::white);
        QPainter p(&image);
        // The area leaves 8 pixels free on each side of the image: 8 + 1084 + 8 = 1100 and 8 + 624
        // + 8 = 640.
        paint_vitals_chart(p, QRectF(8, 8, 1084, 624), data, Qt::black);
        // Ends the painting before the pixels are handed on as the result.
        p.end();
        benchmark::DoNotOptimize(image.bits());
    }
}

BENCHMARK(BM_RecordVitalSigns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordVitalSignsBareSql)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordVitalSignsBareSqlEveryRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BedBoardWithScores)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BedBoardWithScoresTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BedBoardWithoutScores)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BedBoardWithoutScoresText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChartRedraw5000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, which is when Qt picks its platform. A value already
    // in the environment is replaced, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The second and third arguments are looked up among the finished runs, so they must be
    // spelled as the registered functions are.
    reporter.ratio("recording vitals vs the bare SQL of its inserts", "BM_RecordVitalSigns",
                   "BM_RecordVitalSignsBareSql", 1.3);
    reporter.cpu_ratio("recording vitals vs the bare SQL of its inserts", "BM_RecordVitalSigns",
                       "BM_RecordVitalSignsBareSql", 1.3);
    reporter.ratio("recording vitals vs the bare SQL of every row it writes", "BM_RecordVitalSigns",
                   "BM_RecordVitalSignsBareSqlEveryRow", 1.3);
    reporter.cpu_ratio("recording vitals vs the bare SQL of every row it writes", "BM_RecordVitalSigns",
                       "BM_RecordVitalSignsBareSqlEveryRow", 1.3);
    reporter.ratio("bed board, 500 occupied beds with scores vs without (built as a tree)", "BM_BedBoardWithScores",
                   "BM_BedBoardWithoutScores", 1.2);
    reporter.ratio("bed board, 500 occupied beds with scores vs without, both written as text",
                   "BM_BedBoardWithScores", "BM_BedBoardWithoutScoresText", 1.2);
    reporter.ratio("bed board with scores built as a tree (as before) vs without (built as a tree)",
                   "BM_BedBoardWithScoresTree", "BM_BedBoardWithoutScores", 1.2);
    // Nothing here waits for the disk: on a loaded machine the CPU time is the steadier figure.
    reporter.cpu_ratio("bed board, 500 occupied beds with scores vs without (built as a tree)",
                       "BM_BedBoardWithScores", "BM_BedBoardWithoutScores", 1.2);
    reporter.cpu_ratio("bed board, 500 occupied beds with scores vs without, both written as text",
                       "BM_BedBoardWithScores", "BM_BedBoardWithoutScoresText", 1.2);
    reporter.cpu_ratio("bed board with scores built as a tree (as before) vs without (built as a tree)",
                       "BM_BedBoardWithScoresTree", "BM_BedBoardWithoutScores", 1.2);
    const double chart_ns = reporter.ns("BM_ChartRedraw5000");
    // Prints only when there is a time to show. A redraw of 8,350,000 ns would read 8.35 ms and
    // 0.50x of a frame.
    if (chart_ns > 0)
        std::printf("figure: vitals chart of 5,000 recordings redrawn = %.2f ms (%.2fx of a 16.7 ms frame; target < 16 ms)\n",
                    chart_ns / 1e6, chart_ns / 1e6 / 16.7);
    benchmark::Shutdown();
    return 0;
}
