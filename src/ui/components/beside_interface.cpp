/*
 * Starts the work on a second thread and runs a local event loop until it ends, so the interface
 * keeps repainting. The worker shares the done flag, the loop and the exception slot with this
 * stack frame, so the thread must be joined before the function leaves.
 */
#include "ui/components/beside_interface.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <thread>

namespace medivane {

void run_beside_interface(QWidget* busy, const QString& title, const QString& label, int show_after_ms,
                          const std::function<void()>& work, std::atomic<bool>* cancel,
                          const std::function<int()>& permille) {
    QWidget* window = busy->window() == busy ? nullptr : busy->window();
    QProgressDialog progress(label, cancel ? "Cancel" : QString(), 0, 1000, window);
    progress.setObjectName("ImportProgress");
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(show_after_ms);
    // Reaching the maximum of 1000 must not reset or close the box while the work still runs.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    if (cancel) QObject::connect(&progress, &QProgressDialog::canceled, [cancel] { *cancel = true; });
    progress.setValue(0);

    // Until the box shows, the busy widget takes no clicks (no second import meanwhile).
    busy->setEnabled(false);
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();  // read after the join below
        }
        done = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (permille) progress.setValue(permille());
    });
    poll.start();
    // If the work ends after this test, its queued quit is delivered once the loop runs, so the
    // wakeup is not lost.
    if (!done) loop.exec();
    worker.join();
    busy->setEnabled(true);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace medivane
