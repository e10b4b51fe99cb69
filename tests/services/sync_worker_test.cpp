#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "services/sync_service.h"
#include "support/records.h"
#include "support/temp_store.h"

using namespace medivane;
using namespace std::chrono_literals;
using medivane::testing::TempStore;

namespace {

// Everything the worker emits, recorded on the worker's own thread.
class Recorder {
public:
    struct Signal {
        std::string name;  // "status", "finished", "pass" or "log"
        QString a, b, c;
        int count = 0;
        qint64 id = 0;
    };

    void attach(SyncWorker& w) {
        QObject::connect(&w, &SyncWorker::sync_status_signal, &w,
                         [this](const QString& s, const QString& m) { add({"status", s, m}); }, Qt::DirectConnection);
        QObject::connect(&w, &SyncWorker::sync_finished_signal, &w,
                         [this](int n) { add({"finished", {}, {}, {}, n}); }, Qt::DirectConnection);
        QObject::connect(&w, &SyncWorker::pass_signal, &w,
                         [this](int n, qint64 id) { add({"pass", {}, {}, {}, n, id}); }, Qt::DirectConnection);
        QObject::connect(&w, &SyncWorker::log_signal, &w,
                         [this](const QString& e, const QString& s, const QString& d) { add({"log", e, s, d}); },
                         Qt::DirectConnection);
    }
    // Waits (at most a generous bound, so a broken worker fails instead of hanging) until pred holds.
    bool wait_until(const std::function<bool(const std::vector<Signal>&)>& pred, std::chrono::seconds bound = 10s) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, bound, [&] { return pred(signals_); });
    }
    std::vector<Signal> all() {
        std::lock_guard lock(m_);
        return signals_;
    }
    static int count_of(const std::vector<Signal>& s, const std::string& name, const QString& a = {}) {
        return static_cast<int>(std::count_if(s.begin(), s.end(), [&](const Signal& x) {
            return x.name == name && (a.isEmpty() || x.a == a);
        }));
    }
    static std::vector<int> counts(const std::vector<Signal>& s, const std::string& name) {
        std::vector<int> out;
        for (const auto& x : s)
            if (x.name == name) out.push_back(x.count);
        return out;
    }

private:
    void add(Signal s) {
        {
            std::lock_guard lock(m_);
            signals_.push_back(std::move(s));
        }
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Signal> signals_;
};

// The upstream as the test sees it, shared by every sender the worker makes.
struct FakeUpstream {
    std::mutex m;
    std::vector<Upstream> made;                      // the upstream of each sender made
    std::vector<std::vector<std::int64_t>> batches;  // the ids of each send
    std::vector<OutboxChange> received;
    int checks = 0;
    std::function<void()> during;                    // runs inside each send, after it is recorded
    std::optional<std::string> failure;              // send and check throw this while set
    std::optional<std::int64_t> acknowledge;         // answered instead of the batch's last id

    void fail(std::optional<std::string> why) {
        std::lock_guard lock(m);
        failure = std::move(why);
    }
    std::vector<std::vector<std::int64_t>> sent() {
        std::lock_guard lock(m);
        return batches;
    }
};

class FakeSender : public OutboxSender {
public:
    explicit FakeSender(FakeUpstream& up) : up_(up) {}
    std::int64_t send(const std::vector<OutboxChange>& batch) override {
        std::function<void()> during;
        std::int64_t answer = batch.empty() ? 0 : batch.back().id;
        {
            std::lock_guard lock(up_.m);
            if (up_.failure) throw std::runtime_error(*up_.failure);
            std::vector<std::int64_t> ids;
            for (const auto& c : batch) ids.push_back(c.id);
            up_.batches.push_back(ids);
            up_.received.insert(up_.received.end(), batch.begin(), batch.end());
            during = up_.during;
            if (up_.acknowledge) answer = *up_.acknowledge;
        }
        if (during) during();
        return answer;
    }
    void check() override {
        std::lock_guard lock(up_.m);
        ++up_.checks;
        if (up_.failure) throw std::runtime_error(*up_.failure);
    }

private:
    FakeUpstream& up_;
};

SenderFactory fake(FakeUpstream& up) {
    return [&up](const Upstream& u) {
        std::lock_guard lock(up.m);
        up.made.push_back(u);
        return std::make_unique<FakeSender>(up);
    };
}

// Passes on demand: the wait between them (and after a failure) is ten
// minutes, so only a trigger or a stop ends it.
SyncTiming quick() {
    return SyncTiming{.wait_step = 10ms, .wait_steps = 60000, .retry_first = 600s, .retry_max = 600s,
                      .stop_wait = 2000ms};
}

