// Kills a real LAN server process with SIGKILL while tablets write through it,
// several times over one store file, and checks the file after each kill:
// SQLite's integrity check passes, every write the server acknowledged is in
// the file with its outbox row, and the store opens it again. With many
// tablets, writes share commits: one acknowledged before its shared commit
// reached the disk would be missing here.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <QProcess>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "lan_fixture.h"
#include "ports.h"
#include "support/test_programs.h"

using namespace medivane;
using namespace medivane::testing;

namespace {

constexpr int kKills = 6;

struct Acknowledged {
    std::string entity;  // outbox entity
    std::string id;      // the ID the server answered with
};

// The parameter is how many tablets write at once.
class CrashConsistencyTest : public LanStore, public ::testing::WithParamInterface<int> {
protected:
    // Starts the server process on the file; false when it did not come up.
    bool start(QProcess& p) {
        p.start(medivane::testing::beside_test_program_q(LAN_CRASH_DRIVER), {QString::fromStdString(path()), QString::number(free_port())});
        if (!p.waitForStarted(10000)) return false;
        while (p.canReadLine() || p.waitForReadyRead(30000)) {
            while (p.canReadLine()) {
                const QByteArray line = p.readLine();
                if (line.startsWith("listening ")) {
                    port_ = line.mid(10).trimmed().toInt();
                    return true;
                }
            }
        }
        return false;
    }

    // One tablet: registers patients and books appointments until told to stop.
    void tablet(int round, int number, std::atomic<bool>& stop, std::vector<Acknowledged>& acked, std::mutex& m) {
        httplib::Client client("127.0.0.1", port_);
        client.set_connection_timeout(5);
        client.set_read_timeout(10);
        const httplib::Headers auth = {{"Authorization", basic("nina")}};
        for (int i = 0; !stop; ++i) {
            const std::string tag = std::to_string(round) + "-" + std::to_string(number) + "-" + std::to_string(i);
            const bool patient = i % 3 != 2;
            const Json body = patient ? Json{{"name", "Crash Patient " + tag}, {"age", 40}}
                                      : Json{{"patient_id", "pat-x"}, {"patient_name", "P " + tag},
                                             {"doctor_id", "doc-x"}, {"doctor_name", "Dr. X"},
                                             {"date", "2026-10-01"}, {"time", "09:30"}};
            auto res = client.Post(patient ? "/api/patients" : "/api/appointments", auth, json_text(body),
                                   "application/json");
            if (!res) {
                if (stop) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));  // killed, or not yet listening
                continue;
            }
            if (res->status != 200) continue;
            const Json answer = Json::parse(res->body);
            const char* key = patient ? "patient_id" : "appointment_id";
            std::lock_guard lock(m);
            acked.push_back({patient ? "patient" : "appointment", answer.at(key).get<std::string>()});
        }
    }

    int port_ = 0;
};

}  // namespace

TEST_P(CrashConsistencyTest, AcknowledgedWritesSurviveSigkillMidLoad) {
    const int clients = GetParam();
    // The store is opened by the server process alone from here on.
    close();
    std::mt19937 random(20261001);
    std::vector<Acknowledged> acked;
    std::mutex m;
    int kills = 0;
    for (int round = 0; round < kKills; ++round) {
        QProcess server;
        ASSERT_TRUE(start(server)) << server.readAllStandardError().toStdString();
        std::atomic<bool> stop{false};
        std::vector<std::thread> tablets;
        const std::size_t before = acked.size();
        for (int t = 0; t < clients; ++t)
            tablets.emplace_back([&, t] { tablet(round, t, stop, acked, m); });
        // Wait for the load to build, then kill at a moment that varies by round.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(m);
                if (acked.size() >= before + 20) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 600)(random)));
        ASSERT_EQ(::kill(static_cast<pid_t>(server.processId()), SIGKILL), 0);
        ++kills;
        server.waitForFinished(10000);
        stop = true;
        for (auto& t : tablets) t.join();
        ASSERT_GT(acked.size(), before) << "round " << round << ": no write was acknowledged before the kill";

        // The file as the next start finds it.
        SQLite::Database db(path(), SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok") << "round " << round;
        SQLite::Statement record(db, "SELECT (SELECT COUNT(*) FROM patients WHERE id = ?1) + "
                                     "(SELECT COUNT(*) FROM appointments WHERE id = ?1)");
        SQLite::Statement outbox(db, "SELECT COUNT(*) FROM sync_outbox WHERE entity = ? AND entity_id = ? "
                                     "AND action = 'CREATE'");
        int missing = 0;
        for (const auto& a : acked) {
            record.bind(1, a.id);
            record.executeStep();
            outbox.bind(1, a.entity);
            outbox.bind(2, a.id);
            outbox.executeStep();
            if (record.getColumn(0).getInt() != 1 || outbox.getColumn(0).getInt() != 1) {
                ++missing;
                ADD_FAILURE() << "round " << round << ": acknowledged " << a.entity << " " << a.id
                              << " is missing or has no outbox row";
            }
            record.reset();
            outbox.reset();
        }
        EXPECT_EQ(missing, 0);
    }
    // And the store opens the file once more, as the next start of the program does.
    EXPECT_NO_THROW(Database reopened(path()));
    std::printf("crash test: %d tablets, %zu writes acknowledged over %d kills, none missing unless reported above\n",
                clients, acked.size(), kills);
    RecordProperty("acknowledged", static_cast<int>(acked.size()));
    RecordProperty("kills", kills);
}

INSTANTIATE_TEST_SUITE_P(Tablets, CrashConsistencyTest, ::testing::Values(8, 32));
