#pragma once
// The left column: brand, the module buttons the current role may use, and the
// footer card with the signed-in user. Its module table is the role rule of the
// whole workstation: the main window opens only modules shown here.
#include <QString>
#include <QWidget>
#include <vector>

#include "core/modules.h"
#include "core/row.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace medivane {

class Sidebar : public QWidget {
    Q_OBJECT
public:
    struct NavButton {
        QPushButton* button;
        int index;
        QString title;
    };

    explicit Sidebar(QWidget* parent = nullptr);

    void set_user(const Row& user);
    void rebuild_nav();
    void set_active_button(int index);

    const std::vector<NavButton>& buttons() const { return buttons_; }
    int current_index() const { return current_index_; }

signals:
    void navigate_signal(int index, const QString& title);
    void logout_signal();

private:
    OptRow current_user_;
    std::vector<NavButton> buttons_;
    int current_index_ = 0;

    QScrollArea* nav_area_;
    QVBoxLayout* nav_layout_;
    QLabel* user_name_;
    QLabel* user_role_;
};

}  // namespace medivane
