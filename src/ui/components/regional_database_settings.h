#pragma once
// The Settings LAN tab's "Regional Database" group: the upstream_url (any
// password shown masked), the password kept in the passfile beside the
// database (never in the settings), a connection test that runs off the
// interface thread, this workstation's id and the last outbox id the
// regional database acknowledged.
#include <QString>
#include <QWidget>
#include <thread>

class QLabel;
class QLineEdit;
class QPushButton;

namespace medivane {

class Database;
struct UpstreamCheck;

class RegionalDatabaseSettings : public QWidget {
    Q_OBJECT
public:
    RegionalDatabaseSettings(Database& db, QWidget* parent = nullptr);
    // Waits for a connection test in flight (bounded by its timeout).
    ~RegionalDatabaseSettings() override;

    // Seconds a connection test waits for the server.
    static constexpr int kTestTimeoutS = 10;

public slots:
    void save_upstream();
    void test_connection();
    // Re-reads the workstation id and the last acknowledged outbox id.
    void refresh_status();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The URI as typed, with a masked password put back as it was stored.
    std::string typed_url() const;
    void show_test_result(bool ok, const QString& text);

    Database& db_;
    std::string stored_url_;
    QLineEdit* url_input_;
    QLineEdit* password_input_;
    QLabel* workstation_label_;
    QLabel* acked_label_;
    QLabel* result_label_;
    QPushButton* test_button_;
    QPushButton* save_button_;
    std::thread tester_;
};

}  // namespace medivane
