/*
 * Builds the settings screen with its three tabs for hospital identity, the LAN server, and data
 * and backup, and carries values between their fields and the store. The constructor builds the
 * tabs first, because load_saved_settings writes straight into their widgets; reset_session uses
 * the same load to throw away unsaved edits. Each save method hands its fields to a command in the
 * desk's context and shows a refusal or an exception to the user. What the server is really doing
 * comes from outside through set_lan_state. Backups are run by a BackupService, whose signals
 * bring the outcome back to this view.
 */
#include "ui/components/cards.h"
#include "ui/views/settings_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/clock.h"
#include "core/text.h"
#include "db/backup.h"
#include "db/database.h"
#include "db/hospital_settings.h"
#include "services/backup_service.h"
#include "services/commands/settings.h"
#include "services/desk_session.h"
#include "services/lan_certificate.h"
#include "services/network.h"
#include "ui/components/buttons.h"
#include "ui/components/labels.h"
#include "ui/components/guarded.h"
#include "ui/components/header.h"
#include "ui/components/prompts.h"
#include "ui/components/regional_database_settings.h"
#include "ui/components/table_helpers.h"
#include "ui/styles.h"

namespace medivane {

namespace {

// A tab page (margins 16, spacing 14) whose cards stack at the top.
QVBoxLayout* tab_page(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    return layout;
}

// A content card with its coloured title; gives the card's layout.
QVBoxLayout* add_card(QWidget* page, QVBoxLayout* page_layout, const QString& title, Tone tone) {
    // Cards are added to the page from top to bottom, so the order of the calls is the order on
    // screen.
    auto* card = content_card(page);
    auto* layout = new QVBoxLayout(card);
    layout->setSpacing(12);
    auto* heading = new QLabel(title, card);
    heading->setStyleSheet("font-size: 15px; font-weight: bold;");
    set_tone(heading, tone);
    layout->addWidget(heading);
    page_layout->addWidget(card);
    return layout;
}

// The stored value of a currency item: its text up to the first blank.
QString currency_code(const QString& item) { return item.section(' ', 0, 0); }

}  // namespace

SettingsView::SettingsView(Database& db, QWidget* parent) : QWidget(parent), db_(db) {
    setObjectName("SettingsView");
    // The view is the service's parent, so Qt deletes the service along with it.
    backups_ = new BackupService(db_, this);
    connect(backups_, &BackupService::manual_finished, this, &SettingsView::on_manual_backup_finished);
    // A daily backup only updates its label; no message interrupts the user.
    connect(backups_, &BackupService::automatic_finished, this, [this] { show_last_automatic_backup(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(16);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("settings_tabs");
    tabs_->addTab(build_identity_tab(), QString::fromUtf8("🏥 Hospital Identity"));
    tabs_->addTab(build_lan_tab(), QString::fromUtf8("🌐 Local Area Server (LAN)"));
    // "&&" shows one "&" instead of making a shortcut.
    tabs_->addTab(build_data_tab(), QString::fromUtf8("🗄️ Data && Backup"));
    layout->addWidget(tabs_);
    // Counting a large outbox is work; only when the tab is looked at.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // Index 2 is the data tab because it is added third. Adding or moving a tab before it
        // means changing this number too.
        if (index == 2) refresh_storage();
    });

    loaded(this, [this] {
        load_saved_settings();
        // Until the window tells the view which port the server bound: the setting.
        const auto port = parse_int(db_.get_setting("lan_port", "8080")).value_or(8080);
        set_lan_endpoint(QString::fromStdString(get_local_ip()), static_cast<int>(port));
    });
}

// Fills the fields of all three tabs from the store, overwriting whatever has been typed. The tabs
// must have been built. A failed read is not caught here and goes on to the caller.
void SettingsView::load_saved_settings() {
    const std::map<std::string, std::string> saved = db_.get_all_settings();
    // The fallback is used only when the key is missing. A value saved as empty stays empty, so an
    // address cleared on purpose does not come back as the default.
    const auto value = [&saved](const char* key, const std::string& fallback) {
        const auto it = saved.find(key);
        return it == saved.end() ? fallback : it->second;
    };
    name_input_->setText(QString::fromStdString(value("hospital_name", setting_default::kHospitalName)));
    const QString currency = QString::fromStdString(value("currency", setting_default::kCurrency));
    // The first entry is the choice when nothing matches. The search looks for the stored code
    // inside the item text, which also holds the label, and takes the first hit.
    currency_box_->setCurrentIndex(0);
    for (int i = 0; i < currency_box_->count(); ++i)
        if (currency_box_->itemText(i).contains(currency)) {
            currency_box_->setCurrentIndex(i);
            break;
        }
    address_input_->setText(QString::fromStdString(value("hospital_address", setting_default::kHospitalAddress)));
    phone_input_->setText(QString::fromStdString(value("hospital_phone", setting_default::kHospitalPhone)));
    // Text that is not a number shows as 5, and a number outside the box's range is moved by the
    // box to the nearest end, so 40 shows as 35.
    tax_box_->setValue(parse_real(value("tax_rate", setting_default::kTaxRate)).value_or(5.0));
    // A value the box does not know shows as the roll, which is what receipts print on then.
    receipt_paper_box_->setCurrentIndex(
        std::max(0, receipt_paper_box_->findData(QString::fromStdString(value("receipt_paper", "80mm")))));
    expiry_warning_box_->setValue(expiry_warning_days(db_));
    backup_dir_input_->setText(QString::fromStdString(value("backup_dir", "")));
    // Text that cannot be read as a number gives the default count. The box then keeps the value
    // between 1 and 365.
    backup_keep_box_->setValue(static_cast<int>(
        parse_int(value("backup_keep", std::to_string(BackupService::kDefaultKeep))).value_or(BackupService::kDefaultKeep)));
    show_last_automatic_backup();
    load_lan_settings(saved);
}

// Goes back to the first tab and reloads the saved values, so nothing half-typed is left for the
// next user.
void SettingsView::reset_session() {
    tabs_->setCurrentIndex(0);
    load_saved_settings();
}

QWidget* SettingsView::build_identity_tab() {
    auto* page = new QWidget(this);
    QVBoxLayout* page_layout = tab_page(page);
    QVBoxLayout* card = add_card(page, page_layout, "Hospital Identity & Financial Configuration", Tone::Accent);

    // The fields are filled from the store by load_saved_settings.
    name_input_ = new QLineEdit(page);
    name_input_->setObjectName("hospital_name_input");
    currency_box_ = new QComboBox(page);
    currency_box_->setObjectName("currency_box");
    // The code comes first, then a blank and the label in brackets. currency_code cuts at the
    // first blank when saving, so "USD (Dollar)" is stored as "USD"; a code with a blank in it
    // would be cut short.
    for (const CurrencyChoice& c : kCurrencies)
        currency_box_->addItem(QString::fromUtf8(c.code) + " (" + QString::fromUtf8(c.label) + ")");
    address_input_ = new QLineEdit(page);
    address_input_->setObjectName("hospital_address_input");
    phone_input_ = new QLineEdit(page);
    phone_input_->setObjectName("hospital_phone_input");
    tax_box_ = new QDoubleSpinBox(page);
    tax_box_->setObjectName("tax_box");
    // The range is also the limit on what can be saved from here, since the box gives no value
    // outside it.
    tax_box_->setRange(0.0, 35.0);
    tax_box_->setDecimals(2);
    tax_box_->setSuffix(" %");
    expiry_warning_box_ = new QSpinBox(page);
    expiry_warning_box_->setObjectName("expiry_warning_days_box");
    expiry_warning_box_->setRange(0, kMaxExpiryWarningDays);
    expiry_warning_box_->setSuffix(" days");
    receipt_paper_box_ = new QComboBox(page);
    receipt_paper_box_->setObjectName("receipt_paper_box");
    // The second argument is what is stored and looked up again; the first is only shown. The
    // wording can change freely, but a changed value would no longer match settings already saved.
    receipt_paper_box_->addItem("80 mm receipt roll", QString("80mm"));
    receipt_paper_box_->addItem("A4 sheet", QString("A4"));

    auto* form = new QFormLayout();
    form->setSpacing(10);
    form->addRow("Hospital Name *:", name_input_);
    form->addRow("Accounting Currency *:", currency_box_);
    form->addRow("Facility Address:", address_input_);
    form->addRow("Contact Phone:", phone_input_);
    form->addRow("Standard Sales Tax / VAT:", tax_box_);
    form->addRow("Sale Receipt Paper:", receipt_paper_box_);
    form->addRow("Expiry Warning Window:", expiry_warning_box_);
    card->addLayout(form);

    QPushButton* save =
        styled_button(page, QString::fromUtf8("💾 Save Hospital Identity Settings"), "primary-button", "save_settings_button");
    card->addWidget(save);
    connect(save, &QPushButton::clicked, this, &SettingsView::save_general_settings);
    page_layout->addStretch();
    return page;
}

QWidget* SettingsView::build_lan_tab() {
    auto* page = new QWidget(this);
    QVBoxLayout* page_layout = tab_page(page);
    QVBoxLayout* card = add_card(page, page_layout, "Local Area Network (LAN) Single Source of Truth", Tone::Success);
    lan_text_ = new QLabel(page);
    lan_text_->setObjectName("lan_text");
    // Both labels show HTML put together in set_lan_endpoint, so text from elsewhere must be
    // escaped before it goes in.
    lan_text_->setTextFormat(Qt::RichText);
    lan_text_->setWordWrap(true);
    lan_text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lan_info_ = new QLabel(page);
    lan_info_->setObjectName("lan_info");
    lan_info_->setTextFormat(Qt::RichText);
    card->addWidget(lan_text_);
    card->addWidget(lan_info_);

    // Secure access: what a tablet needs to check or pin the certificate.
    https_label_ = plain_label(page, "lan_https_label");
    https_label_->setWordWrap(true);
    fingerprint_label_ = plain_label(page, "cert_fingerprint_label");
    fingerprint_label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    fingerprint_label_->setStyleSheet("font-family: monospace; font-size: 11px;");
    not_after_label_ = plain_label(page, "cert_not_after_label");
    key_warning_label_ = plain_label(page, "cert_key_warning_label");
    key_warning_label_->setWordWrap(true);
    key_warning_label_->setStyleSheet("color: #dc2626; font-weight: bold;");
    // Stays hidden until set_lan_state brings a warning to show.
    key_warning_label_->hide();
    addresses_label_ = plain_label(page, "lan_addresses_label");
    // Until the window says what its server was given.
    for (QLabel* l : {https_label_, fingerprint_label_, not_after_label_}) l->setText(QString::fromUtf8("—"));
    new_certificate_button_ =
        styled_button(page, QString::fromUtf8("🔑 Make New Certificate"), "secondary-button", "new_certificate_button");
    connect(new_certificate_button_, &QPushButton::clicked, this, &SettingsView::make_new_certificate);
    tls_port_box_ = new QSpinBox(page);
    tls_port_box_->setObjectName("lan_tls_port_box");
    tls_port_box_->setRange(1, 65535);
    plain_http_box_ = new QCheckBox("Also accept signed-in requests over plain HTTP (older tablets)", page);
    plain_http_box_->setObjectName("lan_plain_http_box");
    origins_input_ = new QLineEdit(page);
    origins_input_->setObjectName("lan_origins_input");
    origins_input_->setPlaceholderText("e.g. https://portal.hospital.lan  (commas or blanks between them)");

    QVBoxLayout* secure = add_card(page, page_layout, "Secure Access (HTTPS)", Tone::Accent);
    auto* secure_form = new QFormLayout();
    secure_form->setSpacing(10);
    secure_form->addRow("HTTPS Address:", https_label_);
    secure_form->addRow("Certificate SHA-256:", fingerprint_label_);
    secure_form->addRow("Valid Until:", not_after_label_);
    secure_form->addRow("", key_warning_label_);
    // The caption is made by hand, not by the form, so that it can be hidden together with its
    // label when there is one address or none.
    auto* addresses_caption = new QLabel("LAN Addresses:", page);
    addresses_caption->setBuddy(addresses_label_);
    secure_form->addRow(addresses_caption, addresses_label_);
    secure_form->addRow("", new_certificate_button_);
    secure_form->addRow("HTTPS Port:", tls_port_box_);
    secure_form->addRow("Plain HTTP:", plain_http_box_);
    secure_form->addRow("Allowed Web Origins:", origins_input_);
    secure->addLayout(secure_form);
    auto* restart_note = new QLabel("Port, plain HTTP and origins take effect when the workstation is next started.", page);
    restart_note->setObjectName("lan_restart_note");
    restart_note->setWordWrap(true);
    secure->addWidget(restart_note);
    QPushButton* save_lan = styled_button(page, QString::fromUtf8("💾 Save LAN Settings"), "primary-button", "save_lan_button");
    secure->addWidget(save_lan);
    connect(save_lan, &QPushButton::clicked, this, &SettingsView::save_lan_settings);
    // A list only where there is a choice; one address is the one shown above.
    const std::vector<std::string> addresses = get_lan_addresses();
    QStringList address_lines;
    for (const std::string& a : addresses) address_lines << QString::fromStdString(a);
    addresses_label_->setText(address_lines.join('\n'));
    addresses_caption->setVisible(addresses.size() > 1);
    addresses_label_->setVisible(addresses.size() > 1);

    QVBoxLayout* regional = add_card(page, page_layout, "Regional Database", Tone::Accent);
    regional->addWidget(new RegionalDatabaseSettings(db_, page));
    page_layout->addStretch();
    // Three cards are taller than the smallest window: they scroll rather than squeeze.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("lan_tab_scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    return scroll;
}

// Writes the two LAN texts, either with the address to connect to or with the reason nobody can
// connect. The constructor calls it with the saved port, and set_lan_state calls it again with
// what the server really has.
void SettingsView::set_lan_endpoint(const QString& ip, int port, bool running) {
    colour_lan_text();
    const QString address = QString("http://%1:%2").arg(ip.toHtmlEscaped()).arg(port);
    // The text for a stopped server names ten ports, the given one and the nine after it: 8080
    // gives "8080 to 8089".
    const QString body =
        running ? "This workstation is acting as the central hospital server on your local network.<br>"
                  "Nurses, Doctors, Pharmacists, and Cashiers on other computers or tablets on the same WiFi/LAN "
                  "can connect to:<br><br><font color='" + tone_colour(Tone::Accent, window_is_dark(this)) + "' size='+1'><b>" +
                      address +
                      "</b></font><br><br>All write operations are instantly committed to this local server with "
                      "zero internet lag."
                : "The LAN server is not running on this workstation: no port from " + QString::number(port) +
                      " to " + QString::number(port + 9) +
                      " was free.<br>Other computers and tablets cannot connect until the workstation is started "
                      "again with a free port.";
    lan_text_->setText("<div style='line-height: 150%'>" + body + "</div>");
    lan_info_->setText(QString("Active Host IP: <b>%1</b>&nbsp;&nbsp;|&nbsp;&nbsp;Port: <b>%2</b>&nbsp;&nbsp;|&nbsp;&nbsp;Engine: "
                                   "<b>SQLite WAL Mode</b>")
                           .arg(ip.toHtmlEscaped(), running ? QString::number(port) : QString("not running")));
}

// Shows what the server reports about itself, replacing the guesses and dashes put there while the
// view was built. It changes only labels and the certificate button, so unsaved input in the LAN
// fields is left alone.
void SettingsView::set_lan_state(const LanState& state) {
    set_lan_endpoint(state.ip, state.port, state.running);
    // The reason is escaped and wrapped in a paragraph, which makes Qt treat the tooltip as rich
    // text and wrap long lines.
    if (!state.running && !state.off_reason.isEmpty())
        lan_info_->setToolTip("<p>" + state.off_reason.toHtmlEscaped() + "</p>");
    // Port 0 means HTTPS is not served. The reason then depends on the server: if it runs, the
    // trouble lies with TLS; if not, the reason it is off explains both.
    if (state.tls_port != 0)
        https_label_->setText(QString("https://%1:%2").arg(state.ip).arg(state.tls_port));
    else
        https_label_->setText("Not served: " + (state.running ? state.tls_problem : state.off_reason));
    // An empty value shows as a dash, so the row does not look as if it were still loading.
    fingerprint_label_->setText(state.fingerprint.isEmpty() ? QString::fromUtf8("—") : state.fingerprint);
    not_after_label_->setText(state.not_after.isEmpty() ? QString::fromUtf8("—") : state.not_after);
    key_warning_label_->setText(QString::fromUtf8("⚠ ") + state.key_warning);
    // The label always holds the warning sign, so its visibility depends on the warning text and
    // not on the label's own text.
    key_warning_label_->setVisible(!state.key_warning.isEmpty());
    // Files an administrator named are theirs to replace.
    new_certificate_button_->setEnabled(state.own_certificate);
    new_certificate_button_->setToolTip(state.own_certificate ? QString()
                                                              : "The certificate comes from " + state.cert_path +
                                                                    " (settings lan_tls_cert and lan_tls_key).");
}

// Fills the LAN fields from the map load_saved_settings has already read, so all fields come from
// the same reading of the store.
void SettingsView::load_lan_settings(const std::map<std::string, std::string>& saved) {
    const auto value = [&saved](const char* key, const std::string& fallback) {
        const auto it = saved.find(key);
        return it == saved.end() ? fallback : it->second;
    };
    const std::int64_t port = parse_int(value("lan_tls_port", "8443")).value_or(8443);
    // A port out of range becomes 8443 and not the nearest limit: 70000 gives 8443, while the box
    // alone would show 65535. The test is made on the 64-bit number, before the cast to int could
    // change it.
    tls_port_box_->setValue(port < 1 || port > 65535 ? 8443 : static_cast<int>(port));
    // Only a stored "0" unticks the box; a missing key or another value leaves plain HTTP on.
    plain_http_box_->setChecked(value("lan_plain_http", "1") != "0");
    origins_input_->setText(QString::fromStdString(value("lan_allowed_origins", "")));
    // One of the two keys is enough to make the certificate count as the administrator's.
    const bool own = value("lan_tls_cert", "").empty() && value("lan_tls_key", "").empty();
    // This only ever switches the button off. Switching it on is left to set_lan_state, which
    // knows which certificate is in use.
    if (!own) new_certificate_button_->setEnabled(false);
}

void SettingsView::save_lan_settings() {
    const LanSettings settings{tls_port_box_->value(), plain_http_box_->isChecked(),
                               origins_input_->text().toStdString()};
    try {
        CommandContext ctx = desk_context(db_);
        // The namespace is needed: inside the class the plain name would find this method and not
        // the command.
        const auto r = medivane::save_lan_settings(ctx, settings);
        // A refusal by the command is a warning about the input, while an exception is shown as a
        // failed save. Either way the fields keep what was typed, so it can be corrected.
        if (!r) {
            Prompts::get().warning(this, "LAN Settings", QString::fromStdString(r.message()));
            return;
        }
    } catch (const std::exception& e) {
        Prompts::get().critical(this, "Save Failed", QString::fromStdString(e.what()));
        return;
    }
    // Reads the origins back, so the field shows them as stored, which need not be exactly as
    // typed.
    origins_input_->setText(QString::fromStdString(db_.get_setting("lan_allowed_origins", "")));
    Prompts::get().information(this, "Saved",
                               "LAN settings saved. They take effect when the workstation is next started.");
}

void SettingsView::make_new_certificate() {
    // Asks first, because tablets that pin the current certificate will need the new fingerprint.
    if (!Prompts::get().question(this, "Make New Certificate",
                                 "Make a new certificate for this workstation?\n\nTablets that trust or pin the "
                                 "current one must be given the new fingerprint. The new certificate is served from "
                                 "the next start."))
        return;
    LanCertificate made;
    try {
        made = make_new_workstation_certificate(db_);
    } catch (const std::exception& e) {
        // An exception is turned into a problem text, so one test below covers both ways of
        // failing. made is then still as it was constructed, and such a certificate must not count
        // as usable.
        made.problem = e.what();
    }
    if (!made.usable()) {
        Prompts::get().critical(this, "Certificate Not Made", QString::fromStdString(made.problem));
        return;
    }
    try {
        // Recorded only once the certificate has been made. This has its own try block, so that a
        // failing audit write is not reported as a failed certificate.
        desk_context(db_).record(audit_of("make_certificate", "settings", "", "",
                                          "new LAN certificate, SHA-256 " + made.fingerprint));
    } catch (const std::exception&) {
        // The certificate is made whatever the trail says; the next write will report a store that fails.
    }
    const QString fingerprint = QString::fromStdString(made.fingerprint);
    // The labels now describe the new certificate although the server goes on using the current
    // one, which is why the HTTPS line gets a remark about the next start.
    fingerprint_label_->setText(fingerprint);
    not_after_label_->setText(QString::fromStdString(made.not_after));
    https_label_->setText(https_label_->text() + "  (a new certificate is served from the next start)");
    Prompts::get().information(this, "Certificate Made",
                               "The new certificate's SHA-256 fingerprint is\n" + fingerprint +
                                   "\n\nRestart the workstation to serve it.");
}

// Kept apart from the text itself so that a change of theme can recolour the label without knowing
// the address or port.
void SettingsView::colour_lan_text() {
    // The light sheet's card is near-white: the dark sheet's grey would vanish on it.
    lan_text_->setStyleSheet(QString("color: %1; font-size: 13px;").arg(window_is_dark(this) ? "#cbd5e1" : "#334155"));
}

void SettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A style change can arrive while the view is still being built, before the LAN tab has made
    // the label, so lan_text_ has to be null until then.
    if (event->type() == QEvent::StyleChange && lan_text_) colour_lan_text();
}

QWidget* SettingsView::build_data_tab() {
    auto* page = new QWidget(this);
    QVBoxLayout* page_layout = tab_page(page);

    QVBoxLayout* file_card = add_card(page, page_layout, "Database File", Tone::Accent);
    db_path_label_ = plain_label(page, "db_path_label");
    // The path is set here once. The size and the counts stay empty until refresh_storage runs,
    // when the tab is opened.
    db_path_label_->setText(QString::fromStdString(db_.path()));
    db_size_label_ = plain_label(page, "db_size_label");
    patients_label_ = plain_label(page, "patients_count_label");
    invoices_label_ = plain_label(page, "invoices_count_label");
    outbox_label_ = plain_label(page, "outbox_count_label");
    auto* file_form = new QFormLayout();
    file_form->setSpacing(10);
    file_form->addRow("Database File:", db_path_label_);
    file_form->addRow("File Size:", db_size_label_);
    file_form->addRow("Patients:", patients_label_);
    file_form->addRow("Invoices:", invoices_label_);
    file_form->addRow("Outbox Rows:", outbox_label_);
    file_card->addLayout(file_form);
    backup_now_button_ = styled_button(page, QString::fromUtf8("💾 Back Up Now…"), "primary-button", "backup_now_button");
    file_card->addWidget(backup_now_button_);
    connect(backup_now_button_, &QPushButton::clicked, this, &SettingsView::back_up_now);

    QVBoxLayout* auto_card = add_card(page, page_layout, "Automatic Daily Backups", Tone::Success);
    backup_dir_input_ = new QLineEdit(page);
    backup_dir_input_->setObjectName("backup_dir_input");
    // Read-only, so the folder changes only through the chooser, the Turn Off button or a reload,
    // and a mistyped path cannot be entered.
    backup_dir_input_->setReadOnly(true);
    backup_dir_input_->setPlaceholderText("Off: choose a folder to turn daily backups on");
    QPushButton* choose = styled_button(page, QString::fromUtf8("Choose…"), "secondary-button", "choose_folder_button");
    QPushButton* off = styled_button(page, "Turn Off", "secondary-button", "backups_off_button");
    auto* folder_row = new QHBoxLayout();
    folder_row->addWidget(backup_dir_input_, 1);
    folder_row->addWidget(choose);
    folder_row->addWidget(off);
    backup_keep_box_ = new QSpinBox(page);
    backup_keep_box_->setObjectName("backup_keep_box");
    // At least one copy is kept; turning backups off is done with an empty folder and not with a
    // count of 0.
    backup_keep_box_->setRange(1, 365);
    last_backup_label_ = plain_label(page, "last_backup_label");
    auto* auto_form = new QFormLayout();
    auto_form->setSpacing(10);
    auto* folder_label = new QLabel("Backup Folder:", page);
    folder_label->setBuddy(backup_dir_input_);
    auto_form->addRow(folder_label, folder_row);
    auto_form->addRow("Copies to Keep:", backup_keep_box_);
    auto_form->addRow("Last Automatic Backup:", last_backup_label_);
    auto_card->addLayout(auto_form);
    QPushButton* save = styled_button(page, QString::fromUtf8("💾 Save Backup Settings"), "primary-button", "save_backup_button");
    auto_card->addWidget(save);
    connect(choose, &QPushButton::clicked, this, &SettingsView::choose_backup_folder);
    // Only empties the field. Daily backups go on as before until the backup settings are saved.
    connect(off, &QPushButton::clicked, backup_dir_input_, &QLineEdit::clear);
    connect(save, &QPushButton::clicked, this, &SettingsView::save_backup_settings);
    page_layout->addStretch();
    return page;
}

void SettingsView::save_general_settings() {
    // The name is the one field required here. It is trimmed, so blanks alone count as empty; the
    // address and phone are passed on as typed.
    const QString name = name_input_->text().trimmed();
    if (name.isEmpty()) {
        Prompts::get().warning(this, "Required Fields", "Please enter the Hospital Name.");
        return;
    }
    // The values are matched to the struct's members by position, so their order must follow
    // HospitalSettings. A swap of two texts would still compile.
    const HospitalSettings settings{name.toStdString(), currency_code(currency_box_->currentText()).toStdString(),
                                    address_input_->text().toStdString(), phone_input_->text().toStdString(),
                                    tax_box_->value(), receipt_paper_box_->currentData().toString().toStdString(),
                                    expiry_warning_box_->value()};
    try {
        CommandContext ctx = desk_context(db_);
        const auto r = save_hospital_settings(ctx, settings);
        // Both kinds of failure return before the success message and leave the fields as they
        // are, ready for another try.
        if (!r) {
            Prompts::get().critical(this, "Save Failed", QString::fromStdString(r.message()));
            return;
        }
    } catch (const std::exception& e) {
        Prompts::get().critical(this, "Save Failed", QString::fromStdString(e.what()));
        return;
    }
    Prompts::get().information(this, "Saved", "Hospital settings successfully updated.");
}

// Runs each time the data tab is opened and after a manual backup has succeeded.
void SettingsView::refresh_storage() {
    const QFileInfo file(QString::fromStdString(db_.path()));
    // A file that does not exist shows as size 0. Only the main database file is measured; in WAL
    // mode recent writes can still sit in a separate file beside it.
    db_size_label_->setText(QString::fromStdString(size_text(file.exists() ? file.size() : 0)));
    // If counting fails, the file size is already up to date and the three counts keep their
    // earlier text.
    try {
        const Database::StorageCounts counts = db_.get_storage_counts();
        patients_label_->setText(QString::number(counts.patients));
        invoices_label_->setText(QString::number(counts.invoices));
        outbox_label_->setText(QString::number(counts.outbox));
    } catch (const std::exception& e) {
        Prompts::get().critical(this, "Refresh Failed", QString::fromStdString(e.what()));
    }
}

void SettingsView::show_last_automatic_backup() {
    try {
        // These two settings are only read here, never written. An empty time means no automatic
        // backup has been noted, whatever the result says.
        const std::string when = db_.get_setting("backup_last_time", "");
        const std::string result = db_.get_setting("backup_last_result", "");
        last_backup_label_->setText(when.empty() ? QString("Never")
                                                 : QString::fromStdString(when + "  " + result));
    } catch (const std::exception&) {
        // A failed read shows in the label and not as a message, since this also runs when a
        // background backup finishes.
        last_backup_label_->setText("Unknown");
    }
}

void SettingsView::back_up_now() {
    // Tested before the file dialog opens, so the user does not choose a file for nothing.
    if (backups_->busy()) {
        Prompts::get().warning(this, "Backup Busy", "A backup is being written. Try again when it has finished.");
        return;
    }
    QString folder = backup_dir_input_->text();
    // With no backup folder set, the dialog starts beside the database: for /data/clinic.db that
    // is /data.
    if (folder.isEmpty()) folder = QFileInfo(QString::fromStdString(db_.path())).absolutePath();
    const QString suggested =
        QDir(folder).filePath(QString::fromStdString(auto_backup_name(clock::now_ms())));
    const QString dest = Prompts::get().save_file(this, "Back Up Database", suggested, "Database files (*.db)");
    if (dest.isEmpty()) return;
    // Tested again because an automatic backup may have started while the file dialog was open.
    if (!backups_->back_up_now(dest)) {
        Prompts::get().warning(this, "Backup Busy", "A backup is being written. Try again when it has finished.");
        return;
    }
    // Stays disabled until on_manual_backup_finished enables it again, so the finished signal must
    // arrive after this line. If it came during the call above, the button would be left off.
    backup_now_button_->setEnabled(false);
}

void SettingsView::on_manual_backup_finished(bool ok, const QString& message, const QString& path, qint64 size) {
    // Done before the result is looked at, so that a failed backup can be tried again.
    backup_now_button_->setEnabled(true);
    if (!ok) {
        Prompts::get().critical(this, "Backup Failed", "The backup was not written: " + message);
        return;
    }
    try {
        // Notes the head of the audit chain as it stands before this entry is added, next to the
        // path of the copy. The entry is written after the copy is finished, so the copy does not
        // contain it.
        desk_context(db_).record(audit_of("backup", "backup", path.toStdString(), "",
                                          "backed up to " + path.toStdString() + "; audit chain head " +
                                              db_.audit_chain_head().text()));
    } catch (const std::exception&) {
        // The copy is written whatever the trail says; the next write will report a store that fails.
    }
    Prompts::get().information(this, "Backup Complete",
                               QString("The database was backed up to %1 (%2).")
                                   .arg(path, QString::fromStdString(size_text(size))));
    // Comes last, so a failed count cannot hold back the news that the backup is complete.
    refresh_storage();
}

void SettingsView::choose_backup_folder() {
    const QString folder = Prompts::get().choose_folder(this, "Backup Folder", backup_dir_input_->text());
    // A cancelled dialog gives an empty text, which must not be put into the field: an empty
    // folder means daily backups are off. The choice is not stored until it is saved.
    if (!folder.isEmpty()) backup_dir_input_->setText(folder);
}

void SettingsView::save_backup_settings() {
    try {
        CommandContext ctx = desk_context(db_);
        // Qualified for the same reason as the LAN command: this method has the same name and
        // would hide it. An empty folder is passed on as it is and turns daily backups off.
        const auto r = medivane::save_backup_settings(ctx, {backup_dir_input_->text().toStdString(), backup_keep_box_->value()});
        if (!r) {
            Prompts::get().warning(this, "Backup Folder", QString::fromStdString(r.message()));
            return;
        }
    } catch (const std::exception& e) {
        Prompts::get().critical(this, "Save Failed", QString::fromStdString(e.what()));
        return;
    }
    // Reached only when the settings were stored, so the check that follows works with the new
    // folder and count.
    Prompts::get().information(this, "Saved", "Backup settings successfully updated.");
    // A folder just chosen gets its first copy now rather than in a day.
    backups_->check_automatic();
}

// Kept out of the constructor, so building the view starts no schedule. Daily backups begin to be
// timed only once the owner of the view calls this.
void SettingsView::start_automatic_backups() { backups_->start_schedule(); }

}  // namespace medivane
