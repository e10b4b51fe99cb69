#pragma once
// The main window's one table of module views: how each is built, whether the
// shell reloads it, and what it is told when a user signs in. The header title
// and the roles come from the module table in core.
#include <QString>
#include <functional>
#include <vector>

#include "core/modules.h"
#include "core/row.h"

class QWidget;

namespace medivane {

class Database;
class MainWindow;

struct ViewEntry {
    int index;
    // Views the shell never reloads (the point of sale's cart, the settings
    // form being edited) are neither refreshed nor marked stale.
    bool refreshed_by_shell;
    // Builds the view with the window as parent and makes its extra wiring.
    std::function<QWidget*(Database& db, MainWindow& window)> build;
    // Called with the user each time a user is installed; may be empty.
    std::function<void(QWidget* view, const Row& user)> on_user = {};
};

// The module views in index order.
const std::vector<ViewEntry>& view_table();

// The header title of the module at a view index.
QString view_title(int index);

}  // namespace medivane
