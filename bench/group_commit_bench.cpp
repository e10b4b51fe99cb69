// LAN patient registrations from many tablets at once against bare SQLite
// commit loops on the same disk with the same journal settings, measured in
// the same run and printed as ratios:
//   32 clients POSTing /api/patients against one bare loop that commits one
//   INSERT at a time (what the disk gives a single writer);
//   the same 32 clients against 32 bare threads, each on its own connection
//   committing one INSERT at a time (the same number of writers with nothing
//   shared between them);
//   one client POSTing against the single bare loop (no other write to share
//   a commit with: the cost of a request on its own).
// Each load runs twice, alternating with its reference; the best of each counts.
// The clients come from eight loopback addresses, four each, below the
// server's cap on connections from one address; a load with any request
// refused or failed is reported as such, not as a figure.
// Also the desk's reads on the interface thread, without load (the
// reference) and under the 32 clients: a settings read, and the patient
// registry's and the dashboard's refresh.
// Usage: group_commit_bench [SECONDS]   (default 4 per load)
#include <SQLiteCpp/SQLiteCpp.h>
#include <arpa/inet.h>
#include <QApplication>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "lan_bench_server.h"
#include "db/database.h"
#include "db/schema.h"
#include "services/lan_server.h"
#include "ui/views/dashboard_view.h"
#include "ui/views/patient_registry_view.h"

using namespace medivane;
using Clock = std::chrono::steady_clock;

namespace {

double g_seconds = 4.0;

std::string base64(const std::string& plain) {
    std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string fresh_schema(const std::filesystem::path& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode=WAL");
    db.exec(CREATE_TABLES_SQL);
    db.exec(CREATE_INDEXES_SQL);
    return path.string();
}

// Each of `writers` threads on its own connection: BEGIN IMMEDIATE, one
// patient INSERT, COMMIT, as fast as it can. Rows committed per second. A
// writer that finds the file busy waits for it (busy timeout) and tries
// again; what it did not commit does not count.
double bare_single_row_commits_per_s(const std::string& path, int writers) {
    static int runs = 0;
    const std::string run = std::to_string(++runs);
    std::atomic<long> rows{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            // The file is in WAL mode already; asking again would take a
            // lock that the other writers hold.
            SQLite::Database db(path, SQLite::OPEN_READWRITE);
            db.setBusyTimeout(5000);
            db.exec("PRAGMA synchronous=FULL");
            SQLite::Statement insert(db, "INSERT INTO patients (id, mrn, name, age, gender, registered_at) "
                                         "VALUES (?, ?, 'Bench Patient', 40, 'Female', '2026-10-01 09:30:00')");
            for (long n = 0; !stop; ++n) {
                const std::string id = "ref-" + run + "-" + std::to_string(w) + "-" + std::to_string(n);
                try {
                    db.exec("BEGIN IMMEDIATE");
                    insert.bind(1, id);
                    insert.bind(2, id);
                    insert.exec();
                    insert.reset();
                    db.exec("COMMIT");
                    ++rows;
                } catch (const SQLite::Exception&) {
                    // Waited out the busy timeout behind the others: counts as nothing written.
                    insert.tryReset();
                    if (!sqlite3_get_autocommit(db.getHandle())) sqlite3_exec(db.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
                }
            }
        });
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
    stop = true;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& t : threads) t.join();
    return static_cast<double>(rows) / seconds;
}

struct Load {
    double per_s = 0;
    long refused = 0;  // answered, but not with 200
    long failed = 0;   // no answer: the connection closed or broke
};

// One keep-alive HTTP/1.1 connection from a chosen loopback address (a
// library client cannot choose it), sending one request at a time.
class Tablet {
public:
    Tablet(std::string source, int port) : source_(std::move(source)), port_(port) {}
    ~Tablet() { close_socket(); }
    Tablet(const Tablet&) = delete;
    Tablet& operator=(const Tablet&) = delete;

    // The status of the answer, or 0 when there was none.
    int exchange(const std::string& request) {
        if (fd_ < 0 && !connect_socket()) return 0;
        if (!send_all(request)) return fail();
        std::string in;
        std::size_t head_end;
        while ((head_end = in.find("\r\n\r\n")) == std::string::npos)
            if (!receive(in)) return fail();
        const std::size_t length_at = in.find("Content-Length: ");
        if (in.rfind("HTTP/1.1 ", 0) != 0 || length_at == std::string::npos || length_at > head_end) return fail();
        const std::size_t total = head_end + 4 + std::stoul(in.substr(length_at + 16));
        while (in.size() < total)
            if (!receive(in)) return fail();
        if (in.find("Connection: close") < head_end) close_socket();
        return std::stoi(in.substr(9, 3));
    }

private:
    bool connect_socket() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        inet_pton(AF_INET, source_.c_str(), &from.sin_addr);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(static_cast<std::uint16_t>(port_));
        int yes = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        timeval wait{30, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
            ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
            return true;
        close_socket();
        return false;
    }
    bool send_all(const std::string& out) {
        for (std::size_t sent = 0; sent < out.size();) {
            const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool receive(std::string& in) {
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        in.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    int fail() {
        close_socket();
        return 0;
    }
    void close_socket() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    std::string source_;
    int port_;
    int fd_ = -1;
};

// `clients` threads, each POSTing a new patient, one request after another,
// from 127.0.0.2 to 127.0.0.9 in turn. Acknowledged registrations per second.
Load post_patients(int port, const std::string& auth, int clients) {
    std::atomic<long> ok{0}, refused{0}, failed{0};
    std::atomic<bool> stop{false};
    const std::string body = R"({"name": "Bench Patient", "age": 40, "gender": "Female"})";
    const std::string request = "POST /api/patients HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + auth +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            Tablet tablet("127.0.0." + std::to_string(2 + c % 8), port);
            while (!stop) {
                const int status = tablet.exchange(request);
                (status == 200 ? ok : status == 0 ? failed : refused)++;
            }
        });
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
    stop = true;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& t : threads) t.join();
    return {static_cast<double>(ok) / seconds, refused, failed};
}

struct Waits {
    double p50 = 0, p99 = 0;
};

// `one` again and again on this thread for `seconds`, with a short pause
// between: the 50th and 99th percentile of its times in milliseconds.
template <class F>
Waits waits_ms(double seconds, F&& one) {
    std::vector<double> waits;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const auto before = Clock::now();
        one();
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::sort(waits.begin(), waits.end());
    auto at = [&](double q) { return waits[static_cast<std::size_t>(q * static_cast<double>(waits.size() - 1))]; };
    return {at(0.5), at(0.99)};
}

// Refused or failed requests make the load's figure void.
bool clean(const char* what, const Load& load) {
    if (load.refused + load.failed == 0) return true;
    std::printf("figure: %s: not measured (%ld requests refused, %ld unanswered)\n", what, load.refused, load.failed);
    return false;
}

void ratio(const char* label, double subject, double reference, double target) {
    bench::rate_ratio(label, subject, reference, "per s", target);
}

}  // namespace

