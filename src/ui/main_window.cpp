#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "core/text.h"
#include "core/clock.h"
#include "db/database.h"
#include "services/backup_service.h"
#include "services/lan_server.h"
#include "services/commands/settings.h"
#include "services/i18n.h"
#include "services/network.h"
#include "services/revision_source.h"
#include "ui/components/guarded.h"
#include "ui/components/header.h"
#include "ui/components/keyed_text.h"
#include "ui/components/sidebar.h"
#include "ui/dialogs/login_dialog.h"
#include "services/desk_session.h"
#include "ui/components/prompts.h"
#include "ui/styles.h"
#include "ui/view_table.h"
#include "ui/window_size.h"
#include "ui/views/refreshable.h"
#include "ui/views/settings_view.h"

namespace medivane {

MainWindow::MainWindow(Database& db, const Row& user, BackgroundServices services, QWidget* parent)
    : QMainWindow(parent), db_(db), current_user_(user), services_(std::move(services)) {
    setWindowTitle("Medivane Hospital Management Desktop Workstation");
    const QScreen* shown_on = screen();
    const QSize available = shown_on ? shown_on->availableGeometry().size() : QSize();
    resize(first_window_size(available));
    setMinimumSize(kSmallestWindowSize);
    // The size restored from maximized is the fitted one above.
    if (starts_maximized(available)) setWindowState(Qt::WindowMaximized);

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
    if (lan_server_ && lan_server_->tls_running() && lan_certificate_ && lan_certificate_->own) {
        certificate_timer_ = new QTimer(this);
        certificate_timer_->setInterval(kCertificateCheckMs);
        connect(certificate_timer_, &QTimer::timeout, this, &MainWindow::renew_certificate_if_due);
        certificate_timer_->start();
    }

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

    // Building the views starts the backup schedule, whose first check runs
    // beside the interface: the sign-in speaks of what was remembered before it.
    failure_at_start_ = BackupService::last_failure(db_);
    restore_language();
    for (const ViewEntry& entry : view_table()) stack_->addWidget(build_view(entry));
    no_module_page_ = new QWidget(this);
    no_module_page_->setObjectName("no_module_page");
    stack_->addWidget(no_module_page_);
    apply_language();

    if (lan_server_) header_->set_lan_state(describe_lan(lan_server_.get(), lan_certificate()));

    apply_user_session(current_user_);
    started_ = true;
}

MainWindow::~MainWindow() {
    run_close_order();
    if (closed_by_user_) {
        // Recorded once the sync pass in hand has ended: closing never waits
        // on the store, and the record never waits behind a blocked pass.
        if (sync_worker_) sync_worker_->wait();
        record_sign_out("signed out (window closed)");
    }
    // The counter goes with the server; desk writes made later raise none.
    if (lan_server_ && DeskSession::revision() == &lan_server_->revision_counter()) DeskSession::set_revision(nullptr);
}

QWidget* MainWindow::build_view(const ViewEntry& entry) {
    // Views load through the safety net and do not throw; should one still,
    // its slot says so and every other module of the window works.
    try {
        return entry.build(db_, *this);
    } catch (const std::exception& e) {
        auto* page = new QWidget(this);
        page->setObjectName("unavailable_view");
        new QVBoxLayout(page);
        show_load_error(page, QString::fromUtf8(e.what()));
        return page;
    }
}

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
    // Unreadable settings leave the defaults: the server starts whatever the store says.
    const auto setting = [this](const char* key, const char* fallback) {
        try {
            return db_.get_setting(key, fallback);
        } catch (const std::exception&) {
            return std::string(fallback);
        }
    };
    const auto port_setting = [&](const char* key, int fallback) {
        const std::int64_t port = parse_int(setting(key, std::to_string(fallback).c_str())).value_or(fallback);
        return port < 1 || port > 65535 ? fallback : static_cast<int>(port);
    };
    lan_server_ = std::make_unique<LANServer>(db_, port_setting("lan_port", 8080));
    try {
        lan_certificate_ = workstation_certificate(db_);
    } catch (const std::exception& e) {
        lan_certificate_ = LanCertificate{};
        lan_certificate_->problem = std::string("The certificate could not be prepared: ") + e.what();
    }
    // A certificate that cannot be served leaves the plain listener alone; the header and Settings say why.
    if (lan_certificate_->usable())
        lan_server_->enable_tls({lan_certificate_->cert_pem, lan_certificate_->key_pem, port_setting("lan_tls_port", 8443)});
    lan_server_->set_policy(setting("lan_plain_http", "1") != "0", split_origins(setting("lan_allowed_origins", "")));
    lan_server_->start();
    services_.revisions = lan_server_.get();
    DeskSession::set_revision(&lan_server_->revision_counter());
    services_.stop_lan_server = [this] { lan_server_->stop(); };
}

void MainWindow::renew_certificate_if_due() {
    if (!lan_server_ || !lan_server_->tls_running() || !lan_certificate_ || !lan_certificate_->own) return;
    LanCertificate checked;
    try {
        checked = workstation_certificate(db_);
    } catch (const std::exception&) {
        return;  // the next check tries again; the certificate served is still valid
    }
    if (checked.renewed.empty() || !checked.usable()) return;
    lan_server_->replace_certificate(checked.cert_pem, checked.key_pem);
    lan_certificate_ = std::move(checked);
    const LanState state = describe_lan(lan_server_.get(), lan_certificate());
    header_->set_lan_state(state);
    if (auto* settings = dynamic_cast<SettingsView*>(view(kSettingsView))) settings->set_lan_state(state);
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
    // A view that cannot reload keeps what it showed and says so in place;
    // no box, which a timer would raise again every few seconds.
    loaded(view(index), [r] { r->refresh_data(); });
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
    DeskSession::sign_in(user);
    sidebar_->set_user(user);
    header_->set_user_role(QString::fromStdString(user.text("role")));
    for (const ViewEntry& entry : view_table())
        if (entry.on_user) entry.on_user(view(entry.index), user);
    const auto& buttons = sidebar_->buttons();
    if (!buttons.empty())
        navigate_to_view(buttons.front().index, buttons.front().title);
    else
        show_no_module();
    show_backup_failure(true);
}

