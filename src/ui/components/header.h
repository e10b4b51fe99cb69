#pragma once
// The bar above the view stack: module title, role badge, clock, LAN address,
// sync state, a warning while automatic backups fail, and the language and
// theme switches.
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace medivane {

class LANServer;
struct LanCertificate;

// What the header and Settings tell staff about the LAN server.
struct LanState {
    QString ip;
    int port = 8080;
    bool running = false;
    QString off_reason;   // why the server is not running
    int tls_port = 0;     // the HTTPS port bound; 0 when HTTPS is not served
    QString tls_problem;  // why HTTPS is not served
    // The certificate given to the server.
    QString fingerprint;
    QString not_after;
    QString cert_path;
    bool own_certificate = true;
    QString key_warning;  // the key file is readable by others; "" when it is not
};

// The state of a started server (null: none) and the certificate it was given.
LanState describe_lan(const LANServer* server, const LanCertificate* certificate);

class Header : public QWidget {
    Q_OBJECT
public:
    explicit Header(QWidget* parent = nullptr);

    void set_title(const QString& text);
    void set_user_role(const QString& text);
    // "Local" (no regional database), "Online", "Syncing", "Conflict", or
    // anything else for offline; the message (why it is offline or in
    // conflict) is the badge's tooltip.
    void set_sync_status(const QString& status, const QString& message = QString());

    // Shows the backup warning badge with the message as its tooltip; an
    // empty message hides it.
    void set_backup_failure(const QString& message);

    // The port LAN devices use; the badge shows the one the server bound.
    void set_lan_port(int port);
    // The server's address, its HTTPS address when HTTPS runs, or "LAN: off"
    // with the reason when it failed to start.
    void set_lan_state(const LanState& state);

    // Shows the language in the box without announcing a change (a restored choice).
    void show_language(const QString& code);

    bool is_dark() const { return is_dark_; }

    // The clock's text for a moment: English names whatever the system language.
    static QString clock_text(const QDateTime& moment);

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

signals:
    void toggle_theme_signal();
    void language_changed_signal(const QString& code);

private:
    void update_clock();
    void choose_language(int index);
    void flip_theme();
    void set_lan_text(const QString& text);
    // The title always shows whole. When the bar is too narrow for every
    // text, the clock drops the date, then the LAN badge drops the address;
    // what is left out shows as the tooltip.
    void fit_to_width();

    QString clock_full_;
    QString lan_full_;
    QString lan_why_;
    bool fitting_ = false;

    bool is_dark_ = true;
    QLabel* title_;
    QLabel* role_badge_;
    QLabel* clock_;
    QLabel* lan_badge_;
    QString local_ip_;
    QLabel* sync_badge_;
    QString sync_status_shown_;  // the status the badge shows
    QLabel* backup_badge_;
    QComboBox* language_box_;
    QPushButton* theme_button_;
    QTimer* clock_timer_;
};

}  // namespace medivane
