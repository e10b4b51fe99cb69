#pragma once
#include <QWidget>

#include "ui/views/refreshable.h"

namespace medivane {

class Database;

class BedManagementView : public QWidget, public Refreshable {
    Q_OBJECT
public:
    BedManagementView(Database& db, QWidget* parent = nullptr);
    void refresh_data() override {}

private:
    Database& db_;
};

}  // namespace medivane
