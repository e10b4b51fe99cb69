#pragma once
#include <QDialog>

#include "core/row.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace medivane {

class Database;

// The sign-in dialog, shown at start-up and again after every sign-out.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(Database& db, QWidget* parent = nullptr);

    // The signed-in account's row, every column; empty before a successful sign-in.
    OptRow authenticated_user;

    // A warning shown above the fields (plain text, wrapped), such as where
    // the database is when its usual place could not be used; "" hides it.
    void set_notice(const QString& text);

public slots:
    void do_login();

private:
    Database& db_;
    QLineEdit* username_input_;
    QLineEdit* password_input_;
    QPushButton* login_button_;
    QLabel* notice_;
};

}  // namespace medivane
