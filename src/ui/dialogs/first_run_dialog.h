#pragma once
#include <QDialog>

class QLineEdit;
class QLabel;

namespace medivane {

// Asked once, on a first start without MEDIVANE_ADMIN_PASSWORD: the password
// of the administrator account "admin", typed twice.
class FirstRunDialog : public QDialog {
    Q_OBJECT
public:
    explicit FirstRunDialog(QWidget* parent = nullptr);

    // The accepted password; empty until the dialog is accepted.
    QString password() const { return accepted_password_; }

public slots:
    void submit();

private:
    QLineEdit* password_input_;
    QLineEdit* confirm_input_;
    QString accepted_password_;
};

}  // namespace medivane
