#include "ui/components/header.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include "core/clock.h"
#include "services/i18n.h"
#include "ui/styles.h"
#include "services/lan_certificate.h"
#include "services/lan_server.h"
#include "services/network.h"
#include "ui/components/keyed_text.h"

namespace medivane {

namespace {

struct Language {
    const char* item;
    const char* code;
};

const Language kLanguages[] = {
    {"🇺🇸 EN", "en"}, {"🇪🇸 ES", "es"}, {"🇫🇷 FR", "fr"}, {"🇮🇳 HI", "hi"}, {"🇸🇦 AR", "ar"},
};

const char* const kDarkLabel = "🌙 Dark";
const char* const kLightLabel = "☀️ Light";

}  // namespace

LanState describe_lan(const LANServer* server, const LanCertificate* certificate) {
    LanState state;
    if (!server) {
        state.ip = QString::fromStdString(get_local_ip());
        state.off_reason = "The LAN server was not started.";
        return state;
    }
    state.ip = QString::fromStdString(server->host_ip());
    state.port = server->port();
    state.running = server->is_running();
    const QString error = QString::fromStdString(server->start_error());
    if (!state.running)
        state.off_reason = !error.isEmpty() ? error
                                            : QString("No port from %1 to %2 was free.").arg(state.port).arg(state.port + 9);
    if (certificate) {
        state.fingerprint = QString::fromStdString(certificate->fingerprint);
        state.not_after = QString::fromStdString(certificate->not_after);
        state.cert_path = QString::fromStdString(certificate->cert_path);
        state.own_certificate = certificate->own;
        state.key_warning = QString::fromStdString(certificate->key_warning);
    }
    if (state.running && server->tls_running()) {
        state.tls_port = server->tls_port();
    } else if (certificate && !certificate->problem.empty()) {
        state.tls_problem = QString::fromStdString(certificate->problem);
    } else if (state.running) {
        state.tls_problem = !error.isEmpty() ? error : QString("The HTTPS listener did not start.");
    }
    return state;
}

Header::Header(QWidget* parent) : QWidget(parent) {
    setObjectName("HeaderWidget");
    setAttribute(Qt::WA_StyledBackground, true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(12);

    title_ = new QLabel("Overview Dashboard", this);
    title_->setObjectName("HeaderTitle");
    // Never squeezed: the other texts give way first (fit_to_width).
    title_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);

    role_badge_ = new QLabel("ADMIN", this);
    role_badge_->setObjectName("role_badge");
    role_badge_->setStyleSheet("background: #1e3a8a; color: #93c5fd; padding: 3px 8px; border-radius: 6px; "
                               "font-weight: bold; font-size: 10px;");

    clock_ = new QLabel(this);
    clock_->setObjectName("HeaderTime");

    // The address is looked up once; the port follows the server (8080 until it says otherwise).
    local_ip_ = QString::fromStdString(get_local_ip());
    lan_badge_ = new QLabel(this);
    lan_badge_->setObjectName("lan_badge");
    set_lan_port(8080);
    // Qt draws square corners when the radius exceeds half the height; 24 px keeps the pill.
    lan_badge_->setMinimumHeight(24);
    const BadgeColours lan = badge_colours(Badge::Lan);
    lan_badge_->setStyleSheet(QString("background: %1; color: %2; border: 1px solid %3; padding: 4px 8px; "
                                      "border-radius: 12px; font-weight: bold; font-size: 11px;")
                                  .arg(lan.background, lan.text, lan.border));

    sync_badge_ = new QLabel(this);
    sync_badge_->setObjectName("SyncBadge");
    sync_badge_->setMinimumHeight(24);

    backup_badge_ = new QLabel(QString::fromUtf8("⚠ Backup Failed"), this);
    backup_badge_->setObjectName("backup_badge");
    backup_badge_->setMinimumHeight(24);
    backup_badge_->setStyleSheet(badge_style(Badge::BackupFailed));
    backup_badge_->hide();

    language_box_ = new QComboBox(this);
    language_box_->setObjectName("language_box");
    for (const Language& l : kLanguages) language_box_->addItem(QString::fromUtf8(l.item), QString(l.code));
    language_box_->setStyleSheet("padding: 4px 8px; font-size: 12px; font-weight: bold;");
    // Sized by character count: the flag glyphs are measured narrower than they draw.
    language_box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    language_box_->setMinimumContentsLength(4);

    theme_button_ = new QPushButton(QString::fromUtf8(kDarkLabel), this);
    theme_button_->setObjectName("theme_button");
    theme_button_->setCursor(Qt::PointingHandCursor);
    theme_button_->setStyleSheet(
        "QPushButton { background: #1e293b; color: #f8fafc; border: 1px solid #3b4d66; border-radius: 6px; "
        "padding: 6px 12px; font-size: 12px; font-weight: 600; } "
        "QPushButton:hover { background: #334155; }");

    // Centred at their own height, so the badges stay pills instead of filling the bar.
    layout->addWidget(title_, 0, Qt::AlignVCenter);
    layout->addWidget(role_badge_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    for (QWidget* w : std::initializer_list<QWidget*>{clock_, lan_badge_, sync_badge_, backup_badge_, language_box_,
                                                      theme_button_})
        layout->addWidget(w, 0, Qt::AlignVCenter);

    // Nothing has been confirmed upstream yet; the worker reports within moments.
    set_sync_status("Local");

    connect(language_box_, &QComboBox::currentIndexChanged, this, &Header::choose_language);
    connect(theme_button_, &QPushButton::clicked, this, &Header::flip_theme);

    clock_timer_ = new QTimer(this);
    clock_timer_->setInterval(1000);
    connect(clock_timer_, &QTimer::timeout, this, &Header::update_clock);
    clock_timer_->start();
    update_clock();
}

void Header::set_title(const QString& text) { set_keyed_text(title_, key_of(text), text); }

void Header::set_user_role(const QString& text) {
    set_keyed_text(role_badge_, role_key(text.toStdString()), text);
}

void Header::show_language(const QString& code) {
    const int index = language_box_->findData(code);
    const QSignalBlocker quiet(language_box_);
    language_box_->setCurrentIndex(index < 0 ? 0 : index);
}

void Header::set_sync_status(const QString& status, const QString& message) {
    // The badge is short; what lies behind it (the reason for being offline) shows on hovering.
    sync_badge_->setToolTip(message);
    // A drain says "Syncing" again at every pass; a style sheet set again
    // would polish the badge and lay the header out anew each time.
    if (status == sync_status_shown_) return;
    sync_status_shown_ = status;
    if (status == "Local") {
        sync_badge_->setText(QString::fromUtf8("● Local only"));
        sync_badge_->setStyleSheet(badge_style(Badge::Local));
    } else if (status == "Online") {
        sync_badge_->setText(QString::fromUtf8("● Cloud Synced"));
        sync_badge_->setStyleSheet(badge_style(Badge::Online));
    } else if (status == "Syncing") {
        sync_badge_->setText(QString::fromUtf8("◌ Syncing..."));
        sync_badge_->setStyleSheet(badge_style(Badge::Syncing));
    } else if (status == "Conflict") {
        sync_badge_->setText(QString::fromUtf8("● Sync Conflict"));
        sync_badge_->setStyleSheet(badge_style(Badge::Offline));
    } else {
        sync_badge_->setText(QString::fromUtf8("● Local Offline"));
        sync_badge_->setStyleSheet(badge_style(Badge::Offline));
    }
}

void Header::set_backup_failure(const QString& message) {
    // Rich text on purpose (a tooltip wraps it), with the message escaped.
    backup_badge_->setToolTip(message.isEmpty() ? QString() : "<p>" + message.toHtmlEscaped() + "</p>");
    backup_badge_->setAccessibleDescription(message);
    backup_badge_->setVisible(!message.isEmpty());
}

QString Header::clock_text(const QDateTime& moment) {
    const QLocale english(QLocale::English);
    return english.toString(moment, "ddd, MMM d, yyyy") + QString::fromUtf8("  •  ") +
           english.toString(moment, "hh:mm:ss AP");
}

void Header::update_clock() {
    clock_full_ = clock_text(QDateTime::fromMSecsSinceEpoch(clock::now_ms()));
    fit_to_width();
}

namespace {

// The width a label would want with another text in it, padding included.
int hint_with(const QLabel* label, const QString& text) {
    const QFontMetrics fm = label->fontMetrics();
    return label->sizeHint().width() - fm.horizontalAdvance(label->text()) + fm.horizontalAdvance(text);
}

// The badge's text up to the colon: its mark and "LAN"; a server that is off still says so.
QString short_lan(const QString& full) {
    const qsizetype colon = full.indexOf(':');
    return colon < 0 || full.endsWith(": off") ? full : full.left(colon);
}

}  // namespace

void Header::fit_to_width() {
    if (fitting_ || clock_full_.isEmpty()) return;
    fitting_ = true;
    const QString clock_short = clock_full_.section(QString::fromUtf8("•"), -1).trimmed();
    // What the bar needs with both texts in full, from its layout's measure of what shows now.
    const int now = layout()->sizeHint().width();
    const int full = now - clock_->sizeHint().width() - lan_badge_->sizeHint().width() +
                     hint_with(clock_, clock_full_) + hint_with(lan_badge_, lan_full_);
    const int clock_saves = hint_with(clock_, clock_full_) - hint_with(clock_, clock_short);
    // A bar not shown yet has no width of its own to fit.
    const bool short_clock = isVisible() && full > width();
    const bool short_badge = short_clock && full - clock_saves > width();
    clock_->setText(short_clock ? clock_short : clock_full_);
    clock_->setToolTip(short_clock ? clock_full_ : QString());
    lan_badge_->setText(short_badge ? short_lan(lan_full_) : lan_full_);
    QString tip = short_badge ? lan_full_.toHtmlEscaped() : QString();
    if (!lan_why_.isEmpty()) tip += (tip.isEmpty() ? "" : "<br>") + lan_why_.toHtmlEscaped();
    lan_badge_->setToolTip(tip.isEmpty() ? QString() : "<p>" + tip + "</p>");
    fitting_ = false;
}

bool Header::event(QEvent* e) {
    const bool done = QWidget::event(e);
    // A new title (a view opened, the language changed) asks for a new layout.
    if (e->type() == QEvent::LayoutRequest) fit_to_width();
    return done;
}

void Header::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fit_to_width();
}

void Header::set_lan_text(const QString& text) {
    lan_full_ = text;
    fit_to_width();
}

void Header::choose_language(int index) {
    const bool known = index >= 0 && index < static_cast<int>(std::size(kLanguages));
    const QString code = known ? QString(kLanguages[index].code) : QString("en");
    i18n::set_language(code.toStdString());
    emit language_changed_signal(code);
}

void Header::flip_theme() {
    is_dark_ = !is_dark_;
    theme_button_->setText(QString::fromUtf8(is_dark_ ? kDarkLabel : kLightLabel));
    emit toggle_theme_signal();
}

void Header::set_lan_port(int port) {
    set_lan_text(QString::fromUtf8("🌐 LAN: ") + local_ip_ + ":" + QString::number(port));
}

void Header::set_lan_state(const LanState& state) {
    const QString plain = QString("http://%1:%2").arg(state.ip).arg(state.port);
    QString why;
    if (!state.running) {
        // No address is advertised that nobody answers on.
        lan_full_ = QString::fromUtf8("🌐 LAN: off");
        why = state.off_reason;
    } else if (state.tls_port != 0) {
        lan_full_ = QString::fromUtf8("🔒 LAN: https://") + state.ip + ":" + QString::number(state.tls_port);
        why = "Also on " + plain + ".";
    } else {
        // Plain HTTP still serves; the mark points at the HTTPS problem in the tooltip.
        lan_full_ = QString::fromUtf8("🌐 LAN: ") + state.ip + ":" + QString::number(state.port) +
                    (state.tls_problem.isEmpty() ? QString() : QString::fromUtf8(" ⚠"));
        why = state.tls_problem.isEmpty() ? QString() : "HTTPS is off: " + state.tls_problem;
    }
    lan_why_ = why;
    lan_badge_->setAccessibleDescription(why);
    fit_to_width();
}

}  // namespace medivane
