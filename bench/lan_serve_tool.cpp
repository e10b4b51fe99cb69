// Serves the LAN API on 127.0.0.1 from a fresh store while wrk loads it, and
// prints each figure as a ratio against a reference measured in the same run:
//   authenticated GET /api/beds (10 beds) against OPTIONS on the same server,
//   and against the same GET answered in process by the handler on two
//   threads (the work without the HTTP layer), over HTTP and over HTTPS;
//   authenticated POST /api/patients against a bare SQLite INSERT + INSERT +
//   COMMIT loop on the same disk with the same journal settings, both on files
//   that already hold 20 000 patients (every four-digit MRN taken), once as a
//   tablet registers a patient (the store generates the MRN) and once with an
//   MRN in every body, which leaves out the store's search for a free MRN;
//   the interface thread's get_setting, 99th percentile, under that POST load
//   and without it;
//   with --tls CERT KEY, the same GET against OPTIONS over HTTPS with
//   keep-alive;
//   with --slow, an authenticated GET /api/status from another address
//   (127.0.0.2, a new connection each time), 99th percentile, while
//   slowhttptest holds 500 slow connections in each of its slow-headers,
//   slow-body and slow-read modes, against the same request with no
//   slow clients.
// Usage: lan_serve_tool [--tls CERT KEY] [--slow] WRK-COMMAND...
//   (for example: lan_serve_tool --slow wrk -t2 -c32 -d5s)
#include <SQLiteCpp/SQLiteCpp.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "lan_bench_server.h"
#include "db/database.h"
#include "db/schema.h"
#include "patient_fill.h"
#include "services/lan_api.h"
#include "services/lan_server.h"
#include "services/revision_counter.h"

using namespace medivane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kRefSeconds = 5.0;
constexpr int kRegisteredPatients = 20000;

struct Load {
    double requests_per_s = 0;
    std::string problems;  // wrk's error and non-2xx lines
};

Load run_wrk(const std::string& command) {
    Load load;
    FILE* out = ::popen((command + " 2>&1").c_str(), "r");
    if (!out) return load;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        std::string l(line);
        if (l.rfind("Requests/sec:", 0) == 0) load.requests_per_s = std::stod(l.substr(13));
        if (l.find("Non-2xx") != std::string::npos || l.find("Socket errors") != std::string::npos) load.problems += l;
    }
    ::pclose(out);
    return load;
}

