#include "ui/views/appointments_view.h"

#include "db/database.h"

namespace medivane {

AppointmentsView::AppointmentsView(Database& db, QWidget* parent) : QWidget(parent), db_(db) { setObjectName("AppointmentsView"); }

}  // namespace medivane
