// Opens the main window over a store file, signed in as the administrator,
// the way the program does after its sign-in, and keeps it open until killed:
// the window-frame test looks at it under a real window manager.
//   main_window_driver DB_PATH
#include <QApplication>
#include <cstdio>
#include <exception>

#include "db/database.h"
#include "ui/main_window.h"
#include "ui/styles.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: main_window_driver DB_PATH\n");
        return 2;
    }
    QApplication app(argc, argv);
    app.setStyleSheet(medivane::DARK_THEME);
    try {
        medivane::Database db(argv[1], std::string("Admin-Pass-1"));
        const auto admin = db.get_active_account("admin");
        if (!admin) {
            std::fprintf(stderr, "no administrator account\n");
            return 1;
        }
        medivane::MainWindow window(db, *admin);
        window.show();
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
