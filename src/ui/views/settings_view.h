#pragma once
#include <QWidget>

namespace medivane {

class Database;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(Database& db, QWidget* parent = nullptr);

private:
    Database& db_;
};

}  // namespace medivane