void MainWindow::show_backup_failure(bool signing_in) {
    // The administrator is whoever may open the settings, where backups are set up.
    std::optional<QString> failure;
    if (role_may_open(current_user_.text("role"), kSettingsView))
        failure = started_ ? BackupService::last_failure(db_) : failure_at_start_;
    header_->set_backup_failure(failure.value_or(QString()));
    if (failure && signing_in) Prompts::get().warning(this, "Automatic Backup Failed", *failure);
}

void MainWindow::on_automatic_backup_finished() { show_backup_failure(false); }

void MainWindow::show_no_module() {
    stack_->setCurrentWidget(no_module_page_);
    header_->set_title(QString());
}

void MainWindow::end_session() {
    // Open dialogs hold the last user's input too. Rejected here, each one's
    // own loop ends once control goes back to it, and nothing is saved.
    for (QDialog* dialog : findChildren<QDialog*>())
        if (dialog->isVisible()) dialog->reject();
    for (int i = 0; i < kViewCount; ++i)
        if (auto* v = dynamic_cast<SessionView*>(view(i))) loaded(view(i), [v] { v->reset_session(); });
}

void MainWindow::record_sign_out(const char* summary) {
    if (!DeskSession::account().has("id")) return;  // nobody signed in, or already recorded
    try {
        desk_context(db_).record(audit_of("sign_out", "session", DeskSession::account().text("id"), "", summary));
    } catch (const std::exception&) {
        // A store that cannot write must not keep the user signed in at an unattended desk.
    }
    DeskSession::sign_out();
}

void MainWindow::prompt_logout() {
    record_sign_out("signed out");
    end_session();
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
    // Reloading every view on a large file freezes the window for seconds;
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

void MainWindow::restore_language() {
    std::string code = "en";
    try {
        code = db_.get_setting("language", "en");
    } catch (const std::exception&) {
        // An unreadable setting starts in English.
    }
    i18n::set_language("en");
    i18n::set_language(code);  // an unknown code leaves English
    header_->show_language(QString::fromStdString(i18n::get_current_language()));
}

void MainWindow::apply_language() {
    qApp->setLayoutDirection(i18n::get_current_language() == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
    retranslate(this);
}

void MainWindow::on_language_changed(const QString& code) {
    apply_language();
    // The choice is the workstation's: whoever signs in next finds it too.
    QString problem;
    try {
        CommandContext ctx = desk_context(db_);
        if (const auto r = save_language(ctx, code.toStdString()); !r) problem = QString::fromStdString(r.message());
    } catch (const std::exception& e) {
        problem = QString::fromStdString(e.what());
    }
    if (!problem.isEmpty())
        Prompts::get().warning(this, "Language Not Saved",
                               "The language is in use now but the next start will not remember it:\n" + problem);
    sidebar_->rebuild_nav();
    refresh_all_views();
}

void MainWindow::toggle_theme() {
    is_dark_ = !is_dark_;
    qApp->setStyleSheet(is_dark_ ? DARK_THEME : LIGHT_THEME);
    // Cells coloured by status were drawn for the other theme.
    refresh_all_views();
}

void MainWindow::warn_if_files_replaced() {
    if (told_files_replaced_ || db_.files_intact()) return;
    told_files_replaced_ = true;
    Prompts::get().critical(this, "Database Changed", Database::kFilesReplacedMessage);
}

void MainWindow::check_live_updates() {
    warn_if_files_replaced();
    bool date_changed = false;
    try {
        if (const std::string today = clock::date_text(); today != stock_date_) {
            db_.settle_expired_stock();
            date_changed = !stock_date_.empty();
            stock_date_ = today;
        }
    } catch (...) {
        // The next tick tries again.
    }
    if (date_changed) refresh_view(stack_->currentIndex());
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
    closed_by_user_ = true;
    run_close_order();
    event->accept();
}

bool MainWindow::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowStateChange:
        // Restored from maximized: the window manager puts back the size the
        // window had, which may not fit with its frame.
        if (windowState() == Qt::WindowNoState) frame_fit_pending_ = true;
        break;
    case QEvent::Move:
    case QEvent::Resize: fit_frame_to_screen(); break;
    default: break;
    }
    return QMainWindow::event(event);
}

void MainWindow::fit_frame_to_screen() {
    if (!frame_fit_pending_ || !windowHandle() || !screen()) return;
    // The frame is known only once the window manager has put it round the
    // window; without a window manager there is none to fit.
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull()) return;
    frame_fit_pending_ = false;
    const QRect available = screen()->availableGeometry();
    // A 1366×768 screen less a task bar and a title bar has less room than the
    // smallest size: the whole frame on screen comes first.
    const QSize smallest = kSmallestWindowSize.boundedTo(available.size().shrunkBy(frame));
    const bool lowered = smallest != minimumSize();
    if (lowered) setMinimumSize(smallest);
    if (windowState() == Qt::WindowMaximized) {
        // The window manager maximized it within the old smallest size: again with the new one.
        if (lowered) {
            setWindowState(Qt::WindowNoState);
            setWindowState(Qt::WindowMaximized);
        }
        return;
    }
    if (windowState() != Qt::WindowNoState) return;
    const QRect fitted = fit_frame(geometry(), frame, available, smallest);
    if (fitted != geometry()) setGeometry(fitted);
}

}  // namespace medivane
