// Runs the sync worker over a store file that names a regional database, so
// that the replication crash test can kill it at the worst moment.
//   sync_crash_driver DB_PATH hold BATCH    once the upstream has committed the
//       first batch, prints "acknowledged ID" and waits, before marking
//       anything, to be killed
//   sync_crash_driver DB_PATH drain BATCH   sends until nothing is Pending,
//       prints "drained" and ends
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "db/database.h"
#include "services/sync_service.h"

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[2], "hold") != 0 && std::strcmp(argv[2], "drain") != 0)) {
        std::fprintf(stderr, "usage: sync_crash_driver DB_PATH hold|drain BATCH\n");
        return 2;
    }
    const bool hold = std::strcmp(argv[2], "hold") == 0;
    try {
        medivane::Database db(argv[1]);
        using namespace std::chrono_literals;
        medivane::SyncWorker worker(db, nullptr,
                                    {.wait_step = 10ms, .wait_steps = 5, .retry_first = 100ms, .retry_max = 100ms,
                                     .batch_limit = std::atoi(argv[3])});
        if (hold)
            worker.set_acknowledged_hook([](std::int64_t id) {
                std::printf("acknowledged %lld\n", static_cast<long long>(id));
                std::fflush(stdout);
                for (;;) ::pause();
            });
        worker.start();
        while (db.get_oldest_pending_outbox().id != 0) std::this_thread::sleep_for(10ms);
        worker.stop();
        std::printf("drained\n");
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