std::string base64(const std::string& plain) {
    std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string read_file(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// One GET over a new connection from `source` to 127.0.0.1:port, as a
// tablet elsewhere on the network sends it; its latency in milliseconds, or
// a negative number when no complete 200 came within 5 s.
double probe_ms(const char* source, int port, const std::string& request) {
    const auto t0 = Clock::now();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return answer.rfind("HTTP/1.1 200", 0) == 0 && answer.ends_with("}") ? ms : -1;
}

struct Probes {
    std::vector<double> ms;
    long failed = 0;
};

// Probes every 20 ms until stop() says so.
template <class Stop>
Probes probe_until(int port, const std::string& request, Stop stop) {
    Probes p;
    while (!stop()) {
        const double ms = probe_ms("127.0.0.2", port, request);
        if (ms < 0) ++p.failed;
        else p.ms.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return p;
}

// Latencies in microseconds of get_setting called from this thread about
// every millisecond until stop() says so.
template <class Stop>
std::vector<double> sample_get_setting(const Database& db, Stop stop) {
    std::vector<double> us;
    while (!stop()) {
        auto t0 = Clock::now();
        db.get_setting("hospital_name");
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return us;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// INSERT patient + INSERT outbox + COMMIT, as the store writes a new patient,
// with nothing around it.
double bare_sqlite_writes_per_s(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=FULL");
    db.exec(CREATE_TABLES_SQL);
    db.exec(CREATE_INDEXES_SQL);
    bench::fill_patients(path, kRegisteredPatients);
    SQLite::Statement patient(db, "INSERT INTO patients (id, mrn, name, age, gender, registered_at) VALUES (?, ?, ?, ?, ?, ?)");
    SQLite::Statement outbox(db, "INSERT INTO sync_outbox (entity, entity_id, action, payload_json, created_at, status) "
                                 "VALUES ('patient', ?, 'CREATE', ?, '2026-10-01 09:30:00', 'Pending')");
    long n = 0;
    const auto start = Clock::now();
    double seconds = 0;
    for (; seconds < kRefSeconds; ++n) {
        const std::string id = "pat-" + std::to_string(n);
        db.exec("BEGIN IMMEDIATE");
        patient.bind(1, id);
        patient.bind(2, "MRN-REF-" + std::to_string(n));
        patient.bind(3, "Bench Patient");
        patient.bind(4, 40);
        patient.bind(5, "Female");
        patient.bind(6, "2026-10-01 09:30:00");
        patient.exec();
        patient.reset();
        outbox.bind(1, id);
        outbox.bind(2, "{\"name\": \"Bench Patient\", \"age\": 40, \"gender\": \"Female\", \"id\": \"" + id + "\"}");
        outbox.exec();
        outbox.reset();
        db.exec("COMMIT");
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return static_cast<double>(n) / seconds;
}

// The same authenticated GET answered by the handler itself on two threads,
// as the server's two wrk threads ask for it: what the request costs without
// sockets, parsing or TLS.
double in_process_gets_per_s(Database& db, const std::string& authorization) {
    RevisionCounter revision;
    HospitalAPIHandler api(db, revision, "127.0.0.1", 18080);
    ApiRequest request;
    request.method = "GET";
    request.target = "/api/beds";
    request.authorization = authorization;
    request.remote_address = "127.0.0.1";
    std::atomic<long> answered{0};
    const auto until = Clock::now() + std::chrono::seconds(5);
    auto ask = [&] {
        long n = 0;
        while (Clock::now() < until)
            if (api.handle(request).status == 200) ++n;
        answered += n;
    };
    std::thread other(ask);
    ask();
    other.join();
    return static_cast<double>(answered) / 5.0;
}

void ratio(const char* label, double subject, double reference, const char* unit) {
    bench::rate_ratio(label, subject, reference, unit, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    std::string cert_path, key_path;
    bool slow = false;
    for (; arg < argc && std::string(argv[arg]).starts_with("--"); ++arg) {
        const std::string option = argv[arg];
        if (option == "--tls" && arg + 2 < argc) {
            cert_path = argv[++arg];
            key_path = argv[++arg];
        } else if (option == "--slow") {
            slow = true;
        } else {
            arg = argc;
        }
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: %s [--tls CERT KEY] [--slow] WRK-COMMAND...\n", argv[0]);
        return 2;
    }
    std::string wrk;
    for (int i = arg; i < argc; ++i) wrk += std::string(i > arg ? " " : "") + argv[i];

    const std::filesystem::path dir = std::filesystem::path(bench::bench_dir()) / "lan";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    { Database seed((dir / "lan.db").string(), std::string("Bench-Admin-1")); }
    bench::fill_patients((dir / "lan.db").string(), kRegisteredPatients);
    Database db((dir / "lan.db").string());
    for (int i = 1; i <= 10; ++i) db.add_bed({.ward = "ICU", .number = "ICU " + std::to_string(i), .type = "Standard", .daily_rate = 150.0});
    const auto [hash, salt] = hash_seed_password("pw-nina");
    db.create_user({"nina", "Nina", "NURSE", "", {hash, salt}});

    LANServer server(db, 18080, "127.0.0.1");
    if (!cert_path.empty()) server.enable_tls({read_file(cert_path), read_file(key_path), 18443});
    if (!bench::start_lan_server(server)) return 1;
    if (!cert_path.empty() && !server.tls_running())
        std::printf("figure: LAN over HTTPS: not measured (%s)\n", server.start_error().c_str());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string auth = " -H 'Authorization: Basic " + base64("nina:pw-nina") + "'";
    write_file((dir / "options.lua").string(), "wrk.method = \"OPTIONS\"\n");
    write_file((dir / "post.lua").string(),
               "wrk.method = \"POST\"\n"
               "wrk.body = '{\"name\": \"Bench Patient\", \"age\": 40, \"gender\": \"Female\"}'\n"
               "wrk.headers[\"Content-Type\"] = \"application/json\"\n");
    // Each wrk thread numbers its own MRNs under its own prefix.
    write_file((dir / "post_mrn.lua").string(),
               "local threads = 0\n"
               "function setup(thread) threads = threads + 1; thread:set(\"prefix\", \"B\" .. threads .. \"-\") end\n"
               "wrk.headers[\"Content-Type\"] = \"application/json\"\n"
               "local n = 0\n"
               "function request()\n"
               "  n = n + 1\n"
               "  return wrk.format(\"POST\", nil, nil,\n"
               "    '{\"name\": \"Bench Patient\", \"age\": 40, \"gender\": \"Female\", \"mrn\": \"' .. prefix .. n .. '\"}')\n"
               "end\n");

    // Alternate subject and reference and keep the best of each: the machine is shared.
    Load get, options;
    for (int round = 0; round < 2; ++round) {
        Load o = run_wrk(wrk + " -s " + (dir / "options.lua").string() + " " + base + "/api/beds");
        Load g = run_wrk(wrk + auth + " " + base + "/api/beds");
        if (o.requests_per_s > options.requests_per_s) options = o;
        if (g.requests_per_s > get.requests_per_s) get = g;
    }

    const double in_process = in_process_gets_per_s(db, "Basic " + base64("nina:pw-nina"));

    Load https_get, https_options;
    if (server.tls_running()) {
        const std::string secure = "https://127.0.0.1:" + std::to_string(server.tls_port());
        for (int round = 0; round < 2; ++round) {
            Load o = run_wrk(wrk + " -s " + (dir / "options.lua").string() + " " + secure + "/api/beds");
            Load g = run_wrk(wrk + auth + " " + secure + "/api/beds");
            if (o.requests_per_s > https_options.requests_per_s) https_options = o;
            if (g.requests_per_s > https_get.requests_per_s) https_get = g;
        }
    }

    // A tablet's status request while slowhttptest holds 500 slow
    // connections from 127.0.0.1, mode by mode, after the same request
    // with nobody else connected.
    struct SlowRun {
        const char* mode;
        Probes probes;
    };
    std::vector<SlowRun> slow_runs;
    Probes quiet;
    if (slow) {
        const std::string status = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                                   base64("nina:pw-nina") + "\r\nConnection: close\r\n\r\n";
        const auto quiet_until = Clock::now() + std::chrono::seconds(5);
        quiet = probe_until(server.port(), status, [&] { return Clock::now() >= quiet_until; });
        const std::string common = "slowhttptest -c 500 -r 250 -l 20 -p 3 ";
        const std::pair<const char*, std::string> modes[] = {
            {"slow headers (-H)", common + "-H -i 1 -u " + base + "/api/status"},
            {"slow body (-B)", common + "-B -i 1 -s 65536 -f application/json -u " + base + "/api/patients"},
            {"slow read (-X)", common + "-X -k 10 -n 2 -w 1 -y 16 -z 8 -u " + base + "/"},
        };
        for (const auto& [mode, command] : modes) {
            std::atomic<bool> done{false};
            std::thread attacker([&, command = command] {
                (void)!std::system((command + " >/dev/null 2>&1").c_str());
                done = true;
            });
            std::this_thread::sleep_for(std::chrono::seconds(3));  // the connections are being opened
            slow_runs.push_back({mode, probe_until(server.port(), status, [&] { return done.load(); })});
            attacker.join();
        }
    }

    // The reference right before the load it is compared with.
    const double bare = bare_sqlite_writes_per_s((dir / "reference.db").string());
    auto idle_until = Clock::now() + std::chrono::seconds(3);
    std::vector<double> idle = sample_get_setting(db, [&] { return Clock::now() >= idle_until; });

    std::atomic<bool> post_done{false};
    Load post;
    std::thread loader([&] {
        post = run_wrk(wrk + auth + " -s " + (dir / "post.lua").string() + " " + base + "/api/patients");
        post_done = true;
    });
    std::vector<double> loaded = sample_get_setting(db, [&] { return post_done.load(); });
    loader.join();
    const double bare_again = bare_sqlite_writes_per_s((dir / "reference2.db").string());
    const Load post_mrn = run_wrk(wrk + auth + " -s " + (dir / "post_mrn.lua").string() + " " + base + "/api/patients");
    const long patients = static_cast<long>(db.get_patients().size());
    server.stop();

    ratio("LAN GET /api/beds (authenticated, 10 beds) vs OPTIONS, requests/s", get.requests_per_s,
          options.requests_per_s, "req/s");
    ratio("LAN GET /api/beds over HTTP vs the same GET answered in process by the handler, requests/s",
          get.requests_per_s, in_process, "req/s");
    if (server.tls_running() || !cert_path.empty()) {
        ratio("LAN HTTPS GET /api/beds (authenticated, 10 beds, keep-alive) vs HTTPS OPTIONS, requests/s",
              https_get.requests_per_s, https_options.requests_per_s, "req/s");
        ratio("LAN HTTPS GET /api/beds (keep-alive) vs the same GET answered in process by the handler, requests/s",
              https_get.requests_per_s, in_process, "req/s");
    }
    for (const SlowRun& run : slow_runs)
        std::printf("figure: GET /api/status from 127.0.0.2 while slowhttptest holds 500 connections, %s: "
                    "p99 %.1f ms, p50 %.1f ms, %ld of %zu unanswered within 5 s (target: p99 < 1000 ms); "
                    "with no slow clients p99 %.1f ms, p50 %.1f ms; p99 ratio %.2fx\n",
                    run.mode, percentile(run.probes.ms, 0.99), percentile(run.probes.ms, 0.5), run.probes.failed,
                    run.probes.ms.size() + static_cast<std::size_t>(run.probes.failed), percentile(quiet.ms, 0.99),
                    percentile(quiet.ms, 0.5),
                    percentile(quiet.ms, 0.99) > 0 ? percentile(run.probes.ms, 0.99) / percentile(quiet.ms, 0.99) : 0.0);
    ratio("LAN POST /api/patients (authenticated) vs bare SQLite INSERT+INSERT+COMMIT, writes/s",
          post.requests_per_s, bare, "per s");
    ratio("LAN POST /api/patients with an MRN in the body vs bare SQLite INSERT+INSERT+COMMIT, writes/s",
          post_mrn.requests_per_s, bare_again, "per s");
    std::printf("figure: interface-thread get_setting under POST load: p99 %.0f us, p90 %.0f us, p50 %.0f us "
                "(unloaded: p99 %.0f us, p50 %.0f us; %zu and %zu samples)\n",
                percentile(loaded, 0.99), percentile(loaded, 0.9), percentile(loaded, 0.5), percentile(idle, 0.99),
                percentile(idle, 0.5), loaded.size(), idle.size());
    std::printf("note: %ld patients in the file after the POST loads (%d before)\n", patients, kRegisteredPatients);
    for (const Load* l : std::initializer_list<const Load*>{&get, &options, &https_get, &https_options, &post, &post_mrn})
        if (!l->problems.empty()) std::printf("note: wrk reported: %s", l->problems.c_str());
    return 0;
}
