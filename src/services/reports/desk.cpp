/*
 * Puts a gate in front of a report run and an audit row behind it. Role and period are checked
 * before the store is read, so a refusal costs nothing.
 */
#include "services/reports/desk.h"

namespace medivane {

Outcome<ReportResult> make_report(CommandContext& ctx, const ReportDef& def, const ReportPeriod& period,
                                  const std::string& output, const std::atomic<bool>* cancel) {
    if (!role_may_make(ctx.actor().role, def.group))
        return invalid(std::string("Your role may not make the report \"") + def.title + "\".");
    if (const std::string why = period_problem(period); !why.empty()) return invalid(why);
    // A cancelled or failed read throws from here, so the audit row below is not written.
    ReportResult r = run_report(ctx.db(), def, period, cancel);
    record_report_output(ctx, r, output);
    return r;
}

void record_report_output(CommandContext& ctx, const ReportResult& r, const std::string& output) {
    ctx.record(audit_of("make_report", "report", r.def->name, "", report_summary(r, output)));
}

}  // namespace medivane
