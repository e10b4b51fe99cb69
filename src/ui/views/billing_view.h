#pragma once
#include <QWidget>

#include "ui/views/refreshable.h"

namespace medivane {

class Database;

class BillingView : public QWidget, public Refreshable {
    Q_OBJECT
public:
    BillingView(Database& db, QWidget* parent = nullptr);
    void refresh_data() override {}

private:
    Database& db_;
};

}  // namespace medivane
