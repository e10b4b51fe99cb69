#pragma once
// Shared by the benchmark programs: a console reporter that also keeps each
// benchmark's time per iteration, so figures can be printed as ratios of two
// benchmarks measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace medivane::bench {

class KeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                ns_[r.benchmark_name()] = r.GetAdjustedRealTime() * to_ns(r.time_unit);
                cpu_ns_[r.benchmark_name()] = r.GetAdjustedCPUTime() * to_ns(r.time_unit);
            }
        ConsoleReporter::ReportRuns(runs);
    }
    double ns(const std::string& name) const {
        auto it = ns_.find(name);
        return it == ns_.end() ? 0.0 : it->second;
    }
    void ratio(const std::string& label, const std::string& subject, const std::string& reference,
               double target) const {
        double s = ns(subject), r = ns(reference);
        if (s <= 0 || r <= 0) {
            std::printf("figure: %s: not measured\n", label.c_str());
            return;
        }
        std::printf("figure: %s = %.2fx (%.1f us vs %.1f us; target <= %.2fx)\n", label.c_str(), s / r, s / 1000,
                    r / 1000, target);
    }

    // The same from the CPU time of the benchmark's thread: where the wall
    // time is mostly a wait for the disk's flush, this is the figure the code
    // itself can move.
    void cpu_ratio(const std::string& label, const std::string& subject, const std::string& reference,
                   double target) const {
        auto at = [&](const std::string& name) {
            auto it = cpu_ns_.find(name);
            return it == cpu_ns_.end() ? 0.0 : it->second;
        };
        double s = at(subject), r = at(reference);
        if (s <= 0 || r <= 0) {
            std::printf("figure: %s (CPU): not measured\n", label.c_str());
            return;
        }
        std::printf("figure: %s (CPU) = %.2fx (%.1f us vs %.1f us CPU; target <= %.2fx)\n", label.c_str(), s / r,
                    s / 1000, r / 1000, target);
    }

private:
    static double to_ns(benchmark::TimeUnit u) {
        switch (u) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1.0;
        }
    }
    std::map<std::string, double> ns_, cpu_ns_;
};

// A figure of two rates measured in the same run: "subject = 0.93x (...)".
inline void rate_ratio(const std::string& label, double subject, double reference, const char* unit,
                       double target) {
    if (subject <= 0 || reference <= 0) {
        std::printf("figure: %s: not measured\n", label.c_str());
        return;
    }
    std::printf("figure: %s = %.2fx (%.0f vs %.0f %s; target >= %.1fx)\n", label.c_str(), subject / reference,
                subject, reference, unit, target);
}

// The folder for benchmark databases: BENCH_DIR, or the system's temp folder.
inline std::string bench_dir() {
    const char* d = std::getenv("BENCH_DIR");
    return d && *d ? d : "/tmp";
}

}  // namespace medivane::bench
