#include "ui/views/staff_management_view.h"

#include "db/database.h"

namespace medivane {

StaffManagementView::StaffManagementView(Database& db, QWidget* parent) : QWidget(parent), db_(db) { setObjectName("StaffManagementView"); }

}  // namespace medivane
