/*
 * Makes one report from the shell and returns an exit status. The arguments are checked first,
 * without touching the database; then the store is opened, the report run, the file written in the
 * chosen format and the run audited, in that order. A refusal, or a std::exception from the
 * database part, ends as a message on stderr and status 1. The list form stops before any of this
 * and only prints names and titles.
 */
#include "ui/report_command.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <map>

#include "core/audit_chain.h"
#include "db/backup.h"
#include "db/database.h"
#include "db/hospital_settings.h"
#include "ui/components/report_pdf.h"

namespace medivane {

namespace {

int refuse(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
}

int usage(const char* program) {
    return refuse(std::string("Usage: ") + program +
                  " --report NAME --from YYYY-MM-DD --to YYYY-MM-DD --format pdf|csv --out FILE\n"
                  "       " + program + " --report list");
}

// The account of the system user who ran the command: the command line has no sign-in.
std::string system_user() {
    // getpwuid gives null for a user id without an account entry; the number is used then. The
    // name is copied into the returned string, because getpwuid may reuse its buffer on the next
    // call.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    return std::to_string(::getuid());
}

}  // namespace

bool is_report_command(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], "--report") == 0; }

int run_report_command(int argc, char** argv, const std::string& db_path) {
    if (argc == 3 && std::strcmp(argv[2], "list") == 0) {
        for (const ReportDef* r : all_reports()) std::printf("%-15s %s\n", r->name, r->title);
        return 0;
    }
    // Eleven is the program, --report and the name (3) plus four option pairs (8), so a missing
    // value or an extra word is caught here.
    if (argc != 11) return usage(argv[0]);
    std::map<std::string, std::string> options;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key != "--from" && key != "--to" && key != "--format" && key != "--out") return usage(argv[0]);
        // emplace keeps the first value and reports a repeat as false. Four known, distinct keys
        // mean that every option is present, in whatever order.
        if (!options.emplace(key, argv[i + 1]).second) return usage(argv[0]);
    }
    if (options.size() != 4) return usage(argv[0]);
    const ReportDef* def = find_report(argv[2]);
    if (!def) return refuse(std::string("There is no report '") + argv[2] + "'; medivane --report list names them.");
    const ReportPeriod period{options["--from"], options["--to"]};
    if (const std::string why = period_problem(period); !why.empty()) return refuse(why);
    const std::string format = options["--format"], out = options["--out"];
    if (format != "pdf" && format != "csv") return refuse("The format must be pdf or csv, not '" + format + "'.");
    if (out.empty()) return refuse("Name the file to write with --out.");
    try {
        WorkstationStore store(db_path);
        // Asked before open(), so that a database under restore is not opened.
        if (store.restore_in_progress()) return refuse("A restore of " + db_path + " is in progress; nothing was read.");
        Database& db = store.open();
        const ReportResult result = run_report(db, *def, period);
        const std::string who = "command line (system user " + system_user() + ")";
        const HospitalIdentity hospital = hospital_identity(db);
        const ReportHeading heading{QString::fromStdString(hospital.name), QString::fromStdString(hospital.address),
                                    QString::fromStdString(hospital.phone), QString::fromStdString(who)};
        const QString path = QString::fromStdString(out);
        const QString error = format == "pdf" ? save_report_pdf(path, result, heading) : save_report_csv(path, result);
        if (!error.isEmpty()) return refuse("The report was not written: " + error.toStdString());
        // Recorded only once the file is written: the refusal above returns first, so a failed
        // write leaves no make_report entry.
        AuditRecord audit = system_audit("make_report", "report", def->name, report_summary(result, format + " file " + out));
        audit.summary += "; by system user " + system_user();
        db.record_audit(std::move(audit));
        std::printf("%s, %s to %s: %zu rows written to %s\n", def->title, period.from.c_str(), period.to.c_str(),
                    result.rows.size(), out.c_str());
        return 0;
    } catch (const std::exception& e) {
        return refuse(std::string("The report could not be made from ") + db_path + ": " + e.what());
    }
}

}  // namespace medivane
