#pragma once
#include <QWidget>

namespace medivane {

class Database;

class POSView : public QWidget {
    Q_OBJECT
public:
    POSView(Database& db, QWidget* parent = nullptr);

    void set_cashier_name(const QString& name) { cashier_name_ = name; }
    const QString& cashier_name() const { return cashier_name_; }

private:
    Database& db_;
    QString cashier_name_;
};

}  // namespace medivane
