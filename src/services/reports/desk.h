#pragma once
// Reports made by a signed-in account: the role decides which (the
// administrator every one, the billing clerk the financial ones, the
// pharmacist the pharmacy ones), and each one made is audited: who, which
// report, which period, where it went.
#include "services/commands/command_context.h"
#include "services/reports/report.h"

namespace medivane {

// Refused (Invalid) for a role that may not make the report, or for a period
// that is not one (Invalid); nothing is read or audited then. output names
// where it goes: "screen", "PDF file …", "CSV file …", "printer …".
Outcome<ReportResult> make_report(CommandContext& ctx, const ReportDef& def, const ReportPeriod& period,
                                  const std::string& output, const std::atomic<bool>* cancel = nullptr);

// An audit row for a report already made that leaves again (saved, printed).
void record_report_output(CommandContext& ctx, const ReportResult& r, const std::string& output);

}  // namespace medivane
