#include "ui/application.h"

#include <QWidget>
#include <cstdio>
#include <exception>

#include "ui/components/guarded.h"

namespace medivane {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        report_escaped_error(receiver, QString::fromUtf8(e.what()));
    } catch (...) {
        report_escaped_error(receiver, unexpected_error_text());
    }
    return false;
}

void report_escaped_error(QObject* receiver, const QString& message) {
    std::fprintf(stderr, "An error reached the event loop: %s\n", qUtf8Printable(message));
    // The box runs an event loop of its own; an event that fails again meanwhile
    // (a paint, a timer) must not stack boxes on it.
    static bool reporting = false;
    if (reporting) return;
    reporting = true;
    struct Done {
        ~Done() { reporting = false; }
    } done;
    auto* widget = qobject_cast<QWidget*>(receiver);
    report_action_failure(widget ? widget->window() : nullptr, message);
}

}  // namespace medivane
