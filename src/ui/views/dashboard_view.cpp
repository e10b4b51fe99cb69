#include "ui/views/dashboard_view.h"

#include "db/database.h"

namespace medivane {

DashboardView::DashboardView(Database& db, QWidget* parent) : QWidget(parent), db_(db) { setObjectName("DashboardView"); }

}  // namespace medivane
