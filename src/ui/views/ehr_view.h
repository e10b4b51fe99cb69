#pragma once
#include <QWidget>

#include "ui/views/refreshable.h"

namespace medivane {

class Database;

class EHRView : public QWidget, public Refreshable {
    Q_OBJECT
public:
    EHRView(Database& db, QWidget* parent = nullptr);
    void refresh_data() override {}

private:
    Database& db_;
};

}  // namespace medivane
