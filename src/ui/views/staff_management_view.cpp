/*
 * Shows the staff accounts one page at a time in a read-only table, with buttons to add accounts,
 * enable or disable them and reset passwords. Filling the table asks the database for the user
 * count, gives it to the pager, then fetches the rows for the offset and limit the pager returns.
 * Page changes, accepted add dialogs and accepted status changes all end in the same reload, so
 * the table is rebuilt from the database and not patched row by row. Each row's buttons carry that
 * account's id into the handlers, which run the staff commands.
 */
#include "ui/components/cards.h"
#include "ui/views/staff_management_view.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "db/database.h"
#include "services/commands/staff.h"
#include "ui/components/pagination.h"
#include "ui/components/buttons.h"
#include "ui/components/guarded.h"
#include "ui/components/prompts.h"
#include "ui/components/table_helpers.h"
#include "ui/dialogs/staff_dialogs.h"
#include "ui/styles.h"

namespace medivane {

namespace {

// The values are the table's column indexes, 0 for kUsername up to 6 for kActions. They must stay
// in the same order as the header list given to setup_table, or cells land under the wrong
// heading.
enum Column { kUsername, kFullName, kRole, kDepartment, kStatus, kLastLogin, kActions };

QString qtext(const Row& row, const char* column) { return QString::fromStdString(row.text(column)); }

}  // namespace

StaffManagementView::StaffManagementView(Database& db, QWidget* parent) : QWidget(parent), db_(db) {
    setObjectName("StaffManagementView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(16);

    auto* top = new QHBoxLayout();
    top->setSpacing(14);
    top->addStretch();
    QPushButton* add_doctor = styled_button(this, QString::fromUtf8("🩺 Onboard New Doctor"), "primary-button",
                                            "add_doctor_button");
    QPushButton* add_staff = styled_button(this, QString::fromUtf8("👥 Add Staff Member"), "success-button",
                                           "add_staff_button");
    top->addWidget(add_doctor);
    top->addWidget(add_staff);
    layout->addLayout(top);

    auto* card = content_card(this);
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(12, 12, 12, 12);
    card_layout->setSpacing(8);
    table_ = new QTableWidget(card);
    table_->setAccessibleName("Staff accounts");
    table_->setObjectName("staff_table");
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setup_table(table_,
                {{"Username"},
                 {"Full Name", ColumnMode::Name},
                 {"Role", ColumnMode::Share},
                 {"Department", ColumnMode::Share},
                 {"Status", ColumnMode::Share},
                 {"Last Login", ColumnMode::Share},
                 {"Actions", ColumnMode::Fixed, 180}},
                38);
    pager_ = new PaginationWidget(kPageSize, {}, card);
    pager_->setObjectName("staff_pager");
    card_layout->addWidget(table_);
    card_layout->addWidget(pager_);
    layout->addWidget(card, 1);

    // Only the two add buttons and the pager are connected here; the row buttons are connected
    // each time the table is filled.
    connect(add_doctor, &QPushButton::clicked, this, &StaffManagementView::open_add_doctor);
    connect(add_staff, &QPushButton::clicked, this, &StaffManagementView::open_add_staff);
    connect(pager_, &PaginationWidget::page_changed, this, &StaffManagementView::reload);

    // The first fill comes last because populate_table uses both table_ and pager_, which must
    // exist by then.
    reload();
}

// Fills the table directly, without the loaded wrapper that reload uses, so an exception from a
// query passes on to the caller.
void StaffManagementView::refresh_data() { populate_table(); }

void StaffManagementView::reload() {
    loaded(this, [this] { populate_table(); });
}

void StaffManagementView::reset_session() { pager_->reset(); }

void StaffManagementView::populate_table() {
    // The pager gets the current count before it is asked for an offset, since accounts may have
    // been added since the last fill.
    pager_->set_total(static_cast<int>(db_.count_users()));
    const auto [offset, limit] = pager_->get_offset_limit();
    const Rows page = db_.get_users_page(offset, limit);
    const bool dark = window_is_dark(this);

    table_->clearContents();
    table_->setRowCount(static_cast<int>(page.size()));
    for (int r = 0; r < static_cast<int>(page.size()); ++r) {
        const Row& user = page[static_cast<std::size_t>(r)];
        const QString id = qtext(user, "id");
        const QString username = qtext(user, "username");
        // Only a stored 1 counts as active; null or any other number shows as Disabled and offers
        // Enable.
        const bool active = !user.is_null("is_active") && user.integer("is_active") == 1;

        set_text_cell(table_, r, kUsername, username);
        set_text_cell(table_, r, kFullName, qtext(user, "full_name"));
        QTableWidgetItem* role = set_text_cell(table_, r, kRole, qtext(user, "role"));
        QFont bold = role->font();
        bold.setBold(true);
        role->setFont(bold);
        // The colour depends on the theme read at the start of this fill, so it stays as it is
        // until the next one.
        role->setForeground(QColor(get_role_color(role->text(), dark)));
        set_text_cell(table_, r, kDepartment, qtext(user, "department"));
        set_status_cell(table_, r, kStatus, active ? "Active" : "Disabled", dark);
        // A null and an empty last_login both end as an empty string here, which the cell shows as
        // "Never".
        const QString last = user.is_null("last_login") ? QString() : qtext(user, "last_login");
        set_text_cell(table_, r, kLastLogin, last.isEmpty() ? "Never" : last);

        auto* actions = new QWidget(table_);
        auto* row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        QPushButton* toggle =
            active ? styled_button(actions, "Disable", "table-action-danger", "toggle_status_button")
                   : styled_button(actions, "Enable", "table-action-success", "toggle_status_button");
        QPushButton* reset = styled_button(actions, "Reset Pwd", "table-action-btn", "reset_password_button");
        // Buttons in a table have no label of their own beside them: name the account.
        toggle->setAccessibleName(QString("%1 %2").arg(toggle->text(), username));
        reset->setAccessibleName(QString("Reset password of %1").arg(username));
        row->addWidget(toggle);
        row->addWidget(reset);
        // The table takes ownership of the widget, and the two buttons go with it as its children.
        table_->setCellWidget(r, kActions, actions);

        // The lambdas copy id, username and active because these locals end with each loop pass.
        // The click asks for the opposite of the state shown: on an active row it passes false,
        // which disables the account.
        connect(toggle, &QPushButton::clicked, this, [this, id, active] { toggle_user_status(id, !active); });
        connect(reset, &QPushButton::clicked, this, [this, id, username] { reset_password(id, username); });
    }
}

// The table is reloaded only when the command is accepted; after a refusal the row keeps its
// present state and button.
void StaffManagementView::toggle_user_status(const QString& user_id, bool active) {
    // The command refuses the signed-in account itself and the last administrator.
    if (command_accepted(db_, this, "Not Allowed",
                         [&](CommandContext& c) { return update_user_status(c, user_id.toStdString(), active); }))
        reload();
}

void StaffManagementView::reset_password(const QString& user_id, const QString& username) {
    const std::optional<QString> password = Prompts::get().get_password(
        this, "Reset Staff Password", QString("Enter new password for '%1':").arg(username));
    // A missing or empty answer ends quietly. Three spaces are not empty but trim to nothing, so
    // they get the warning below instead.
    if (!password || password->isEmpty()) return;
    if (password->trimmed().isEmpty()) {
        Prompts::get().warning(this, "Required Fields", "The new password cannot be blank.");
        return;
    }
    // Exactly as typed.
    if (!command_accepted(db_, this, "Failed", [&](CommandContext& c) {
            return reset_user_password(c, user_id.toStdString(), password->toStdString());
        }))
        return;
    // No reload is needed here, as no column shows anything about the password.
    Prompts::get().information(this, "Password Updated",
                               QString("Password for '%1' was successfully reset.").arg(username));
}

// The dialog is modal, and exec returns once it closes. Anything but Accepted leaves the table as
// it was.
void StaffManagementView::open_add_doctor() {
    CreateDoctorDialog dialog(db_, this);
    if (dialog.exec() == QDialog::Accepted) reload();
}

void StaffManagementView::open_add_staff() {
    CreateStaffDialog dialog(db_, this);
    if (dialog.exec() == QDialog::Accepted) reload();
}

}  // namespace medivane
