#pragma once
// The thirteen modules of the workstation: their place in the main window's view
// stack, their sidebar label and header title, and the roles that may use them.
// The sidebar, the main window and the LAN API all read this one table.
#include <string_view>
#include <vector>

#include "core/roles.h"

namespace medivane {

enum ViewIndex : int {
    kDashboardView = 0,
    kPatientRegistryView = 1,
    kAppointmentsView = 2,
    kBedManagementView = 3,
    kEHRView = 4,
    kPharmacyView = 5,
    kPOSView = 6,
    kBillingView = 7,
    kStaffManagementView = 8,
    kSyncHubView = 9,
    kSettingsView = 10,
    kAuditLogView = 11,
    kReportsView = 12,
    kViewCount = 13,
};

struct Module {
    int index;           // place in the main window's view stack
    const char* label;   // sidebar button text
    const char* title;   // header title when opened from the sidebar
    std::vector<const char*> roles;
};

// The thirteen modules in view-index order.
const std::vector<Module>& module_table();

// True when the role may open the module at this view index.
bool role_may_open(std::string_view role, int index);

}  // namespace medivane
