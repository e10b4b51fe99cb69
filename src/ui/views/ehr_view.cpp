#include "ui/views/ehr_view.h"

#include "db/database.h"

namespace medivane {

EHRView::EHRView(Database& db, QWidget* parent) : QWidget(parent), db_(db) { setObjectName("EHRView"); }

}  // namespace medivane
