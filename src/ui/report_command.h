#pragma once
// The reports from the command line, for a nightly job:
//   medivane --report NAME --from YYYY-MM-DD --to YYYY-MM-DD --format pdf|csv --out FILE
//   medivane --report list
// The database is the one the workstation uses (the same rules as --backup);
// the report reads beside a running workstation.
#include <string>

namespace medivane {

bool is_report_command(int argc, char** argv);
// Prints what was written (or why not) and gives the exit status: 0 written, 1 refused or failed.
int run_report_command(int argc, char** argv, const std::string& db_path);

}  // namespace medivane
