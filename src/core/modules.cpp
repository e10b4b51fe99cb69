/*
 * Holds the table of modules and answers from it whether a role may open one. role_may_open() uses
 * the view index as a position in the table, so the entries must stand in ViewIndex order: one
 * moved out of place would have its roles checked for another view.
 */
#include "core/modules.h"

namespace medivane {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<Module>& module_table() {
    static const std::vector<Module> modules = {
        {kDashboardView, "📊  Overview Dashboard", "Dashboard", {"ADMIN", "DOCTOR", "NURSE"}},
        {kPatientRegistryView, "👥  Patient Registry", "Patient Registry", {"ADMIN", "DOCTOR", "NURSE"}},
        {kAppointmentsView, "📅  Appointments & OPD", "Appointments & OPD", {"ADMIN", "DOCTOR", "NURSE"}},
        {kBedManagementView, "🛏️  Beds & IPD Wards", "Beds & Inpatient Wards", {"ADMIN", "NURSE", "DOCTOR"}},
        {kEHRView, "📋  EHR & Prescriptions", "EHR & Clinical Prescriptions", {"ADMIN", "DOCTOR"}},
        {kPharmacyView, "💊  Pharmacy & Inventory", "Pharmacy & Medication Stock", {"ADMIN", "PHARMACIST"}},
        {kPOSView, "⚡  Point of Sale (POS)", "Point of Sale (POS) Counter", {"ADMIN", "BILLING_CLERK", "PHARMACIST"}},
        {kBillingView, "💳  Billing & Invoices", "Billing & Cashier Register", {"ADMIN", "BILLING_CLERK"}},
        {kStaffManagementView, "🩺  Staff & Doctors", "Staff Directory & Doctor Creation", {"ADMIN"}},
        {kSyncHubView, "🔄  Offline Sync Hub", "Offline Sync Hub & Ledger", {"ADMIN"}},
        {kSettingsView, "⚙️  Hospital Settings", "Hospital Settings", {"ADMIN"}},
        {kAuditLogView, "🛡️  Audit Log", "Audit Log", {"ADMIN"}},
        // Each role sees only the reports it may make (role_may_make).
        {kReportsView, "📈  Reports", "Reports", {"ADMIN", "BILLING_CLERK", "PHARMACIST"}},
    };
    return modules;
}

bool role_may_open(std::string_view role, int index) {
    const auto& modules = module_table();
    // Tested before the cast below, which would turn -1 into a huge position. An index outside the
    // table is refused for every role.
    if (index < 0 || index >= static_cast<int>(modules.size())) return false;
    const auto& roles = modules[static_cast<std::size_t>(index)].roles;
    return role_may_use(role, std::span<const char* const>(roles.data(), roles.size()));
}

}  // namespace medivane
