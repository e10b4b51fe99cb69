// Serves the LAN API over a store file until it is killed: the crash test
// starts it, loads it with writes and kills it with SIGKILL mid-load.
//   lan_crash_driver DB_PATH PORT
// Prints "listening PORT" once the server accepts requests.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "db/database.h"
#include "services/lan_server.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lan_crash_driver DB_PATH PORT\n");
        return 2;
    }
    try {
        medivane::Database db(argv[1]);
        medivane::LANServer server(db, std::atoi(argv[2]), "127.0.0.1");
        if (!server.start()) {
            std::fprintf(stderr, "the LAN server did not start\n");
            return 1;
        }
        std::printf("listening %d\n", server.port());
        std::fflush(stdout);
        for (;;) ::pause();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