// Passes and retries every ~20 ms.
SyncTiming frequent() {
    return SyncTiming{.wait_step = 10ms, .wait_steps = 2, .retry_first = 20ms, .retry_max = 20ms};
}

const char* const kUpstreamUrl = "postgresql://medivane@regional-db:5432/region";

}  // namespace

class SyncWorkerTest : public TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        store().set_setting("upstream_url", kUpstreamUrl);
    }
    void add_beds(int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(store().add_bed(::medivane::testing::bed_record({{"ward", "ICU"}, {"number", "ICU-" + std::to_string(next_bed_++)}})).ok);
    }
    std::int64_t count_status(const char* status) {
        std::int64_t n = 0;
        for (const Row& r : store().get_outbox_items()) n += r.text("status") == status;
        return n;
    }
    std::vector<Row> cloud_logs() {
        std::vector<Row> out;
        for (const Row& r : store().get_sync_logs()) if (r.text("event") == "CLOUD_SYNC") out.push_back(r);
        return out;
    }
    // One pending row whose marking fails as on a broken disk; the
    // connection returned can break or mend the file further.
    SQLite::Database& failing_marks() {
        add_beds(1);
        other_ = std::make_unique<SQLite::Database>(path(), SQLite::OPEN_READWRITE);
        other_->exec("CREATE TRIGGER fail_marking BEFORE UPDATE ON sync_outbox "
                     "BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
        return *other_;
    }
    int next_bed_ = 1;
    FakeUpstream upstream_;
    std::unique_ptr<SQLite::Database> other_;
};

TEST_F(SyncWorkerTest, APassSendsTheRowsInIdOrderMarksThemAndLogsIt) {
    add_beds(3);
    SyncWorker w(store(), nullptr, quick(), fake(upstream_));
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "status", "Online") >= 1; }));
    w.stop();

    const auto s = rec.all();
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].a, "Syncing");
    EXPECT_EQ(s[0].b, "Synchronizing 3 outbox changes...");
    EXPECT_EQ(s[1].name, "pass");
    EXPECT_EQ(s[1].count, 3);
    EXPECT_EQ(s[2].name, "log");
    EXPECT_EQ(s[2].a, "CLOUD_SYNC");
    EXPECT_EQ(s[2].b, "SUCCESS");
    EXPECT_EQ(s[2].c, "Synchronized 3 changes to regional cloud database");
    EXPECT_EQ(s[3].name, "finished");
    EXPECT_EQ(s[3].count, 3);
    EXPECT_EQ(s[4].a, "Online");
    EXPECT_TRUE(s[4].b.startsWith("Connected | Last synced at ")) << s[4].b.toStdString();
    EXPECT_EQ(s[4].b.size(), QString("Connected | Last synced at 09:30:00").size());

    // What went upstream: every row once, oldest first, with its payload, under this workstation's id.
    const Rows local = store().get_outbox_items();  // newest first
    ASSERT_EQ(upstream_.received.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Row& row = local[2 - i];
        EXPECT_EQ(upstream_.received[i].id, row.integer("id"));
        EXPECT_EQ(upstream_.received[i].entity, "bed");
        EXPECT_EQ(upstream_.received[i].payload_json, row.text("payload_json"));
        EXPECT_EQ(upstream_.received[i].created_at, row.text("created_at"));
    }
    ASSERT_EQ(upstream_.made.size(), 1u);
    EXPECT_EQ(upstream_.made[0].url, kUpstreamUrl);
    EXPECT_EQ(upstream_.made[0].workstation_id, store().get_setting("workstation_id", "?"));
    EXPECT_EQ(s[1].id, local[0].integer("id"));
    EXPECT_EQ(store().get_setting("last_acked_outbox_id", ""), std::to_string(local[0].integer("id")));

    EXPECT_EQ(count_status("Synced"), 3);
    EXPECT_EQ(count_status("Pending"), 0);
    auto logs = cloud_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].text("status"), "SUCCESS");
    EXPECT_EQ(store().get_outbox_items().size(), 3u);  // marked, never removed
    EXPECT_FALSE(w.sync_requested());
}

