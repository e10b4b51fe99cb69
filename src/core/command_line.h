#pragma once
// Everything the program reads from its command line and its environment, in
// one table: `medivane --help` prints it and the manual page documents each
// entry (the package's checks compare the two).
#include <optional>
#include <string>
#include <vector>

namespace medivane {

struct CommandLineOption {
    const char* name;       // "--backup"
    const char* arguments;  // "FILE"; "" when it takes none
    const char* text;       // what it does, one line
    // A job done without a window by a command of its own, which checks the
    // rest of the arguments; otherwise answered by answer_command_line.
    bool mode;
};

struct EnvironmentVariable {
    const char* name;
    const char* text;
};

const std::vector<CommandLineOption>& command_line_options();
const std::vector<EnvironmentVariable>& environment_variables();

// The usage and help text (ends with a newline), and the --version text.
std::string usage_text();
std::string version_text();

// Answers what needs neither a window nor the store: --help and --version
// print to standard output and give status 0; an argument that is no option
// of the table prints it and the usage to standard error and gives 2. Nothing
// when there are no arguments or the first names a mode.
std::optional<int> answer_command_line(int argc, char** argv);

// A mode of the table that no command of this build took: says so, with the
// usage, and gives 2.
int refuse_mode(const char* mode);

}  // namespace medivane
