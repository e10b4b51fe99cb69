#pragma once
// The safety net under every view: nothing a user action or a reload throws
// (a StoreError past the busy timeout, a full disk, a value SQLite refuses)
// may leave a slot and end the program. Actions report in an "Action Failed"
// box and keep what the user entered; reloads report in a notice inside the
// view, which keeps what it showed, so the rest of the window goes on working.
#include <QString>
#include <exception>
#include <utility>

class QLabel;
class QWidget;

namespace medivane {

// Shows "Action Failed" with the message as plain text, over the parent.
void report_action_failure(QWidget* parent, const QString& message);

// Shows the failure of a load in the view's notice, making the notice if needed.
void show_load_error(QWidget* view, const QString& message);
// Hides the view's notice; a load has just succeeded.
void clear_load_error(QWidget* view);
// The view's notice while it shows a failed load; null otherwise.
QLabel* load_error_notice(QWidget* view);

QString unexpected_error_text();

// Runs a user action. True when it ran to its end (including its own refusals
// and the failures it reports itself); false when it threw and was reported.
template <class F>
bool guarded(QWidget* parent, F&& action) {
    try {
        std::forward<F>(action)();
        return true;
    } catch (const std::exception& e) {
        report_action_failure(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        report_action_failure(parent, unexpected_error_text());
    }
    return false;
}

// Runs one load of a view (its refresh, a page, a search). A success clears
// the view's notice, a failure shows it there; neither opens a box. Loads are
// not nested: the callers wrap the outermost read only.
template <class F>
bool loaded(QWidget* view, F&& load) {
    try {
        std::forward<F>(load)();
    } catch (const std::exception& e) {
        show_load_error(view, QString::fromUtf8(e.what()));
        return false;
    } catch (...) {
        show_load_error(view, unexpected_error_text());
        return false;
    }
    clear_load_error(view);
    return true;
}

}  // namespace medivane
