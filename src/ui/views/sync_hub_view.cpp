#include "ui/views/sync_hub_view.h"

#include "db/database.h"

namespace medivane {

SyncHubView::SyncHubView(Database& db, QWidget* parent) : QWidget(parent), db_(db) { setObjectName("SyncHubView"); }

}  // namespace medivane
