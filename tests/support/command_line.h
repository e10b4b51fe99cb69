#pragma once
// Runs one of the program's command-line modes on a database, as
// `medivane ARGS...` would, and captures what it prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/backup_command.h"

namespace medivane::testing {

inline int run_command_line(std::vector<std::string> args, const std::string& db_path, std::string& out) {
    std::vector<char*> argv{const_cast<char*>("medivane")};
    for (std::string& a : args) argv.push_back(a.data());
    ::testing::internal::CaptureStdout();
    const int status = run_backup_command(static_cast<int>(argv.size()), argv.data(), db_path);
    out = ::testing::internal::GetCapturedStdout();
    return status;
}

}  // namespace medivane::testing
