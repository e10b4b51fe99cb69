/*
 * Carries out the command-line backup, restore and audit check, and turns each outcome into
 * printed text and an exit status. A backup or restore runs first and is then noted in the audit
 * trail of the database at db_path; a failure to write that note is reported on stderr but leaves
 * the status at 0. The audit check goes from the file itself to the heads noted outside it and, on
 * request, to the regional copy, stopping at the first break.
 */
#include "services/backup_command.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "core/command_line.h"
#include "db/audit_heads.h"
#include "db/backup.h"
#include "db/database.h"
#include "services/upstream_audit.h"

namespace medivane {

namespace {

bool is_mode(const char* arg) {
    return std::strcmp(arg, "--backup") == 0 || std::strcmp(arg, "--restore") == 0 ||
           std::strcmp(arg, "--verify-audit") == 0;
}

// The chain walked in the file, then against the heads noted outside it by
// backups and restores, then (asked for) against the regional database.
int verify_audit(const std::string& db_path, bool upstream) {
    try {
        const AuditCheck check = Database::verify_audit_chain(db_path);
        if (check.first_bad) {
            std::printf("%s\n", check.text().c_str());
            return 1;
        }
        // Kept apart from check.text() so that a break found by a later step is still printed
        // under the number of rows walked, such as "1 audit row" or "2 audit rows".
        const std::string rows = std::to_string(check.rows) + (check.rows == 1 ? " audit row\n" : " audit rows\n");
        const std::vector<NotedHead> held = heads_to_hold(noted_audit_heads(db_path));
        if (const auto why = check_against_heads(db_path, held)) {
            std::printf("%saudit chain broken: %s\n", rows.c_str(), why->c_str());
            return 1;
        }
        if (upstream) {
            const UpstreamAuditCheck against = verify_audit_upstream(db_path);
            if (!against.ok) {
                std::printf("%saudit chain broken: %s\n", rows.c_str(), against.text.c_str());
                return 1;
            }
            std::printf("%s%s\n", rows.c_str(), against.text.c_str());
        } else {
            std::printf("%s\n", check.text().c_str());
        }
        // With no heads noted there is nothing to claim, and back() on an empty vector would be
        // undefined.
        if (!held.empty())
            std::printf("It reaches the newest head noted outside the file: row %lld, by the %s of %s.\n",
                        static_cast<long long>(held.back().id), held.back().kind.c_str(), held.back().at.c_str());
        return 0;
    } catch (const std::exception& e) {
        // Reached when a step throws, so the check could not be completed; the status is 1, as for
        // a broken chain, and only the text tells the two apart.
        std::fprintf(stderr, "Cannot verify the audit trail of %s: %s\n", db_path.c_str(), e.what());
        return 1;
    }
}

// The backup or restore goes into the trail of the database it concerns: the
// copied one, or the one now in place. The copy or restore stands even if
// the row cannot be written (the workstation holds the file, say); say so.
void record(const std::string& db_path, const char* action, const std::string& file) {
    try {
        WorkstationStore store(db_path);
        // Thrown to reach the catch below, so this case is reported like any other failure to
        // write the row.
        if (store.restore_in_progress()) throw std::runtime_error("a restore holds the database");
        Database& db = store.open();
        if (!db.upgrade_notice().empty()) std::printf("%s\n", db.upgrade_notice().c_str());
        // Read before the new row is added, so the head named in the row is that of the chain
        // before it.
        const std::string head = db.audit_chain_head().text();
        db.record_audit(system_audit(action, "backup", file,
                                     std::string(action) + " from the command line with " + file +
                                         "; audit chain head " + head));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The %s was not written to the audit trail: %s\n", action, e.what());
    }
}

}  // namespace

// The count is tested first, so argv[1] is read only when an argument was given.
bool is_backup_command(int argc, char** argv) { return argc >= 2 && is_mode(argv[1]); }

int run_backup_command(int argc, char** argv, const std::string& db_path) {
    const bool verify = std::strcmp(argv[1], "--verify-audit") == 0;
    if (verify && argc == 2) return verify_audit(db_path, false);
    if (verify && argc == 3 && std::strcmp(argv[2], "--upstream") == 0) return verify_audit(db_path, true);
    // A verify that reaches this line had extra arguments that matched neither form above.
    // "--backup" without a file, "--backup" with an empty name and "--verify-audit" with an
    // unknown option all end here, with the usage text and status 1.
    if (argc != 3 || !*argv[2] || verify) {
        std::fputs(usage_text().c_str(), stderr);
        return 1;
    }
    const bool backup = std::strcmp(argv[1], "--backup") == 0;
    // The two calls take source first and target second, so the database path changes sides: it is
    // read for a backup and replaced for a restore.
    const BackupResult r = backup ? backup_database(db_path, argv[2]) : restore_database(argv[2], db_path);
    if (!r.ok) {
        std::fprintf(stderr, "%s failed: %s\n", backup ? "Backup" : "Restore", r.message.c_str());
        return 1;
    }
    // Only after success: following a restore, db_path already names the restored file, so the row
    // joins that file's trail.
    record(db_path, backup ? "backup" : "restore", argv[2]);
    std::printf("%s\n", r.message.c_str());
    return 0;
}

}  // namespace medivane