TEST_F(SyncWorkerTest, WithoutAnUpstreamNothingIsSentMarkedOrLogged) {
    struct Case { const char* url; } cases[] = {{""}, {"   "}};
    for (const auto& c : cases) {
        store().set_setting("upstream_url", c.url);
        add_beds(2);
        SyncWorker w(store(), nullptr, quick(), fake(upstream_));
        Recorder rec;
        rec.attach(w);
        w.start();
        ASSERT_TRUE(rec.wait_until([](auto& s) { return s.size() >= 1; }));
        w.trigger_sync();  // a request changes nothing: there is nowhere to send to
        ASSERT_TRUE(rec.wait_until([](auto& s) { return s.size() >= 2; }));
        EXPECT_TRUE(w.stop());
        for (const auto& x : rec.all()) {
            EXPECT_EQ(x.name, "status");
            EXPECT_EQ(x.a, "Local");
            EXPECT_EQ(x.b, "No regional database configured | changes are kept on this computer");
        }
        EXPECT_EQ(count_status("Synced"), 0) << c.url;
        EXPECT_TRUE(cloud_logs().empty()) << c.url;
        EXPECT_TRUE(upstream_.made.empty()) << c.url;
        EXPECT_EQ(store().get_setting("last_acked_outbox_id"), std::nullopt);
    }
}

TEST_F(SyncWorkerTest, TheUpstreamIsReadAgainAtEveryPass) {
    add_beds(1);
    SyncWorker w(store(), nullptr, quick(), fake(upstream_));
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "finished") >= 1; }));

    // Another server: a sender for it, and the next row goes there.
    store().set_setting("upstream_url", "postgresql://medivane@other-db/region");
    add_beds(1);
    w.trigger_sync();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "finished") >= 2; }));
    // No upstream any more: the next row stays here.
    store().set_setting("upstream_url", "");
    add_beds(1);
    w.trigger_sync();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "status", "Local") >= 1; }));
    w.stop();
    ASSERT_EQ(upstream_.made.size(), 2u);
    EXPECT_EQ(upstream_.made[1].url, "postgresql://medivane@other-db/region");
    EXPECT_EQ(upstream_.sent().size(), 2u);
    EXPECT_EQ(count_status("Pending"), 1);
}

TEST_F(SyncWorkerTest, OnlyAcknowledgedRowsAreMarked) {
    add_beds(3);
    const Rows rows = store().get_outbox_items();  // newest first
    struct Case { std::int64_t answer; std::int64_t synced; } cases[] = {
        {0, 0},                                // nothing committed upstream
        {rows[1].integer("id"), 2},            // the first two
        {rows[0].integer("id") + 50, 3},       // more than was sent counts as the batch
    };
    for (const auto& c : cases) {
        upstream_.acknowledge = c.answer;
        SyncWorker w(store(), nullptr, quick(), fake(upstream_));
        Recorder rec;
        rec.attach(w);
        w.start();
        ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "pass") >= 1; }));
        w.stop();
        EXPECT_EQ(count_status("Synced"), c.synced) << c.answer;
        // The next case starts from nothing sent.
        exec("UPDATE sync_outbox SET status = 'Pending'");
    }
}

TEST_F(SyncWorkerTest, RowsWrittenWhileSendingGoWithTheNextPass) {
    add_beds(2);
    SyncWorker* worker = nullptr;
    bool wrote = false;
    // The first send writes two more rows, as a LAN client would meanwhile.
    upstream_.during = [&] {
        if (wrote) return;
        wrote = true;
        add_beds(2);
        worker->trigger_sync();  // arrives during the pass: consumed by it
    };
    SyncWorker w(store(), nullptr, quick(), fake(upstream_));
    worker = &w;
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "finished") >= 1; }));
    // Between the passes (the trigger was consumed): only the sent rows are
    // Synced, and the badge does not claim all is in sync.
    EXPECT_EQ(count_status("Synced"), 2);
    EXPECT_EQ(count_status("Pending"), 2);
    ASSERT_TRUE(rec.wait_until([](auto& s) { return s.back().name == "status"; }));
    EXPECT_EQ(rec.all().back().a, "Syncing");
    EXPECT_TRUE(rec.all().back().b.endsWith("newer changes wait for the next pass")) << rec.all().back().b.toStdString();

    w.trigger_sync();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "finished") >= 2; }));
    ASSERT_TRUE(rec.wait_until([](auto& s) { return s.back().a == "Online"; }));
    w.stop();
    EXPECT_EQ(Recorder::counts(rec.all(), "finished"), (std::vector<int>{2, 2}));
    EXPECT_EQ(count_status("Synced"), 4);
    const auto sent = upstream_.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 2u);
    EXPECT_EQ(sent[1].size(), 2u);
    EXPECT_LT(sent[0].back(), sent[1].front());  // each row once
}

