/*
 * Builds the form for the upstream URI and its password, saves both through the settings command,
 * and tries a connection on a worker thread. The stored URI stays in stored_url_ while the box
 * starts with its masked form; saving and testing both read the box through typed_url, which turns
 * an unedited box back into the stored text. A test disables its button, runs test_upstream on
 * tester_ and queues the outcome back to the interface thread, where show_test_result enables the
 * button again.
 */
#include "ui/components/regional_database_settings.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/text.h"
#include "db/database.h"
#include "services/commands/settings.h"
#include "services/desk_session.h"
#include "services/pg_sender.h"
#include "ui/components/buttons.h"
#include "ui/components/labels.h"
#include "ui/components/prompts.h"
#include "ui/components/qt_text.h"

namespace medivane {

RegionalDatabaseSettings::RegionalDatabaseSettings(Database& db, QWidget* parent) : QWidget(parent), db_(db) {
    setObjectName("RegionalDatabaseSettings");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* intro = new QLabel(
        "Every change is sent to the region's PostgreSQL database named here. Without one, changes stay on this "
        "computer. The password is kept in " +
            qs(passfile_for(db_.path())) + ", readable by this computer's user only, never in the settings.",
        this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    stored_url_ = trim(db_.get_setting("upstream_url", ""));
    url_input_ = new QLineEdit(qs(mask_password(stored_url_)), this);
    url_input_->setObjectName("upstream_url_input");
    url_input_->setPlaceholderText("postgresql://medivane@regional-db:5432/region?sslmode=verify-full");
    password_input_ = new QLineEdit(this);
    password_input_->setObjectName("upstream_password_input");
    password_input_->setEchoMode(QLineEdit::Password);
    password_input_->setPlaceholderText("Leave empty to keep the stored password");
    workstation_label_ = plain_label(this, "workstation_id_label");
    acked_label_ = plain_label(this, "last_acked_label");

    auto* form = new QFormLayout();
    form->setSpacing(10);
    form->addRow("Upstream URI:", url_input_);
    form->addRow("Password:", password_input_);
    form->addRow("Workstation ID:", workstation_label_);
    form->addRow("Last acknowledged outbox ID:", acked_label_);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout();
    test_button_ = styled_button(this, QString::fromUtf8("🔌 Test Connection"), "", "test_connection_button");
    save_button_ =
        styled_button(this, QString::fromUtf8("💾 Save Regional Database"), "primary-button", "save_upstream_button");
    buttons->addWidget(test_button_);
    buttons->addWidget(save_button_);
    buttons->addStretch();
    layout->addLayout(buttons);
    result_label_ = plain_label(this, "connection_result");
    result_label_->setWordWrap(true);
    layout->addWidget(result_label_);

    connect(test_button_, &QPushButton::clicked, this, &RegionalDatabaseSettings::test_connection);
    connect(save_button_, &QPushButton::clicked, this, &RegionalDatabaseSettings::save_upstream);
    refresh_status();
}

RegionalDatabaseSettings::~RegionalDatabaseSettings() {
    // Destroying a joinable std::thread ends the program, and the worker still needs this object
    // to queue its result on.
    if (tester_.joinable()) tester_.join();
}

void RegionalDatabaseSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Read again at each showing, so the page does not keep the ids it had when it was built.
    refresh_status();
}

void RegionalDatabaseSettings::refresh_status() {
    // This runs from the constructor and from showEvent, so a failed read ends here as a label
    // text and does not escape into Qt's event handling.
    try {
        workstation_label_->setText(qs(db_.get_setting("workstation_id", "")));
        const std::string acked = db_.get_setting("last_acked_outbox_id", "");
        acked_label_->setText(acked.empty() ? QString("None yet") : qs(acked));
    } catch (const std::exception&) {
        acked_label_->setText("Unknown");
    }
}

std::string RegionalDatabaseSettings::typed_url() const {
    const std::string typed = trim(url_input_->text().toStdString());
    // Shown masked; left as shown, it means the stored text.
    return typed == mask_password(stored_url_) ? stored_url_ : typed;
}

void RegionalDatabaseSettings::save_upstream() {
    const std::string typed = typed_url();
    try {
        CommandContext ctx = desk_context(db_);
        const auto r = save_regional_database(ctx, typed, password_input_->text().toStdString());
        // A refusal or an exception leaves both boxes as typed, so the user can correct the entry
        // and save again.
        if (!r) {
            Prompts::get().warning(this, "Regional Database", qs(r.message()));
            return;
        }
    } catch (const std::exception& e) {
        Prompts::get().critical(this, "Save Failed", qs(e.what()));
        return;
    }
    // Read back from the settings, so that stored_url_ and the box follow what the command stored
    // and not what was typed.
    const std::string url = db_.get_setting("upstream_url", "");
    stored_url_ = url;
    url_input_->setText(qs(url));
    password_input_->clear();
    Prompts::get().information(this, "Saved",
                               url.empty() ? "No regional database: changes stay on this computer."
                                           : "Regional database saved. Changes go there from the next sync pass.");
}

void RegionalDatabaseSettings::test_connection() {
    // The password is taken out of the URI here and travels to the test as a separate argument.
    const auto [url, password_in_url] = split_password(typed_url());
    if (url.empty()) {
        show_test_result(false, "No regional database is named.");
        return;
    }
    const std::string typed_password = password_input_->text().toStdString();
    // A password typed in its own box wins over one inside the URI. With neither, the test gets an
    // empty password and the passfile's path.
    const std::string password = typed_password.empty() ? password_in_url : typed_password;
    const std::string passfile = passfile_in_use(db_.path());
    // Assigning to a std::thread that is still joinable ends the program, so the earlier one is
    // joined before tester_ is reused.
    if (tester_.joinable()) tester_.join();  // the last one has reported
    test_button_->setEnabled(false);
    result_label_->setText("Connecting...");
    // The server may take seconds to answer, or never: not on this thread.
    tester_ = std::thread([this, url, passfile, password] {
        const UpstreamCheck check = test_upstream(url, passfile, kTestTimeoutS, password);
        // Dropped if this widget is gone by then.
        QMetaObject::invokeMethod(
            this, [this, check] { show_test_result(check.ok, qs(check.text)); }, Qt::QueuedConnection);
    });
}

void RegionalDatabaseSettings::show_test_result(bool ok, const QString& text) {
    test_button_->setEnabled(true);
    result_label_->setText((ok ? QString::fromUtf8("✅ ") : QString::fromUtf8("❌ ")) + text);
}

}  // namespace medivane
