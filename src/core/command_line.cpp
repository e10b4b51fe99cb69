/*
 * Holds the tables of options and environment variables and builds the help text from them, so a
 * new entry shows up there without a second edit. answer_command_line looks the first argument up
 * in the same table. It then prints the help or version text, reports a usage error, or returns
 * nothing so that the caller carries on with the window or a mode. The number it returns is meant
 * as the exit status.
 */
#include "core/command_line.h"

#include <cstdio>
#include <cstring>

#include "core/version.h"

namespace medivane {

const std::vector<CommandLineOption>& command_line_options() {
    // Static, so the reference returned here and the pointers find_option takes into the table
    // stay valid for later calls.
    static const std::vector<CommandLineOption> options = {
        {"--backup", "FILE", "Write a checked copy of the database to FILE (also while the workstation runs).", true},
        {"--restore", "FILE", "Put the backup FILE in the database's place; the workstation must be closed.", true},
        {"--verify-audit", "[--upstream]",
         "Check the audit trail's hash chain; with --upstream also against the regional database.", true},
        {"--report", "NAME --from YYYY-MM-DD --to YYYY-MM-DD --format pdf|csv --out FILE",
         "Write the report NAME for those dates to FILE; \"--report list\" names the reports.", true},
        {"--help", "", "Show this help and exit.", false},
        {"--version", "", "Show the program's version and exit.", false},
    };
    return options;
}

const std::vector<EnvironmentVariable>& environment_variables() {
    static const std::vector<EnvironmentVariable> variables = {
        {"MEDIVANE_DB", "The database file. Default: medivane.db in $XDG_DATA_HOME/medivane."},
        {"MEDIVANE_ADMIN_PASSWORD", "The password of the administrator account \"admin\", read on a first start only."},
        {"XDG_DATA_HOME", "The per-user data folder. Default: ~/.local/share."},
    };
    return variables;
}

std::string usage_text() {
    std::string text =
        "Usage: medivane [OPTION...]\n"
        "Without an option, starts the Medivane hospital workstation. With one, does that job\n"
        "on the workstation's database without a window, prints what it did and exits.\n\n";
    for (const CommandLineOption& o : command_line_options()) {
        // The arguments text is tested by its first character, so an option that takes none needs
        // "" and not null; its name is then printed without a trailing space.
        text += std::string("  ") + o.name + (*o.arguments ? std::string(" ") + o.arguments : std::string()) + "\n";
        text += std::string("      ") + o.text + "\n";
    }
    text += "\nEnvironment:\n";
    for (const EnvironmentVariable& v : environment_variables())
        text += std::string("  ") + v.name + "\n      " + v.text + "\n";
    text +=
        "\nExit status: 0 done, 1 refused or failed, 2 an unknown option.\n"
        "See medivane(1) for more.\n";
    return text;
}

std::string version_text() {
    return std::string("medivane ") + kProgramVersion +
           "\nLicence GPL-3.0-or-later: the GNU General Public License, version 3 or later.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

namespace {

const CommandLineOption* find_option(const char* arg) {
    for (const CommandLineOption& o : command_line_options())
        if (std::strcmp(arg, o.name) == 0) return &o;
    return nullptr;
}

int usage_error(const char* arg) {
    std::fprintf(stderr, "medivane: unknown option '%s'\n\n%s", arg, usage_text().c_str());
    return 2;
}

}  // namespace

std::optional<int> answer_command_line(int argc, char** argv) {
    // Below 2 there is no argv[1] to look up.
    if (argc < 2) return std::nullopt;
    const CommandLineOption* option = find_option(argv[1]);
    if (!option) return usage_error(argv[1]);
    // Even --backup without its FILE passes here, since only the first argument has been looked
    // at.
    if (option->mode) return std::nullopt;
    // --help and --version take nothing after them.
    if (argc > 2) return usage_error(argv[2]);
    // Only --help and --version get this far, because the other entries have mode set. A new entry
    // with mode false would print the version text unless it gets a branch of its own here.
    const std::string text = std::strcmp(argv[1], "--help") == 0 ? usage_text() : version_text();
    std::fputs(text.c_str(), stdout);
    return 0;
}

int refuse_mode(const char* mode) {
    // The status equals that of an unknown option, but the wording differs because the name is in
    // the table and the help lists it.
    std::fprintf(stderr, "medivane: %s is not available in this build\n\n%s", mode, usage_text().c_str());
    return 2;
}

}  // namespace medivane
