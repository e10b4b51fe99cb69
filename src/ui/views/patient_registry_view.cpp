#include "ui/views/patient_registry_view.h"

#include "db/database.h"

namespace medivane {

PatientRegistryView::PatientRegistryView(Database& db, QWidget* parent) : QWidget(parent), db_(db) { setObjectName("PatientRegistryView"); }

}  // namespace medivane
