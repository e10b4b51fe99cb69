#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/text.h"
#include "db/database.h"
#include "services/lan_server.h"
#include "services/revision_source.h"
#include "ui/components/header.h"
#include "ui/components/sidebar.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/components/prompts.h"
#include "ui/styles.h"
#include "ui/view_table.h"
#include "ui/views/refreshable.h"

namespace medivane {

MainWindow::MainWindow(Database& db, const Row& user, BackgroundServices services, QWidget* parent)
    : QMainWindow(parent), db_(db), current_user_(user), services_(std::move(services)) {
    setWindowTitle("Medivane Hospital Management Desktop Workstation");
    resize(1380, 860);
    setMinimumSize(1080, 720);

    if (services_.start_sync_worker) start_sync_worker();
    if (services_.start_lan_server) start_lan_server();
    if (services_.revisions) {
        try {
            last_known_revision_ = services_.revisions->revision();
        } catch (...) {
            // The first tick takes whatever the counter says then.
        }
    }

    live_update_timer_ = new QTimer(this);
    live_update_timer_->setInterval(kLiveUpdateMs);
    connect(live_update_timer_, &QTimer::timeout, this, &MainWindow::check_live_updates);
    live_update_timer_->start();

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    sidebar_ = new Sidebar(central);
    row->addWidget(sidebar_);

    auto* body = new QWidget(central);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new Header(body);
    stack_ = new QStackedWidget(body);
    column->addWidget(header_);
    column->addWidget(stack_);
    row->addWidget(body, 1);
    setCentralWidget(central);

    connect(sidebar_, &Sidebar::navigate_signal, this, &MainWindow::navigate_to_view);
    connect(sidebar_, &Sidebar::logout_signal, this, &MainWindow::prompt_logout);
    connect(header_, &Header::toggle_theme_signal, this, &MainWindow::toggle_theme);
    connect(header_, &Header::language_changed_signal, this, &MainWindow::on_language_changed);

    for (const ViewEntry& entry : view_table()) stack_->addWidget(entry.build(db_, *this));
    no_module_page_ = new QWidget(this);
    no_module_page_->setObjectName("no_module_page");
    stack_->addWidget(no_module_page_);

    if (lan_server_) header_->set_lan_port(lan_server_->port());

    apply_user_session(current_user_);
}

MainWindow::~MainWindow() { run_close_order(); }

void MainWindow::start_sync_worker() {
    sync_worker_ = new SyncWorker(db_, this, services_.sync_timing, services_.sync_senders);
    // Emitted on the worker's thread, delivered queued here after construction.
    connect(sync_worker_, &SyncWorker::sync_status_signal, this, &MainWindow::on_sync_status_update);
    connect(sync_worker_, &SyncWorker::sync_finished_signal, this, &MainWindow::on_sync_finished);
    connect(sync_worker_, &SyncWorker::log_signal, this, &MainWindow::on_sync_log);
    sync_worker_->start();
    services_.trigger_sync = [this] { sync_worker_->trigger_sync(); };
    services_.stop_sync_worker = [this] { sync_worker_->stop(); };
}

void MainWindow::start_lan_server() {
    std::int64_t port = 8080;
    try {
        port = parse_int(db_.get_setting("lan_port", "8080")).value_or(8080);
    } catch (const std::exception&) {
        // An unreadable setting leaves the default port.
    }
    if (port < 1 || port > 65535) port = 8080;
    lan_server_ = std::make_unique<LANServer>(db_, static_cast<int>(port));
    lan_server_->start();
    services_.revisions = lan_server_.get();
    services_.stop_lan_server = [this] { lan_server_->stop(); };
}

QWidget* MainWindow::view(int index) const {
    return index >= 0 && index < kViewCount ? stack_->widget(index) : nullptr;
}

void MainWindow::install_view(int index, QWidget* new_view) {
    if (index < 0 || index >= kViewCount || !new_view) return;
    const int shown = stack_->currentIndex();
    QWidget* old = stack_->widget(index);
    stack_->insertWidget(index, new_view);
    stack_->removeWidget(old);
    old->deleteLater();
    stack_->setCurrentIndex(shown);
}

bool MainWindow::is_stale(int index) const { return index >= 0 && index < kViewCount && stale_[index]; }

void MainWindow::refresh_view(int index) {
    if (index < 0 || index >= kViewCount || !view_table()[index].refreshed_by_shell) return;
    auto* r = dynamic_cast<Refreshable*>(view(index));
    if (!r) return;
    stale_[index] = false;
    try {
        r->refresh_data();
    } catch (const std::exception& e) {
        // A view that cannot reload keeps what it showed; the window goes on.
        Prompts::get().critical(this, "Refresh Failed", QString::fromStdString(e.what()));
    }
}

void MainWindow::refresh_or_mark_stale(int index) {
    if (index < 0 || index >= kViewCount || !view_table()[index].refreshed_by_shell) return;
    if (stack_->currentIndex() == index)
        refresh_view(index);
    else
        stale_[index] = true;
}

void MainWindow::navigate_to_view(int index, const QString& title) {
    const auto& buttons = sidebar_->buttons();
    // The role rule: only modules with a button in the sidebar may open, whoever asks.
    if (std::none_of(buttons.begin(), buttons.end(), [index](const auto& b) { return b.index == index; })) return;
    stack_->setCurrentIndex(index);
    sidebar_->set_active_button(index);
    header_->set_title(title);
    refresh_view(index);
}

void MainWindow::apply_user_session(const Row& user) {
    current_user_ = user;
    sidebar_->set_user(user);
    header_->set_user_role(QString::fromStdString(user.text("role")));
    for (const ViewEntry& entry : view_table())
        if (entry.on_user) entry.on_user(view(entry.index), user);
    const auto& buttons = sidebar_->buttons();
    if (!buttons.empty())
        navigate_to_view(buttons.front().index, buttons.front().title);
    else
        show_no_module();
}

void MainWindow::show_no_module() {
    stack_->setCurrentWidget(no_module_page_);
    header_->set_title(QString());
}

void MainWindow::prompt_logout() {
    hide();
    LoginDialog dialog(db_);
    if (dialog.exec() == QDialog::Accepted && dialog.authenticated_user) {
        // Navigation has just reloaded the view on screen; the rest reload when shown.
        apply_user_session(*dialog.authenticated_user);
        for (int i = 0; i < kViewCount; ++i)
            if (i != stack_->currentIndex() && view_table()[i].refreshed_by_shell) stale_[i] = true;
        show();
        return;
    }
    run_close_order();
    // quit() rather than exit(): it does nothing outside the event loop instead
    // of cutting short every loop that starts later.
    QCoreApplication::quit();
}

void MainWindow::refresh_all_views() {
    // Reloading eleven views on a large file freezes the window for seconds;
    // what is off screen reloads when it is next shown instead.
    for (int i = 0; i < kViewCount; ++i) refresh_or_mark_stale(i);
}

void MainWindow::trigger_sync() {
    if (services_.trigger_sync) services_.trigger_sync();
}

void MainWindow::on_sync_status_update(const QString& status, const QString& message) {
    header_->set_sync_status(status, message);
}

void MainWindow::on_sync_finished(int) { refresh_all_views(); }

void MainWindow::on_sync_log(const QString&, const QString&, const QString&) { refresh_or_mark_stale(kSyncHubView); }

void MainWindow::on_language_changed(const QString&) {
    sidebar_->rebuild_nav();
    refresh_all_views();
}

void MainWindow::toggle_theme() {
    is_dark_ = !is_dark_;
    qApp->setStyleSheet(is_dark_ ? DARK_THEME : LIGHT_THEME);
}

void MainWindow::check_live_updates() {
    if (!services_.revisions) return;
    try {
        const std::int64_t revision = services_.revisions->revision();
        if (revision == last_known_revision_) return;
        last_known_revision_ = revision;
        refresh_view(stack_->currentIndex());
    } catch (...) {
        // The next tick tries again.
    }
}

void MainWindow::run_close_order() {
    if (closed_) return;
    closed_ = true;
    live_update_timer_->stop();
    if (services_.stop_sync_worker) services_.stop_sync_worker();
    if (services_.stop_lan_server) services_.stop_lan_server();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    run_close_order();
    event->accept();
}

}  // namespace medivane
