#pragma once
#include <QWidget>

#include "ui/views/refreshable.h"

namespace medivane {

class Database;

class PatientRegistryView : public QWidget, public Refreshable {
    Q_OBJECT
public:
    PatientRegistryView(Database& db, QWidget* parent = nullptr);
    void refresh_data() override {}

private:
    Database& db_;
};

}  // namespace medivane
