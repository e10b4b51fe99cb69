#pragma once
// The administrators' staff module: every account, a page at a time, with
// creation of doctors and staff, (de)activation and password resets.
#include <QString>
#include <QWidget>

#include "ui/views/refreshable.h"

class QPushButton;
class QTableWidget;

namespace medivane {

class Database;
class PaginationWidget;

class StaffManagementView : public QWidget, public Refreshable, public SessionView {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;

    StaffManagementView(Database& db, QWidget* parent = nullptr);
    void refresh_data() override;
    // The first page.
    void reset_session() override;

    // The signed-in account, which may not be disabled from here.
    void set_current_user_id(const QString& id) { current_user_id_ = id; }

public slots:
    // Reads the current page of accounts and fills the table.
    void populate_table();
    void toggle_user_status(const QString& user_id, bool active);
    void reset_password(const QString& user_id, const QString& username);
    void open_add_doctor();
    void open_add_staff();

private:
    void reload();

    Database& db_;
    QString current_user_id_;
    QTableWidget* table_;
    PaginationWidget* pager_;
};

}  // namespace medivane
