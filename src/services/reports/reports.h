/*
 * Declares the accessors that all_reports collects; a new report needs one here and an entry in
 * that list to be found.
 */
#pragma once
// The reports, one file each.
#include "services/reports/report.h"

namespace medivane {

const ReportDef& census_report();
const ReportDef& admissions_report();
const ReportDef& outpatient_report();
const ReportDef& registrations_report();
const ReportDef& revenue_report();
const ReportDef& outstanding_report();
const ReportDef& movement_report();
const ReportDef& stock_report();
const ReportDef& staff_activity_report();

}  // namespace medivane
