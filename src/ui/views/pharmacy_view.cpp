#include "ui/views/pharmacy_view.h"

#include "db/database.h"

namespace medivane {

PharmacyView::PharmacyView(Database& db, QWidget* parent) : QWidget(parent), db_(db) { setObjectName("PharmacyView"); }

}  // namespace medivane
