#pragma once
// The workstation's application object. Its notify() is the last net under
// the guards of every action and load: an exception that still leaves an
// event handler is printed and reported as "Action Failed" instead of ending
// the program. Unwinding through Qt's own frames is not fully safe, which is
// why the guards, not this, are where errors are meant to stop.
#include <QApplication>

namespace medivane {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Prints an error that escaped to the top and shows it over the receiver's
// window; while one such box is open, later ones are only printed.
void report_escaped_error(QObject* receiver, const QString& message);

}  // namespace medivane
