#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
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
        std::string name;  // "status", "finished" or "log"
        QString a, b, c;
        int count = 0;
    };

    void attach(SyncWorker& w) {
        QObject::connect(&w, &SyncWorker::sync_status_signal, &w,
                         [this](const QString& s, const QString& m) { add({"status", s, m}); }, Qt::DirectConnection);
        QObject::connect(&w, &SyncWorker::sync_finished_signal, &w,
                         [this](int n) { add({"finished", {}, {}, {}, n}); }, Qt::DirectConnection);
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

// Runs a step of the test while the sender holds the counted rows.
class CallbackSender : public OutboxSender {
public:
    explicit CallbackSender(std::function<void()> during) : during_(std::move(during)) {}
    std::int64_t send(const PendingSummary& counted) override {
        if (during_) during_();
        return counted.max_id;
    }

private:
    std::function<void()> during_;
};

// Short passes; the wait between them is long enough that only a trigger or a stop ends it.
SyncTiming quick(std::chrono::milliseconds pause = 20ms) {
    return SyncTiming{.pause = pause, .wait_step = 10ms, .wait_steps = 60000, .stop_wait = 2000ms};
}

}  // namespace

class SyncWorkerTest : public TempStore {
protected:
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
    // Passes every ~20 ms.
    static SyncTiming frequent() {
        SyncTiming timing = quick();
        timing.wait_steps = 2;
        return timing;
    }
    int next_bed_ = 1;
    std::unique_ptr<SQLite::Database> other_;
};

TEST_F(SyncWorkerTest, APassMarksTheCountedRowsAndLogsIt) {
    add_beds(3);
    SyncWorker w(store(), nullptr, quick());
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "status", "Online") >= 1; }));
    w.stop();

    const auto s = rec.all();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].a, "Syncing");
    EXPECT_EQ(s[0].b, "Synchronizing 3 outbox changes...");
    EXPECT_EQ(s[1].name, "log");
    EXPECT_EQ(s[1].a, "CLOUD_SYNC");
    EXPECT_EQ(s[1].b, "SUCCESS");
    EXPECT_EQ(s[1].c, "Synchronized 3 changes to regional cloud database");
    EXPECT_EQ(s[2].name, "finished");
    EXPECT_EQ(s[2].count, 3);
    EXPECT_EQ(s[3].a, "Online");
    EXPECT_TRUE(s[3].b.startsWith("Connected | Last synced at ")) << s[3].b.toStdString();
    EXPECT_EQ(s[3].b.size(), QString("Connected | Last synced at 09:30:00").size());

    EXPECT_EQ(count_status("Synced"), 3);
    EXPECT_EQ(count_status("Pending"), 0);
    auto logs = cloud_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].text("status"), "SUCCESS");
    EXPECT_EQ(logs[0].text("details"), "Synchronized 3 changes to regional cloud database");
    EXPECT_EQ(store().get_outbox_items().size(), 3u);  // marked, never removed
    EXPECT_FALSE(w.sync_requested());
}

TEST_F(SyncWorkerTest, RowsWrittenWhileSendingWaitForTheNextPass) {
    add_beds(2);
    SyncWorker* worker = nullptr;
    bool wrote = false;
    // The first send writes two more rows, as a LAN client would during the pause.
    auto sender = std::make_unique<CallbackSender>([&] {
        if (wrote) return;
        wrote = true;
        add_beds(2);
        worker->trigger_sync();  // arrives during the pass: consumed by it
    });
    SyncWorker w(store(), nullptr, quick(), std::move(sender));
    worker = &w;
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "status", "Online") >= 1; }));
    // Between the passes (the trigger was consumed): only the counted rows are Synced.
    EXPECT_EQ(count_status("Synced"), 2);
    EXPECT_EQ(count_status("Pending"), 2);
    w.trigger_sync();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "finished") >= 2; }));
    w.stop();
    std::vector<int> counts;
    for (const auto& x : rec.all()) if (x.name == "finished") counts.push_back(x.count);
    EXPECT_EQ(counts, (std::vector<int>{2, 2}));
    EXPECT_EQ(count_status("Synced"), 4);
    auto logs = cloud_logs();
    ASSERT_EQ(logs.size(), 2u);
    for (const Row& r : logs) EXPECT_EQ(r.text("details"), "Synchronized 2 changes to regional cloud database");
}

