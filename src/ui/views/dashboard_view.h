#pragma once
#include <QWidget>

#include "ui/views/refreshable.h"

namespace medivane {

class Database;

class DashboardView : public QWidget, public Refreshable {
    Q_OBJECT
public:
    DashboardView(Database& db, QWidget* parent = nullptr);
    void refresh_data() override {}
signals:
    void navigate_to_signal(int index, const QString& title);
private:
    Database& db_;
};

}  // namespace medivane
