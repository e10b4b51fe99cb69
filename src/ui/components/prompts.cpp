#include "ui/components/prompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>

namespace medivane {

namespace {
std::unique_ptr<Prompts>& current() {
    static std::unique_ptr<Prompts> p = std::make_unique<Prompts>();
    return p;
}
}  // namespace

namespace {
// Stored names and store messages are shown as they are, never as markup.
int show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}
}  // namespace

void Prompts::warning(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Warning, title, text);
}
void Prompts::critical(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Critical, title, text);
}
void Prompts::information(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Information, title, text);
}
bool Prompts::question(QWidget* parent, const QString& title, const QString& text) {
    return show_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}
std::optional<QString> Prompts::get_text(QWidget* parent, const QString& title, const QString& label,
                                         const QString& initial) {
    bool ok = false;
    QString t = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return t;
}
std::optional<QString> Prompts::get_password(QWidget* parent, const QString& title, const QString& label) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextEchoMode(QLineEdit::Password);
    // The label may name a stored user name: show it as it is, never as markup.
    for (QLabel* l : dialog.findChildren<QLabel*>()) l->setTextFormat(Qt::PlainText);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}
std::optional<int> Prompts::get_int(QWidget* parent, const QString& title, const QString& label, int value, int min,
                                    int max) {
    bool ok = false;
    int v = QInputDialog::getInt(parent, title, label, value, min, max, 1, &ok);
    if (!ok) return std::nullopt;
    return v;
}
QString Prompts::open_file(QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}
QString Prompts::save_file(QWidget* parent, const QString& title, const QString& suggested, const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

QString Prompts::choose_folder(QWidget* parent, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, title, start);
}

Prompts& Prompts::get() { return *current(); }

void Prompts::install(std::unique_ptr<Prompts> prompts) {
    current() = prompts ? std::move(prompts) : std::make_unique<Prompts>();
}

}  // namespace medivane
