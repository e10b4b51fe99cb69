#pragma once
// The one top-level window: sidebar, header and the view stack of the
// modules at fixed indexes. It routes navigation through the role rule of the
// sidebar, swaps users and themes, and keeps the visible view fresh.
#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/modules.h"
#include "core/row.h"
#include "services/lan_certificate.h"
#include "services/sync_service.h"

class QStackedWidget;
class QTimer;

namespace medivane {

class Database;
class Header;
class RevisionSource;
class Sidebar;

// The background services that run beside the window. Any may be absent.
struct BackgroundServices {
    // Polled every 2500 ms; a change means a LAN client wrote.
    RevisionSource* revisions = nullptr;
    // Asks the sync worker for an immediate pass.
    std::function<void()> trigger_sync;
    // Second and third steps of the close order.
    std::function<void()> stop_sync_worker;
    std::function<void()> stop_lan_server;
    // Create and start the sync worker with these intervals; the window then
    // wires its signals, triggers it, stops it in the close order and owns it.
    bool start_sync_worker = false;
    SyncTiming sync_timing = {};
    // Where the worker sends; empty for the regional PostgreSQL database.
    SenderFactory sync_senders = {};
    // Create and start the LAN server on the lan_port setting; the window then
    // polls it, stops it in the close order and owns it.
    bool start_lan_server = false;
};

class LANServer;
struct ViewEntry;

class MainWindow : public QMainWindow {
    Q_OBJECT
    // Views read the theme through their top-level window when they colour cells.
    Q_PROPERTY(bool is_dark READ is_dark)

public:
    static constexpr int kViewCount = medivane::kViewCount;
    static constexpr int kLiveUpdateMs = 2500;
    static constexpr int kCertificateCheckMs = 60 * 60 * 1000;

    MainWindow(Database& db, const Row& user, BackgroundServices services = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    bool is_dark() const { return is_dark_; }
    const Row& current_user() const { return current_user_; }
    std::int64_t last_known_revision() const { return last_known_revision_; }

    Sidebar* sidebar() const { return sidebar_; }
    Header* header() const { return header_; }
    QStackedWidget* stack() const { return stack_; }
    QTimer* live_update_timer() const { return live_update_timer_; }
    LANServer* lan_server() const { return lan_server_.get(); }
    // The certificate the LAN server was given at start; null without a server.
    const LanCertificate* lan_certificate() const { return lan_certificate_ ? &*lan_certificate_ : nullptr; }
    SyncWorker* sync_worker() const { return sync_worker_; }
    // The module view at a view index (0 to 10).
    QWidget* view(int index) const;
    // Puts a view in its slot, replacing what was there; the window owns it.
    void install_view(int index, QWidget* view);
    // True when the view missed a reload while it was off screen; it reloads when shown.
    bool is_stale(int index) const;

public slots:
    void navigate_to_view(int index, const QString& title);
    void apply_user_session(const Row& user);
    // Sign-out: ends the session, then asks who signs in next.
    void prompt_logout();
    // Reloads the view on screen now and marks the others stale.
    void refresh_all_views();
    void trigger_sync();
    void on_sync_status_update(const QString& status, const QString& message);
    void on_sync_finished(int count);
    void on_sync_log(const QString& event, const QString& status, const QString& details);
    void on_language_changed(const QString& code);
    void toggle_theme();
    void check_live_updates();
    // Shows or clears the backup warning badge from the last automatic backup's outcome.
    void on_automatic_backup_finished();

    // Stops the timer, the sync worker and the LAN server, once.
    void run_close_order();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Records the sign-out of the user signed in at the desk, once.
    void record_sign_out(const char* summary);
    // Closing ends the session; the window records it as it goes.
    bool closed_by_user_ = false;
    // Once the window manager has framed the window (after showing, after
    // restoring from maximized), brings the whole frame onto the screen.
    void fit_frame_to_screen();
    bool frame_fit_pending_ = true;
    // Builds a module view; one whose building throws is replaced by a page that says so.
    QWidget* build_view(const ViewEntry& entry);
    // Closes the dialogs open over the window and returns every view to its
    // fresh state: the next user finds nothing of the last one's work.
    void end_session();
    void start_sync_worker();
    void start_lan_server();
    // The workstation's own certificate renewed while it runs, when due
    // (expiry near, a new LAN address), and served at once.
    void renew_certificate_if_due();
    // Reloads one view if the shell reloads it; a failure is shown, not thrown.
    void refresh_view(int index);
    // Reloads the view if it is on screen, else marks it stale.
    void refresh_or_mark_stale(int index);
    void show_no_module();
    // Makes the language kept in the store the active one, and shows it in the header's box.
    void restore_language();
    // Shows every keyed text in the active language, right to left for Arabic.
    void apply_language();
    // While the last automatic backup failed, an administrator sees the
    // header badge, and a box when signing in.
    void show_backup_failure(bool signing_in);
    // The failure remembered when the window was built, before its own schedule ran.
    std::optional<QString> failure_at_start_;
    bool started_ = false;
    // Once the store finds its files replaced, says so in a critical box, once.
    void warn_if_files_replaced();

    Database& db_;
    // The local date the kept stock was last settled for: past midnight,
    // lots that expired leave the stock every view reads.
    std::string stock_date_;
    Row current_user_;
    bool is_dark_ = true;
    BackgroundServices services_;
    // A child of the window: its destructor waits for a pass in hand, so the
    // thread has ended before the window, and then the store, go away.
    SyncWorker* sync_worker_ = nullptr;
    std::unique_ptr<LANServer> lan_server_;
    std::optional<LanCertificate> lan_certificate_;
    std::int64_t last_known_revision_ = 0;
    bool closed_ = false;
    bool told_files_replaced_ = false;
    std::array<bool, kViewCount> stale_{};

    QTimer* live_update_timer_;
    QTimer* certificate_timer_ = nullptr;
    Sidebar* sidebar_;
    Header* header_;
    QStackedWidget* stack_;
    // Shown to a role that may use no module, so no earlier user's view stays on screen.
    QWidget* no_module_page_;
};

}  // namespace medivane
