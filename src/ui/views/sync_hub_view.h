#pragma once
#include <QWidget>

#include "ui/views/refreshable.h"

namespace medivane {

class Database;

class SyncHubView : public QWidget, public Refreshable {
    Q_OBJECT
public:
    SyncHubView(Database& db, QWidget* parent = nullptr);
    void refresh_data() override {}
signals:
    void trigger_sync_signal();
private:
    Database& db_;
};

}  // namespace medivane
