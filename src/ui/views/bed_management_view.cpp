#include "ui/views/bed_management_view.h"

#include "db/database.h"

namespace medivane {

BedManagementView::BedManagementView(Database& db, QWidget* parent) : QWidget(parent), db_(db) { setObjectName("BedManagementView"); }

}  // namespace medivane
