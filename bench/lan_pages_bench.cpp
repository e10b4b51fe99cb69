// Resident memory of the LAN server's list routes at 100 000 patients: eight
// clients at once, each reading GET /api/patients, /api/appointments and
// /api/medications through the handler (the longest page each time), against
// the same eight reading the whole patient table as one body, as the route
// once answered. Each phase's peak resident set is measured on its own
// (VmHWM, reset between phases) and printed beside the store's own size in
// memory before any request.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "db/database.h"
#include "patient_fill.h"
#include "services/lan_api.h"

using namespace medivane;

namespace {

constexpr int kPatients = 100000;
constexpr int kClients = 8;

struct Ward {
    std::unique_ptr<Database> db;
    std::unique_ptr<RevisionCounter> revision;
    std::unique_ptr<HospitalAPIHandler> api;
    std::string auth;
};
Ward ward;

std::string basic(const std::string& plain) {
    std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    out.resize(static_cast<std::size_t>(n));
    return "Basic " + out;
}

// The peak resident set since the last reset, in MB.
double peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Starts a new peak from the memory in use now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double g_before = 0, g_paged = 0, g_whole = 0;

// kClients threads at once, each making `per_client` requests.
void at_once(const std::vector<std::string>& targets, benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&] {
                for (const std::string& t : targets) {
                    const ApiResponse r = ward.api->handle({"GET", t, ward.auth, std::nullopt, "", "127.0.0.1"});
                    if (r.status != 200) std::fprintf(stderr, "%s: %d %s\n", t.c_str(), r.status, r.body.c_str());
                    benchmark::DoNotOptimize(r.body.data());
                }
            });
        for (auto& t : clients) t.join();
    }
}

void BM_PagedLists(benchmark::State& state) {
    reset_peak();
    at_once({"/api/patients?limit=1000", "/api/patients?limit=1000&offset=99000", "/api/patients",
             "/api/appointments?limit=1000", "/api/medications?limit=1000"},
            state);
    g_paged = peak_rss_mb();
    state.counters["peak_rss_mb"] = g_paged;
}

// What one client's GET /api/patients cost when it answered the whole table.
void BM_WholeTable(benchmark::State& state) {
    reset_peak();
    for (auto _ : state) {
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([] {
                const Rows rows = ward.db->get_patients("");
                const std::string body = json_text(Json{{"patients", to_json(rows)}});
                benchmark::DoNotOptimize(body.data());
            });
        for (auto& t : clients) t.join();
    }
    g_whole = peak_rss_mb();
    state.counters["peak_rss_mb"] = g_whole;
}

}  // namespace

BENCHMARK(BM_PagedLists)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WholeTable)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    const std::filesystem::path dir = std::filesystem::path(bench::bench_dir()) / "lan_pages";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "pages.db").string();
    { Database seed(path, std::string("Bench-Admin-1")); }
    bench::fill_patients(path, kPatients);
    ward.db = std::make_unique<Database>(path);
    ward.revision = std::make_unique<RevisionCounter>();
    ward.api = std::make_unique<HospitalAPIHandler>(*ward.db, *ward.revision, "127.0.0.1", 8080);
    ward.auth = basic("admin:Bench-Admin-1");
    ward.api->handle({"GET", "/api/status", ward.auth, std::nullopt, "", "127.0.0.1"});  // derives the key once
    reset_peak();
    g_before = peak_rss_mb();

    benchmark::Initialize(&argc, argv);
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("figure: peak RSS, %d concurrent paged list requests at %d patients = %.0f MB "
                "(%.0f MB before any request; target < 200 MB)\n",
                kClients, kPatients, g_paged, g_before);
    std::printf("figure: peak RSS, %d concurrent whole-table patient lists = %.0f MB (%.2fx the paged lists)\n",
                kClients, g_whole, g_paged > 0 ? g_whole / g_paged : 0.0);
    std::fflush(stdout);
    ward.api.reset();
    ward.revision.reset();
    ward.db.reset();
    std::filesystem::remove_all(dir);
}
