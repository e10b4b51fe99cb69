#pragma once
// Starting the LAN server in a benchmark tool: its console lines are kept out
// of the figures, and a server that cannot start is reported as a figure line.
#include <cstdio>
#include <iostream>

#include "services/lan_server.h"

namespace medivane::bench {

inline bool start_lan_server(LANServer& server) {
    std::cout.setstate(std::ios::failbit);
    const bool started = server.start();
    std::cout.clear();
    if (!started) std::printf("figure: LAN server: could not start on 127.0.0.1\n");
    return started;
}

}  // namespace medivane::bench