int main(int argc, char** argv) {
    // scripts/bench passes Google Benchmark's flags to every benchmark; this one has none of its own.
    if (argc > 1 && argv[1][0] != '-' && std::atof(argv[1]) > 0) g_seconds = std::atof(argv[1]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int no_args = 1;
    QApplication app(no_args, argv);
    const std::filesystem::path dir = std::filesystem::path(bench::bench_dir()) / "group_commit";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    Database db((dir / "lan.db").string(), std::string("Bench-Admin-1"));
    const auto [hash, salt] = hash_seed_password("pw-nina");
    db.create_user({"nina", "Nina", "NURSE", "", {hash, salt}});
    LANServer server(db, 18090, "127.0.0.1");
    if (!bench::start_lan_server(server)) return 1;
    const std::string auth = "Basic " + base64("nina:pw-nina");
    post_patients(server.port(), auth, 1);  // the credentials' first check, and a warm file

    const std::string single = fresh_schema(dir / "single.db");
    const std::string shared = fresh_schema(dir / "shared.db");
    double bare1 = 0, bare32 = 0;
    Load post1, post32;
    long writes = 0, commits = 0;
    Load dirty32, dirty1;
    for (int round = 0; round < 2; ++round) {
        bare1 = std::max(bare1, bare_single_row_commits_per_s(single, 1));
        const auto before = db.commit_counts();
        const Load p32 = post_patients(server.port(), auth, 32);
        const auto after = db.commit_counts();
        dirty32.refused += p32.refused;
        dirty32.failed += p32.failed;
        if (p32.per_s > post32.per_s) {
            post32 = p32;
            writes = after.writes - before.writes;
            commits = after.commits - before.commits;
        }
        bare32 = std::max(bare32, bare_single_row_commits_per_s(shared, 32));
        const Load p1 = post_patients(server.port(), auth, 1);
        dirty1.refused += p1.refused;
        dirty1.failed += p1.failed;
        if (p1.per_s > post1.per_s) post1 = p1;
    }
    if (clean("LAN POST /api/patients, 32 clients", dirty32)) {
        ratio("LAN POST /api/patients, 32 clients vs one bare single-row WAL+FULL commit loop", post32.per_s, bare1,
              0.8);
        ratio("LAN POST /api/patients, 32 clients vs 32 bare single-row commit loops side by side", post32.per_s,
              bare32, 0.8);
    }
    if (clean("LAN POST /api/patients, 1 client", dirty1))
        ratio("LAN POST /api/patients, 1 client vs one bare single-row commit loop", post1.per_s, bare1, 0.3);
    if (commits > 0)
        std::printf("note: 32 clients: %.1f writes per commit (%ld writes, %ld commits)\n",
                    static_cast<double>(writes) / static_cast<double>(commits), writes, commits);

    // The desk's reads on the interface thread, alone and while tablets write.
    PatientRegistryView registry(db);
    DashboardView dashboard(db);
    struct DeskRead {
        const char* what;
        std::function<void()> read;
        double target_ms;
    } desk_reads[] = {
        {"a settings read", [&] { (void)db.get_setting("lan_port", "8080"); }, 2},
        {"the patient registry's refresh", [&] { registry.refresh_data(); }, 16},
        {"the dashboard's refresh",
         [&] {
             dashboard.refresh_data();
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the replaced ward rows
         },
         16},
    };
    for (const DeskRead& r : desk_reads) {
        const Waits idle = waits_ms(g_seconds / 2, r.read);
        Load load;
        std::thread tablets([&] { load = post_patients(server.port(), auth, 32); });
        // Measured inside the load: after the clients have connected, before they stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Waits loaded = waits_ms(g_seconds - 0.6, r.read);
        tablets.join();
        if (!clean(r.what, load)) continue;
        std::printf("figure: %s at the desk under 32 POSTing clients (%.0f writes/s): p50 %.2f ms, p99 %.2f ms = "
                    "%.1fx the unloaded p99 (p50 %.2f ms, p99 %.2f ms); target p99 < %.0f ms\n",
                    r.what, load.per_s, loaded.p50, loaded.p99, loaded.p99 / idle.p99, idle.p50, idle.p99,
                    r.target_ms);
    }
    server.stop();
    return 0;
}
