// Registering a patient through the store (the store generates the MRN) on a
// registry of 1 000 patients and on one of 100 000, where every four- and
// five-digit MRN is taken: the cost must not follow the registry's size.
#include <filesystem>

#include "bench_support.h"
#include "db/database.h"
#include "patient_fill.h"

using namespace medivane;

namespace {

void AddPatient(benchmark::State& state) {
    const int patients = static_cast<int>(state.range(0));
    const std::string path = bench::bench_dir() + "/registry_" + std::to_string(patients) + ".db";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    { Database seed(path, std::string("bench")); }
    bench::fill_patients(path, patients);
    Database db(path);
    PatientRecord patient;
    patient.name = "Bench Patient";
    patient.age = std::int64_t{40};
    patient.gender = "Female";
    db.add_patient(patient);  // the first registration of a start reads what it keeps
    for (auto _ : state) benchmark::DoNotOptimize(db.add_patient(patient));
}

}  // namespace

BENCHMARK(AddPatient)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("add_patient at 100 000 patients / at 1 000", "AddPatient/100000", "AddPatient/1000", 1.2);
    benchmark::Shutdown();
    return 0;
}