TEST_F(SyncWorkerTest, NothingPendingWritesNoLogUntilTriggered) {
    SyncWorker w(store(), nullptr, frequent());
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return s.size() >= 3; }));
    for (const auto& x : rec.all()) {
        EXPECT_EQ(x.a, "Online");
        EXPECT_EQ(x.b, "Connected | Cloud in sync");
    }
    EXPECT_TRUE(cloud_logs().empty());

    // A trigger with nothing pending still makes a full pass with the count 0.
    w.trigger_sync();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "finished") >= 1; }));
    w.stop();
    const auto s = rec.all();
    EXPECT_EQ(Recorder::count_of(s, "status", "Syncing"), 1);
    for (const auto& x : s) {
        if (x.a == "Syncing") {
            EXPECT_EQ(x.b, "Synchronizing 0 outbox changes...");
        }
        if (x.name == "finished") {
            EXPECT_EQ(x.count, 0);
        }
    }
    auto logs = cloud_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].text("details"), "Synchronized 0 changes to regional cloud database");
}

TEST_F(SyncWorkerTest, ATriggerOrAStopCutsTheWaitShort) {
    // The wait between passes is ten minutes here; only a trigger or a stop can end it.
    SyncWorker w(store(), nullptr, quick());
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
    auto sender = std::make_unique<CallbackSender>([&] {
        sending = true;
        std::this_thread::sleep_for(300ms);
    });
    SyncWorker w(store(), nullptr, quick(), std::move(sender));
    Recorder rec;
    rec.attach(w);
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
    auto w = std::make_unique<SyncWorker>(store(), nullptr, SyncTiming{.pause = 0ms, .wait_step = 10ms,
                                                                       .wait_steps = 60000, .stop_wait = 100ms},
                                          std::make_unique<CallbackSender>([&] { sent = true; }));
    std::atomic<bool> ended{false};
    QObject::connect(w.get(), &QThread::finished, w.get(), [&] { ended = true; }, Qt::DirectConnection);
    w->start();
    while (!sent) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // now waiting in clear_synced_outbox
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
    SyncWorker w(store(), nullptr, frequent());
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

    // With the store whole again the next passes succeed.
    other.exec("DROP TRIGGER fail_marking");
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "finished") >= 1; }));
    w.stop();
    EXPECT_EQ(count_status("Synced"), 1);
    auto logs = cloud_logs();
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs.front().text("status"), "SUCCESS");
    EXPECT_EQ(logs.back().text("status"), "FAILED");
    EXPECT_NE(logs.back().text("details").find("disk gone"), std::string::npos);
}

TEST_F(SyncWorkerTest, WhenEvenTheFailureCannotBeLoggedItIsReportedOnStderr) {
    SQLite::Database& other = failing_marks();
    other.exec("CREATE TRIGGER fail_logging BEFORE INSERT ON sync_logs BEGIN SELECT RAISE(ABORT, 'log gone'); END");
    ::testing::internal::CaptureStderr();
    SyncWorker w(store(), nullptr, frequent());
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

TEST(PausingSenderTest, AcceptsEveryCountedRow) {
    PausingSender sender(0ms);
    EXPECT_EQ(sender.send(PendingSummary{3, 17}), 17);
    EXPECT_EQ(sender.send(PendingSummary{}), 0);
}

TEST_F(SyncWorkerTest, ATriggerIsAnsweredByAFailedPassNotRepeatedUntilItSucceeds) {
    failing_marks();
    SyncWorker w(store(), nullptr, quick());  // ten minutes between passes
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "log") >= 1; }));
    w.trigger_sync();
    ASSERT_TRUE(rec.wait_until([](auto& s) { return Recorder::count_of(s, "log") >= 2; }));
    std::this_thread::sleep_for(100ms);  // a pass repeated without waiting would show here
    EXPECT_TRUE(w.stop());
    EXPECT_EQ(Recorder::count_of(rec.all(), "log"), 2);
    EXPECT_EQ(cloud_logs().size(), 2u);
}
