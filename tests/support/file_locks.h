#pragma once
// What another program sees of the store's hold on its files: the POSIX locks
// this process has on the database, its -wal and its -shm, and a real second
// program opening and closing the database.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/database_files.h"

namespace medivane::testing {

// This process's lines of /proc/locks on the database's files, without the
// list's numbering, sorted: "POSIX ADVISORY READ <pid> <dev:inode> <from> <to>".
inline std::vector<std::string> own_locks(const std::string& database) {
    std::vector<std::string> files;
    for (const std::string& p : database_file_paths(database)) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) continue;
        char id[64];
        std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                      static_cast<unsigned long>(st.st_ino));
        files.emplace_back(id);
    }
    const std::string pid = std::to_string(::getpid());
    const auto read_once = [&] {
        std::vector<std::string> out;
        std::ifstream in("/proc/locks");
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string word; words >> word;) w.push_back(word);
            // "1: POSIX ADVISORY READ pid dev:inode from to"; a waiter has "->" after the number.
            if (w.size() < 8 || w[1] == "->" || w[4] != pid) continue;
            if (std::find(files.begin(), files.end(), w[5]) == files.end()) continue;
            out.push_back(w[1] + " " + w[2] + " " + w[3] + " " + w[4] + " " + w[5] + " " + w[6] + " " + w[7]);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    // The kernel writes /proc/locks a page at a time; while other programs
    // (tests running alongside) take and drop locks, one read can repeat or
    // skip a line. Two reads in a row that agree are a true picture.
    std::vector<std::string> last = read_once();
    for (int tries = 0; tries < 50; ++tries) {
        std::vector<std::string> again = read_once();
        if (again == last) break;
        last = std::move(again);
    }
    return last;
}

// The fault the store must survive: a descriptor of each file opened and
// closed beside SQLite, which drops every lock the process has on it.
inline void open_and_close_beside_sqlite(const std::string& database) {
    for (const std::string& p : database_file_paths(database)) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
}

// Another program (the sqlite3 shell) opens the database, reads, and closes
// it. Finding no other user, it checkpoints and deletes the -wal and -shm.
// The exit code, or -1 when it could not run.
inline int outside_open_and_close(const std::string& database) {
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    std::string program = "sqlite3", sql = "SELECT COUNT(*) FROM patients;", file = database;
    char* argv[] = {program.data(), file.data(), sql.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "sqlite3", &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace medivane::testing
