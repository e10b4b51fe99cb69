#pragma once
// The one seam for every modal box that is not a view's own dialog. Views and
// dialogs call Prompts::get(); tests install a fake that records what was
// shown and answers in advance.
#include <QMessageBox>
#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace medivane {

class Prompts {
public:
    virtual ~Prompts() = default;

    virtual void warning(QWidget* parent, const QString& title, const QString& text);
    virtual void critical(QWidget* parent, const QString& title, const QString& text);
    virtual void information(QWidget* parent, const QString& title, const QString& text);
    // Yes/No question; true for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text);
    // Text input; nothing when cancelled.
    virtual std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                            const QString& initial = QString());
    // Masked text input (passwords); nothing when cancelled. The label is plain text.
    virtual std::optional<QString> get_password(QWidget* parent, const QString& title, const QString& label);
    // Integer input; nothing when cancelled.
    virtual std::optional<int> get_int(QWidget* parent, const QString& title, const QString& label, int value,
                                       int min, int max);
    // File dialogs; an empty text when cancelled. The default ones open no
    // file while they list a folder (the database's may be among them).
    virtual QString open_file(QWidget* parent, const QString& title, const QString& filter);
    virtual QString save_file(QWidget* parent, const QString& title, const QString& suggested, const QString& filter);
    // Folder chooser; an empty text when cancelled.
    virtual QString choose_folder(QWidget* parent, const QString& title, const QString& start);

    static Prompts& get();
    // Installs another implementation (tests); nullptr restores the default.
    static void install(std::unique_ptr<Prompts> prompts);
};

}  // namespace medivane
