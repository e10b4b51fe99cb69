/*
 * Ties each module index to a factory, a reload flag and an optional hook for the signed-in user,
 * and looks up header titles by index. The table holds functions rather than widgets, so a view
 * exists only once a caller runs its build. Views that need no wiring share one template factory,
 * while the dashboard, sync hub and settings entries connect signals between the new view, the
 * window and its services before handing the view back.
 */
#include "ui/view_table.h"

#include "services/backup_service.h"
#include "services/lan_server.h"
#include "ui/components/header.h"
#include "ui/main_window.h"
#include "ui/views/appointments_view.h"
#include "ui/views/audit_log_view.h"
#include "ui/views/bed_management_view.h"
#include "ui/views/billing_view.h"
#include "ui/views/dashboard_view.h"
#include "ui/views/ehr_view.h"
#include "ui/views/patient_registry_view.h"
#include "ui/views/pharmacy_view.h"
#include "ui/views/pos_view.h"
#include "ui/views/reports_view.h"
#include "ui/views/settings_view.h"
#include "ui/views/staff_management_view.h"
#include "ui/views/sync_hub_view.h"

namespace medivane {

namespace {

// Fits any view whose constructor takes the database and a parent widget. The window becomes the
// Qt parent and so deletes the view with itself.
template <class View>
QWidget* plain(Database& db, MainWindow& window) {
    return new View(db, &window);
}

}  // namespace

const std::vector<ViewEntry>& view_table() {
    // Built on the first call and kept for the life of the program, so references to entries stay
    // valid. The functions capture nothing and get the database and window afresh at each call.
    static const std::vector<ViewEntry> table = {
        {kDashboardView, true,
         [](Database& db, MainWindow& window) -> QWidget* {
             auto* view = new DashboardView(db, &window);
             QObject::connect(view, &DashboardView::navigate_to_signal, &window, &MainWindow::navigate_to_view);
             return view;
         }},
        {kPatientRegistryView, true, plain<PatientRegistryView>},
        {kAppointmentsView, true, plain<AppointmentsView>},
        {kBedManagementView, true, plain<BedManagementView>},
        {kEHRView, true, plain<EHRView>},
        {kPharmacyView, true, plain<PharmacyView>},
        {kPOSView, false, plain<POSView>,
         [](QWidget* view, const Row& user) {
             // The hook receives a bare QWidget, so the cast gives null for another type and the
             // name is then not set.
             if (auto* pos = qobject_cast<POSView*>(view))
                 pos->set_cashier_name(QString::fromStdString(user.text("full_name")));
         }},
        {kBillingView, true, plain<BillingView>},
        {kStaffManagementView, true, plain<StaffManagementView>},
        {kSyncHubView, true,
         [](Database& db, MainWindow& window) -> QWidget* {
             auto* view = new SyncHubView(db, &window);
             QObject::connect(view, &SyncHubView::trigger_sync_signal, &window, &MainWindow::trigger_sync);
             // The banner follows the worker: its state, and what each pass sent.
             if (SyncWorker* worker = window.sync_worker()) {
                 // A window without a worker still gets a working view, only without these two
                 // connections. The view is the receiver, so Qt drops them when it is destroyed.
                 QObject::connect(worker, &SyncWorker::sync_status_signal, view, &SyncHubView::show_sync_status);
                 QObject::connect(worker, &SyncWorker::pass_signal, view, &SyncHubView::show_pass);
             }
             return view;
         }},
        {kSettingsView, false,
         [](Database& db, MainWindow& window) -> QWidget* {
             auto* view = new SettingsView(db, &window);
             // Devices are told the address the server really answers on.
             if (const LANServer* lan = window.lan_server()) view->set_lan_state(describe_lan(lan, window.lan_certificate()));
             QObject::connect(view->backup_service(), &BackupService::automatic_finished, &window,
                              &MainWindow::on_automatic_backup_finished);
             // Comes after the connection above, so that the result of a backup that ends early
             // still reaches the window.
             view->start_automatic_backups();
             return view;
         }},
        {kAuditLogView, true, plain<AuditLogView>},
        {kReportsView, true, plain<ReportsView>},
    };
    return table;
}

QString view_title(int index) {
    const auto& modules = module_table();
    // The range is tested on the signed value, since -1 cast to size_t would become a huge index.
    // An index outside the table gives a null string.
    if (index < 0 || index >= static_cast<int>(modules.size())) return {};
    return QString::fromUtf8(modules[static_cast<std::size_t>(index)].title);
}

}  // namespace medivane
