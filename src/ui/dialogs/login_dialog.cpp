/*
 * Signs a staff member in against the database. The button and Enter in the password field both
 * lead to do_login(), which checks that both fields are filled, asks authenticate_user() and, on
 * success, leaves the user in authenticated_user and accepts the dialog. A rejected login or an
 * exception shows a prompt and keeps the dialog open for another try. Callers can put a message
 * above the fields with set_notice().
 */
#include "ui/dialogs/login_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "db/database.h"
#include "ui/components/keyed_text.h"
#include "ui/components/prompts.h"
#include "ui/styles.h"

namespace medivane {

LoginDialog::LoginDialog(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setWindowTitle("Medivane Hospital Workstation - Secure Sign In");
    setFixedWidth(560);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(16);

    auto* brand = new QLabel(QString::fromUtf8("\u2726 Medivane Hospital Management"), this);
    brand->setObjectName("login_brand");
    brand->setStyleSheet("font-size: 18px; font-weight: bold;");
    set_tone(brand, Tone::Accent);
    auto* suite = new QLabel("INDUSTRIAL ENTERPRISE CLINICAL SUITE", this);
    suite->setObjectName("login_suite");
    suite->setStyleSheet("font-size: 10px; font-weight: bold; letter-spacing: 1px;");
    set_tone(suite, Tone::Muted);

    notice_ = new QLabel(this);
    notice_->setObjectName("login_notice");
    // Shows the notice literally, so markup characters in the text are not interpreted.
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setStyleSheet("font-weight: bold;");
    set_tone(notice_, Tone::Warning);
    // Hidden until set_notice() supplies text, so an empty label takes no room in the layout.
    notice_->hide();

    username_input_ = new QLineEdit(this);
    username_input_->setObjectName("username_input");
    username_input_->setPlaceholderText("Enter your staff or admin username");

    password_input_ = new QLineEdit(this);
    password_input_->setObjectName("password_input");
    password_input_->setPlaceholderText("Enter your password");
    password_input_->setEchoMode(QLineEdit::Password);

    login_button_ = new QPushButton(this);
    set_pointed_text(login_button_, QString::fromUtf8("Sign In to Workstation \u2192"));
    login_button_->setObjectName("login_button");
    login_button_->setProperty("class", "primary-button");
    login_button_->setCursor(Qt::PointingHandCursor);
    login_button_->setFixedHeight(38);
    // Enter in the password field submits; the button must not also fire as the dialog's default.
    login_button_->setAutoDefault(false);

    layout->addWidget(brand);
    layout->addWidget(suite);
    layout->addWidget(notice_);
    layout->addWidget(new QLabel("Username:", this));
    layout->addWidget(username_input_);
    layout->addWidget(new QLabel("Password:", this));
    layout->addWidget(password_input_);
    layout->addWidget(login_button_);

    connect(login_button_, &QPushButton::clicked, this, &LoginDialog::do_login);
    connect(password_input_, &QLineEdit::returnPressed, this, &LoginDialog::do_login);
}

// Empty text hides the notice again.
void LoginDialog::set_notice(const QString& text) {
    notice_->setText(text);
    notice_->setVisible(!text.isEmpty());
}

void LoginDialog::do_login() {
    // Stray spaces around the username are dropped, while the password is passed on exactly as
    // typed, because spaces may belong to it.
    const QString username = username_input_->text().trimmed();
    const QString password = password_input_->text();
    if (username.isEmpty() || password.isEmpty()) {
        Prompts::get().warning(this, "Required", "Please enter both username and password.");
        return;
    }
    try {
        auto [user, message] = db_.authenticate_user(username.toStdString(), password.toStdString());
        // Without a user, the message says why, and it is shown as the database worded it.
        if (!user) {
            Prompts::get().critical(this, "Access Denied", QString::fromStdString(message));
            return;
        }
        // Moved into the member before accept(), so the caller finds the user there once the
        // dialog closes.
        authenticated_user = std::move(user);
        accept();
    } catch (const std::exception& e) {
        Prompts::get().critical(this, "Access Denied", QString::fromStdString(e.what()));
    }
}

}  // namespace medivane
