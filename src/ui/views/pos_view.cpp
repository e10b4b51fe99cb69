#include "ui/views/pos_view.h"

#include "db/database.h"

namespace medivane {

POSView::POSView(Database& db, QWidget* parent) : QWidget(parent), db_(db) { setObjectName("POSView"); }

}  // namespace medivane