TEST_F(SyncWorkerTest, ABacklogDrainsInBatchesWithoutWaitingAndIsLoggedOnce) {
    add_beds(25);
    SyncTiming timing = quick();
    timing.batch_limit = 10;
    SyncWorker w(store(), nullptr, timing, fake(upstream_));
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "finished") >= 1; }));
    w.stop();
    const auto s = rec.all();
    EXPECT_EQ(Recorder::counts(s, "pass"), (std::vector<int>{10, 10, 5}));
    EXPECT_EQ(Recorder::counts(s, "finished"), std::vector<int>{25});
    EXPECT_EQ(s.back().a, "Online");
    auto logs = cloud_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].text("details"), "Synchronized 25 changes to regional cloud database");
    EXPECT_EQ(count_status("Synced"), 25);
}

TEST_F(SyncWorkerTest, NothingPendingWritesNoLogUntilTriggered) {
    SyncWorker w(store(), nullptr, [] {
        SyncTiming t = frequent();
        t.retry_first = t.retry_max = 600s;
        return t;
    }(), fake(upstream_));
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return s.size() >= 3; }));
    for (const auto& x : rec.all()) {
        EXPECT_EQ(x.a, "Online");
        EXPECT_EQ(x.b, "Connected | Cloud in sync");
    }
    EXPECT_TRUE(cloud_logs().empty());
    // The upstream was asked once whether it answers, not at every pass.
    EXPECT_EQ(upstream_.checks, 1);

    // A trigger with nothing pending asks the upstream again and logs the count 0.
    w.trigger_sync();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "finished") >= 1; }));
    w.stop();
    EXPECT_EQ(upstream_.checks, 2);
    EXPECT_EQ(Recorder::counts(rec.all(), "finished"), std::vector<int>{0});
    auto logs = cloud_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].text("details"), "Synchronized 0 changes to regional cloud database");
}

TEST_F(SyncWorkerTest, ATriggerOrAStopCutsTheWaitShort) {
    // The wait between passes is ten minutes here; only a trigger or a stop can end it.
    SyncWorker w(store(), nullptr, quick(), fake(upstream_));
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return s.size() >= 1; }));
    add_beds(1);
    w.trigger_sync();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "finished") >= 1; }));
    EXPECT_TRUE(w.stop());
    EXPECT_FALSE(w.isRunning());
}

TEST_F(SyncWorkerTest, StopDuringAPassEndsAfterThePass) {
    add_beds(1);
    std::atomic<bool> sending{false};
    upstream_.during = [&] {
        sending = true;
        std::this_thread::sleep_for(300ms);
    };
    SyncWorker w(store(), nullptr, quick(), fake(upstream_));
    w.start();
    while (!sending) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(w.stop());
    // The pass in hand was finished, not cut off between marking and logging.
    EXPECT_EQ(count_status("Synced"), 1);
    EXPECT_EQ(cloud_logs().size(), 1u);
}

TEST_F(SyncWorkerTest, AStoreCallThatBlocksOutlastsStopButNotTheDestructor) {
    add_beds(1);
    // Another connection holds the write lock, as a long import would.
    SQLite::Database other(path(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN IMMEDIATE");
    std::atomic<bool> sent{false};
    upstream_.during = [&] { sent = true; };
    SyncTiming timing = quick();
    timing.stop_wait = 100ms;
    auto w = std::make_unique<SyncWorker>(store(), nullptr, timing, fake(upstream_));
    std::atomic<bool> ended{false};
    QObject::connect(w.get(), &QThread::finished, w.get(), [&] { ended = true; }, Qt::DirectConnection);
    w->start();
    while (!sent) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // now waiting to mark the rows
    EXPECT_FALSE(w->stop());
    EXPECT_TRUE(w->isRunning());

    std::thread release([&] {
        std::this_thread::sleep_for(200ms);
        other.exec("COMMIT");
    });
    w.reset();  // waits for the pass to end
    release.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(count_status("Synced"), 1);
    EXPECT_EQ(cloud_logs().size(), 1u);
}

TEST_F(SyncWorkerTest, AFailedPassGoesOfflineLogsFailedAndTheLoopGoesOn) {
    SQLite::Database& other = failing_marks();
    SyncWorker w(store(), nullptr, frequent(), fake(upstream_));
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "log") >= 1; }));
    auto s = rec.all();
    auto offline = std::find_if(s.begin(), s.end(), [](auto& x) { return x.a == "Offline"; });
    ASSERT_NE(offline, s.end());
    EXPECT_TRUE(offline->b.startsWith("Sync failed: ")) << offline->b.toStdString();
    EXPECT_TRUE(offline->b.contains("disk gone"));
    auto log = std::find_if(s.begin(), s.end(), [](auto& x) { return x.name == "log"; });
    EXPECT_EQ(log->b, "FAILED");
    EXPECT_EQ(log->c, offline->b.mid(QString("Sync failed: ").size()));
    EXPECT_EQ(Recorder::count_of(s, "finished"), 0);

    // With the store whole again the next passes succeed; the row that went
    // but was never marked goes again, and the upstream key absorbs it.
    other.exec("DROP TRIGGER fail_marking");
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "finished") >= 1; }));
    w.stop();
    EXPECT_EQ(count_status("Synced"), 1);
    EXPECT_GE(upstream_.sent().size(), 2u);
    auto logs = cloud_logs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs.front().text("status"), "SUCCESS");
    EXPECT_EQ(logs.back().text("status"), "FAILED");
    EXPECT_NE(logs.back().text("details").find("disk gone"), std::string::npos);
}

