/*
 * Reports a failed action in a critical prompt and a failed load in a label inside the view. The
 * label is looked up by its object name, so no pointer to it is kept anywhere. The first failure
 * creates it; later ones reuse it, and a success only hides it.
 */
#include "ui/components/guarded.h"

#include <QBoxLayout>
#include <QLabel>
#include <QWidget>

#include "ui/components/prompts.h"

namespace medivane {

namespace {

constexpr const char* kNoticeName = "load_error_notice";

// Searching direct children only keeps a nested view's notice from being taken for this view's
// own.
QLabel* notice_of(QWidget* view) {
    return view ? view->findChild<QLabel*>(kNoticeName, Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

QString unexpected_error_text() { return "An unexpected error stopped this action."; }

void report_action_failure(QWidget* parent, const QString& message) {
    Prompts::get().critical(parent, "Action Failed", message);
}

void show_load_error(QWidget* view, const QString& message) {
    if (!view) return;
    QLabel* notice = notice_of(view);
    if (!notice) {
        notice = new QLabel(view);
        notice->setObjectName(kNoticeName);
        notice->setTextFormat(Qt::PlainText);
        notice->setWordWrap(true);
        notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
        notice->setAccessibleName("Load error");
        if (auto* box = qobject_cast<QBoxLayout*>(view->layout())) box->insertWidget(0, notice);
    }
    // The text is set before the geometry below, because heightForWidth measures the wrapped text.
    notice->setText("\u26A0\uFE0F This view could not be loaded: " + message);
    if (!view->layout()) {
        // A view without a layout gets the notice across its top.
        notice->setGeometry(0, 0, view->width(), notice->heightForWidth(view->width()));
        notice->raise();
    }
    notice->show();
}

void clear_load_error(QWidget* view) {
    if (QLabel* notice = notice_of(view)) notice->hide();
}

QLabel* load_error_notice(QWidget* view) {
    QLabel* notice = notice_of(view);
    // isHidden, unlike isVisible, still finds the notice while the view itself is off screen.
    return notice && !notice->isHidden() ? notice : nullptr;
}

}  // namespace medivane
