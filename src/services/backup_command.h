#pragma once
// The program's two command-line modes, which run without a window:
//   medivane --backup FILE    writes a checked copy of the database to FILE
//   medivane --restore FILE   puts the backup FILE in the database's place
#include <string>

namespace medivane {

// True when the arguments ask for one of the modes.
bool is_backup_command(int argc, char** argv);
// Runs the mode on the database file at db_path; prints what was done (or why
// not) and gives the exit status: 0 done, 1 refused or failed.
int run_backup_command(int argc, char** argv, const std::string& db_path);

}  // namespace medivane
