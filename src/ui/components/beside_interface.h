#pragma once
// Long work (reading a large file, a big import) on a thread of its own while
// the interface keeps drawing.
#include <QString>
#include <atomic>
#include <functional>

class QWidget;

namespace medivane {

// Runs work on its own thread and returns when it has ended. The busy widget
// takes no clicks meanwhile; a progress box titled `title` appears when the
// work outlasts show_after_ms. With a cancel flag the box offers Cancel, which
// sets the flag for the work to notice. The box is gone when this returns, so
// no later message sits behind it.
//
// Whatever the work throws is caught on its thread and thrown again here, on
// the interface thread, for the caller's guard to report: an exception never
// ends the worker's thread, and so the program.
void run_beside_interface(QWidget* busy, const QString& title, const QString& label, int show_after_ms,
                          const std::function<void()>& work, std::atomic<bool>* cancel = nullptr,
                          const std::function<int()>& permille = {});

}  // namespace medivane
