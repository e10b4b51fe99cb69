#include "services/backup_command.h"

#include <cstdio>
#include <cstring>

#include "db/backup.h"

namespace medivane {

namespace {
bool is_mode(const char* arg) { return std::strcmp(arg, "--backup") == 0 || std::strcmp(arg, "--restore") == 0; }
}  // namespace

bool is_backup_command(int argc, char** argv) { return argc >= 2 && is_mode(argv[1]); }

int run_backup_command(int argc, char** argv, const std::string& db_path) {
    if (argc != 3 || !*argv[2]) {
        std::fprintf(stderr, "Usage: %s --backup FILE | --restore FILE\n", argv[0]);
        return 1;
    }
    const bool backup = std::strcmp(argv[1], "--backup") == 0;
    const BackupResult r = backup ? backup_database(db_path, argv[2]) : restore_database(argv[2], db_path);
    if (!r.ok) {
        std::fprintf(stderr, "%s failed: %s\n", backup ? "Backup" : "Restore", r.message.c_str());
        return 1;
    }
    std::printf("%s\n", r.message.c_str());
    return 0;
}

}  // namespace medivane
