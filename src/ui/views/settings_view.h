#pragma once
// The administrators' settings module: the hospital's identity and money
// settings, how devices on the network reach this workstation, and the
// database file with its backups. The shell never reloads it: the fields keep
// what the user typed.
#include <QString>
#include <QWidget>
#include <map>
#include <string>

#include "ui/views/refreshable.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace medivane {

struct LanState;
class BackupService;
class Database;

class SettingsView : public QWidget, public SessionView {
    Q_OBJECT
public:
    SettingsView(Database& db, QWidget* parent = nullptr);

    // The address and port the LAN server really answers on; without a
    // running server the tab says devices cannot connect.
    void set_lan_endpoint(const QString& ip, int port, bool running = true);
    // The same, with the HTTPS address, the certificate and why either is off.
    void set_lan_state(const LanState& state);
    // Daily automatic backups while the view lives (the main window's lifetime).
    void start_automatic_backups();
    BackupService* backup_service() const { return backups_; }
    // The first tab, and every field as the store holds it: what the last
    // user typed and did not save is gone.
    void reset_session() override;

public slots:
    void save_general_settings();
    // Re-reads the file's size and row counts for the data tab.
    void refresh_storage();
    void back_up_now();
    void choose_backup_folder();
    void save_backup_settings();
    void save_lan_settings();
    // Replaces the workstation's own certificate, once the user confirms.
    void make_new_certificate();

protected:
    // A theme switch recolours the LAN text, whose colour is its own.
    void changeEvent(QEvent* event) override;

private:
    void load_saved_settings();
    void colour_lan_text();
    QWidget* build_identity_tab();
    QWidget* build_lan_tab();
    QWidget* build_data_tab();
    void show_last_automatic_backup();
    void on_manual_backup_finished(bool ok, const QString& message, const QString& path, qint64 size);

    Database& db_;
    BackupService* backups_;
    QTabWidget* tabs_;

    QLineEdit* name_input_;
    QComboBox* currency_box_;
    QLineEdit* address_input_;
    QLineEdit* phone_input_;
    QDoubleSpinBox* tax_box_;
    QSpinBox* expiry_warning_box_;
    QComboBox* receipt_paper_box_;

    QLabel* lan_text_ = nullptr;
    QLabel* lan_info_;
    QLabel* https_label_;
    QLabel* fingerprint_label_;
    QLabel* not_after_label_;
    QLabel* key_warning_label_;
    QLabel* addresses_label_;
    QPushButton* new_certificate_button_;
    QSpinBox* tls_port_box_;
    QCheckBox* plain_http_box_;
    QLineEdit* origins_input_;
    void load_lan_settings(const std::map<std::string, std::string>& saved);

    QLabel* db_path_label_;
    QLabel* db_size_label_;
    QLabel* patients_label_;
    QLabel* invoices_label_;
    QLabel* outbox_label_;
    QPushButton* backup_now_button_;
    QLineEdit* backup_dir_input_;
    QSpinBox* backup_keep_box_;
    QLabel* last_backup_label_;
};

}  // namespace medivane
