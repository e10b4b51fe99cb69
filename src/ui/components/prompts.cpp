#include "ui/components/prompts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileIconProvider>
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
namespace {
// Types and icons from the name and stat() alone. Qt's own providers ask
// QMimeDatabase, which opens a file to read its first bytes whenever the name
// does not settle the type (medivane.db-wal, medivane.db-shm); closing that
// descriptor drops every POSIX lock SQLite holds on the file.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override {
        if (info.isRoot()) return icon(Drive);
        return icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override {
        if (info.isRoot()) return "Drive";
        if (info.isDir()) return "Folder";
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QString("File") : suffix.toUpper() + " File";
    }
};

struct FileChooser {
    QFileDialog::FileMode mode;
    QFileDialog::AcceptMode accept;
    QString start;  // a folder, or a file name (in its folder) to suggest
    QString filter;
};

// Every file and folder chooser: Qt's own widgets with the name-only
// provider, never a platform dialog, which would list the folder with the
// platform's own type sniffing inside this process.
QString choose(QWidget* parent, const QString& title, const FileChooser& how) {
    NameOnlyIconProvider icons;  // outlives the dialog
    // The constructor already lists a folder (the last one visited), so no
    // platform dialog may be made even for a moment: the option alone would
    // come after it.
    const bool no_native_before = QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QFileDialog dialog(parent, title);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, no_native_before);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Before the event loop runs: the model asks the provider only on this
    // thread, when the listing arrives.
    dialog.setIconProvider(&icons);
    dialog.setFileMode(how.mode);
    dialog.setAcceptMode(how.accept);
    if (how.mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!how.filter.isEmpty()) dialog.setNameFilter(how.filter);
    if (!how.start.isEmpty()) {
        const QFileInfo start(how.start);
        if (start.isDir()) {
            dialog.setDirectory(start.absoluteFilePath());
        } else {
            if (QFileInfo(start.absolutePath()).isDir()) dialog.setDirectory(start.absolutePath());
            dialog.selectFile(start.fileName());
        }
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles().value(0);
}
}  // namespace

QString Prompts::open_file(QWidget* parent, const QString& title, const QString& filter) {
    return choose(parent, title, {QFileDialog::ExistingFile, QFileDialog::AcceptOpen, {}, filter});
}
QString Prompts::save_file(QWidget* parent, const QString& title, const QString& suggested, const QString& filter) {
    return choose(parent, title, {QFileDialog::AnyFile, QFileDialog::AcceptSave, suggested, filter});
}

QString Prompts::choose_folder(QWidget* parent, const QString& title, const QString& start) {
    return choose(parent, title, {QFileDialog::Directory, QFileDialog::AcceptOpen, start, {}});
}

Prompts& Prompts::get() { return *current(); }

void Prompts::install(std::unique_ptr<Prompts> prompts) {
    current() = prompts ? std::move(prompts) : std::make_unique<Prompts>();
}

}  // namespace medivane
