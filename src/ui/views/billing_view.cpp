#include "ui/views/billing_view.h"

#include "db/database.h"

namespace medivane {

BillingView::BillingView(Database& db, QWidget* parent) : QWidget(parent), db_(db) { setObjectName("BillingView"); }

}  // namespace medivane
