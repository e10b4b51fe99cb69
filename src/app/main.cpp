#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "core/allocator.h"
#include "core/command_line.h"
#include "core/paths.h"
#include "db/backup.h"
#include "db/database.h"
#include "services/backup_command.h"
#include "ui/application.h"
#include "ui/components/guarded.h"
#include "ui/dialogs/first_run_dialog.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/main_window.h"
#include "ui/report_command.h"
#include "ui/styles.h"

using namespace medivane;

int main(int argc, char** argv) {
    // --help, --version and unknown options: answered before anything opens.
    if (const auto status = answer_command_line(argc, argv)) return *status;
    if (is_backup_command(argc, argv)) {
        // No window: the same database the workstation would open.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName("Orvanta HMS Enterprise");
        return run_backup_command(argc, argv, database_location(QCoreApplication::applicationDirPath()).path.toStdString());
    }
    if (is_report_command(argc, argv)) {
        // No window: a PDF needs fonts, which need a display only in name.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QGuiApplication app(argc, argv);
        QCoreApplication::setApplicationName("Orvanta HMS Enterprise");
        return run_report_command(argc, argv, database_location(QCoreApplication::applicationDirPath()).path.toStdString());
    }
    setenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1", 1);
    setenv("TK_SILENCE_DEPRECATION", "1", 1);
    keep_freed_memory();
    if (argc > 1) return refuse_mode(argv[1]);  // the window takes no arguments

    Application app(argc, argv);
    QApplication::setApplicationName("Orvanta HMS Enterprise");
    QApplication::setApplicationDisplayName("Orvanta Hospital Management System");
    QApplication::setDesktopFileName("org.medivane.workstation");  // the menu entry's icon and name
    // Before the first dialog, so sign-in already wears the dark theme.
    app.setStyleSheet(DARK_THEME);

    const DatabaseLocation where = database_location(QApplication::applicationDirPath());
    const QString notice = fallback_notice(where);
    if (where.fallback)
        std::fprintf(stderr, "The program's folder cannot be written; the database is %s\n",
                     qUtf8Printable(where.path));

    std::optional<std::string> admin_password;
    if (const char* env = std::getenv("MEDIVANE_ADMIN_PASSWORD"); env && *env) admin_password = env;

    // The lock is held from before the store opens until after it has closed,
    // so a restore refuses to replace the file while this workstation has any
    // connection to it. Everything declared below goes first when main
    // returns: the window and its services, then the store, then the lock.
    WorkstationStore workstation(where.path.toStdString());
    if (workstation.restore_in_progress()) {
        std::fprintf(stderr, "A restore of %s is in progress; start the workstation when it has finished.\n",
                     qUtf8Printable(where.path));
        return 1;
    }

    Database* db = nullptr;
    try {
        db = &workstation.open(admin_password);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Cannot open the database %s: %s\n", qUtf8Printable(where.path), e.what());
        return 1;
    }

    try {
        if (db->needs_first_run_admin()) {
            FirstRunDialog first_run;
            if (first_run.exec() != QDialog::Accepted) return 0;
            db->write_first_run_admin(first_run.password().toStdString());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Cannot write the administrator account: %s\n", e.what());
        return 1;
    }

    LoginDialog login(*db);
    // Said once: the next start finds the file already this version's.
    const QString upgraded = QString::fromStdString(db->upgrade_notice());
    if (!upgraded.isEmpty()) std::fprintf(stderr, "%s\n", qUtf8Printable(upgraded));
    login.set_notice(notice.isEmpty() || upgraded.isEmpty() ? notice + upgraded : notice + "\n\n" + upgraded);
    if (login.exec() != QDialog::Accepted || !login.authenticated_user) return 0;

    BackgroundServices services;
    services.start_sync_worker = true;
    services.start_lan_server = true;
    try {
        MainWindow window(*db, *login.authenticated_user, services);
        window.show();
        return app.exec();
    } catch (const std::exception& e) {
        // Views and actions catch their own errors; this is the last net, so
        // the user is told why the window went rather than seeing it vanish.
        std::fprintf(stderr, "The workstation stopped on an error: %s\n", e.what());
        report_action_failure(nullptr, QString::fromUtf8(e.what()));
        return 1;
    }
}
