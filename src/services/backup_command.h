#pragma once
// The program's command-line modes, which run without a window:
//   medivane --backup FILE    writes a checked copy of the database to FILE
//   medivane --restore FILE   puts the backup FILE in the database's place
//   medivane --verify-audit   walks the audit trail's hash chain and checks it
//                             reaches every head noted by backups and restores
//   medivane --verify-audit --upstream
//                             also compares it with the regional database's copy
#include <string>

namespace medivane {

// True when the arguments ask for one of the modes.
bool is_backup_command(int argc, char** argv);
// Runs the mode on the database file at db_path; prints what was done (or why
// not) and gives the exit status: 0 done (chain intact), 1 refused, failed or broken.
int run_backup_command(int argc, char** argv, const std::string& db_path);

}  // namespace medivane
