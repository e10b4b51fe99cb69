#include "ui/views/settings_view.h"

#include "db/database.h"

namespace medivane {

SettingsView::SettingsView(Database& db, QWidget* parent) : QWidget(parent), db_(db) { setObjectName("SettingsView"); }

}  // namespace medivane