TEST_F(SyncWorkerTest, AnUnreachableUpstreamIsOneFailureEpisodeUntilItAnswers) {
    add_beds(2);
    upstream_.fail("connection to server failed: Connection refused");
    SyncWorker w(store(), nullptr, frequent(), fake(upstream_));
    Recorder rec;
    rec.attach(w);
    w.start();
    // Many attempts, each reported, one log row for all of them.
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "status", "Offline") >= 5; }));
    EXPECT_EQ(Recorder::count_of(rec.all(), "log"), 1);
    EXPECT_EQ(count_status("Pending"), 2);
    for (const auto& x : rec.all())
        if (x.a == "Offline") EXPECT_EQ(x.b, "Sync failed: connection to server failed: Connection refused");

    upstream_.fail(std::nullopt);
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "finished") >= 1; }));
    // A new failure after the recovery is a new episode with its own row.
    upstream_.fail("server closed the connection unexpectedly");
    add_beds(1);
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "log") >= 3; }));
    w.stop();
    auto logs = cloud_logs();  // newest first
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0].text("details"), "server closed the connection unexpectedly");
    EXPECT_EQ(logs[1].text("details"), "Synchronized 2 changes to regional cloud database");
    EXPECT_EQ(logs[2].text("details"), "connection to server failed: Connection refused");
}

TEST_F(SyncWorkerTest, AfterAFailureTheRetryDelayAppliesAndATriggerRetriesAtOnce) {
    add_beds(1);
    upstream_.fail("connection refused");
    // Passes every ~20 ms while all is well, but ten minutes after a failure.
    SyncTiming timing = frequent();
    timing.retry_first = timing.retry_max = 600s;
    SyncWorker w(store(), nullptr, timing, fake(upstream_));
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "status", "Offline") >= 1; }));
    std::this_thread::sleep_for(200ms);  // ten passes' worth of the normal interval
    EXPECT_EQ(Recorder::count_of(rec.all(), "status", "Offline"), 1);

    upstream_.fail(std::nullopt);
    w.trigger_sync();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "finished") >= 1; }));
    EXPECT_TRUE(w.stop());
    EXPECT_EQ(count_status("Synced"), 1);
}

TEST_F(SyncWorkerTest, WhenEvenTheFailureCannotBeLoggedItIsReportedOnStderr) {
    SQLite::Database& other = failing_marks();
    other.exec("CREATE TRIGGER fail_logging BEFORE INSERT ON sync_logs BEGIN SELECT RAISE(ABORT, 'log gone'); END");
    ::testing::internal::CaptureStderr();
    SyncWorker w(store(), nullptr, frequent(), fake(upstream_));
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "status", "Offline") >= 2; }));
    EXPECT_TRUE(w.stop());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("disk gone"), std::string::npos) << err;
    EXPECT_NE(err.find("log gone"), std::string::npos) << err;
    // No entry was written, so none is announced.
    EXPECT_EQ(Recorder::count_of(rec.all(), "log"), 0);
}

TEST_F(SyncWorkerTest, ATriggerIsAnsweredByAFailedPassNotRepeatedUntilItSucceeds) {
    failing_marks();
    SyncWorker w(store(), nullptr, quick(), fake(upstream_));  // ten minutes between tries
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "status", "Offline") >= 1; }));
    w.trigger_sync();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "status", "Offline") >= 2; }));
    std::this_thread::sleep_for(100ms);  // a pass repeated without waiting would show here
    EXPECT_TRUE(w.stop());
    EXPECT_EQ(Recorder::count_of(rec.all(), "status", "Offline"), 2);
    EXPECT_EQ(cloud_logs().size(), 1u);  // one episode
}
