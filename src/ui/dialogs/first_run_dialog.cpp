/*
 * Asks for a new administrator password twice and hands it to the caller. Both the button and
 * Enter in the second field lead to submit(), which accepts only a non-empty password that matches
 * its repetition. Nothing is stored or sent from here: the caller reads password() after
 * acceptance and creates the account.
 */
#include "ui/dialogs/first_run_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/components/prompts.h"
#include "ui/styles.h"

namespace medivane {

FirstRunDialog::FirstRunDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Medivane Hospital Workstation - First Start");
    setFixedWidth(560);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(16);

    auto* title = new QLabel(QString::fromUtf8("\u2726 Welcome to Medivane"), this);
    title->setStyleSheet("font-size: 18px; font-weight: bold;");
    set_tone(title, Tone::Accent);
    auto* intro = new QLabel(
        "This workstation has no staff accounts yet. Choose the password of the "
        "administrator account \"admin\". You will sign in with it next.",
        this);
    intro->setWordWrap(true);

    password_input_ = new QLineEdit(this);
    password_input_->setObjectName("admin_password_input");
    password_input_->setEchoMode(QLineEdit::Password);
    password_input_->setPlaceholderText("Administrator password");
    confirm_input_ = new QLineEdit(this);
    confirm_input_->setObjectName("admin_confirm_input");
    confirm_input_->setEchoMode(QLineEdit::Password);
    confirm_input_->setPlaceholderText("Type the password again");

    auto* button = new QPushButton("Create Administrator Account", this);
    button->setObjectName("create_admin_button");
    button->setProperty("class", "primary-button");
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(38);
    // With auto-default on, Enter in the second field could submit twice, once through
    // returnPressed and once through the button.
    button->setAutoDefault(false);

    layout->addWidget(title);
    layout->addWidget(intro);
    layout->addWidget(new QLabel("Administrator password:", this));
    layout->addWidget(password_input_);
    layout->addWidget(new QLabel("Confirm password:", this));
    layout->addWidget(confirm_input_);
    layout->addWidget(button);

    connect(button, &QPushButton::clicked, this, &FirstRunDialog::submit);
    connect(confirm_input_, &QLineEdit::returnPressed, this, &FirstRunDialog::submit);
}

void FirstRunDialog::submit() {
    // Not trimmed: spaces are part of the password and must be typed the same way in both fields.
    const QString pw = password_input_->text();
    if (pw.isEmpty()) {
        Prompts::get().warning(this, "Required", "Please enter an administrator password.");
        return;
    }
    if (pw != confirm_input_->text()) {
        Prompts::get().warning(this, "Passwords Differ", "The two passwords do not match. Please type them again.");
        // Only the repetition is emptied, so the first entry stays and can be confirmed again.
        confirm_input_->clear();
        return;
    }
    // Set before accept(), so the password is there when the caller resumes.
    accepted_password_ = pw;
    accept();
}

}  // namespace medivane
