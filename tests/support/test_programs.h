#pragma once
// Programs and scripts that tests start are named relative to the test
// program's own folder, so the build hands the compiler no path of the
// checkout: a clone in another folder compiles the same text.
#include <QString>
#include <filesystem>
#include <string>

namespace medivane::testing {

inline std::string beside_test_program(const char* relative) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path() / relative).lexically_normal().string();
}

inline QString beside_test_program_q(const char* relative) {
    return QString::fromStdString(beside_test_program(relative));
}

}  // namespace medivane::testing
