#include <SQLiteCpp/SQLiteCpp.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "db/backup.h"
#include "services/backup_service.h"
#include "services/lan_certificate.h"
#include "services/lan_server.h"
#include "support/fake_prompts.h"
#include "support/records.h"
#include "support/temp_store.h"
#include "support/widgets.h"
#include "ui/components/header.h"
#include "ui/components/receipt_dialog.h"
#include "services/pg_sender.h"
#include "ui/components/regional_database_settings.h"
#include "ui/main_window.h"
#include "ui/views/settings_view.h"

using namespace medivane;
using medivane::testing::FakePrompts;
using medivane::testing::TempStore;
using medivane::testing::field;

namespace {

class SettingsViewTest : public TempStore {
protected:
    std::unique_ptr<SettingsView> make_view() { return std::make_unique<SettingsView>(store()); }
    static void save(QWidget* view) {
        QTest::mouseClick(field<QPushButton>(view, "save_settings_button"), Qt::LeftButton);
    }
    std::map<std::string, std::string> five() {
        std::map<std::string, std::string> out;
        for (const char* key : {"hospital_name", "currency", "hospital_address", "hospital_phone", "tax_rate"})
            out[key] = store().get_setting(key, "(absent)");
        return out;
    }

    FakePrompts::Guard prompts_ = FakePrompts::install();
    FakePrompts& fake() { return *prompts_.fake; }
};

TEST_F(SettingsViewTest, AFreshStoreShowsTheFirstRunValuesAndFallbacks) {
    auto view = make_view();
    EXPECT_EQ(field<QLineEdit>(view.get(), "hospital_name_input")->text(), "Sarovan Hospital");
    EXPECT_EQ(field<QComboBox>(view.get(), "currency_box")->currentText(), QString::fromUtf8("₹ (INR)"));
    // The same address and phone as a receipt prints for this file.
    EXPECT_EQ(field<QLineEdit>(view.get(), "hospital_address_input")->text(),
              "Sarovan hospital, Old busstand, Kalvani,600001");
    EXPECT_EQ(field<QLineEdit>(view.get(), "hospital_phone_input")->text(), "+91 9000000000");
    const Json receipt = receipt_identity(store());
    EXPECT_EQ(receipt["hospital_address"], field<QLineEdit>(view.get(), "hospital_address_input")->text().toStdString());
    EXPECT_EQ(receipt["hospital_phone"], field<QLineEdit>(view.get(), "hospital_phone_input")->text().toStdString());
    EXPECT_EQ(field<QDoubleSpinBox>(view.get(), "tax_box")->text(), "5.00 %");
    auto* tabs = field<QTabWidget>(view.get(), "settings_tabs");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(2), QString::fromUtf8("🗄️ Data && Backup"));  // shown as one &

    save(view.get());  // one press stores the two texts the first run did not write
    EXPECT_EQ(fake().last()->title, "Saved");
    EXPECT_EQ(fake().last()->text, "Hospital settings successfully updated.");
    EXPECT_EQ(store().get_setting("hospital_address", ""), "Sarovan hospital, Old busstand, Kalvani,600001");
    EXPECT_EQ(store().get_setting("tax_rate", ""), "5.0");
}

TEST_F(SettingsViewTest, EveryCurrencyAndTaxIsStoredAndFoundAgain) {
    struct Case { const char* item; const char* stored; double tax; const char* tax_text; } cases[] = {
        {"$ (USD / AUD / CAD)", "$", 0.0, "0.0"},  {"€ (EUR)", "€", 12.5, "12.5"},
        {"£ (GBP)", "£", 35.0, "35.0"},            {"₹ (INR)", "₹", 5.0, "5.0"},
        {"¥ (JPY / CNY)", "¥", 7.1, "7.1"},        {"SAR (Saudi Riyal)", "SAR", 7.25, "7.25"},
        {"AED (UAE Dirham)", "AED", 0.05, "0.05"},
    };
    for (const auto& c : cases) {
        auto view = make_view();
        field<QComboBox>(view.get(), "currency_box")->setCurrentText(QString::fromUtf8(c.item));
        field<QDoubleSpinBox>(view.get(), "tax_box")->setValue(c.tax);
        save(view.get());
        EXPECT_EQ(store().get_setting("currency", ""), c.stored);
        EXPECT_EQ(store().get_setting("tax_rate", ""), c.tax_text);
        auto again = make_view();
        EXPECT_EQ(field<QComboBox>(again.get(), "currency_box")->currentText(), QString::fromUtf8(c.item));
        EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>(again.get(), "tax_box")->value(), c.tax);
    }
    store().set_setting("currency", "XYZ");  // matches no item
    auto view = make_view();
    EXPECT_EQ(field<QComboBox>(view.get(), "currency_box")->currentIndex(), 0);
    save(view.get());
    EXPECT_EQ(store().get_setting("currency", ""), "$");
}

// The sale receipt's paper: the roll until someone picks A4; a stored value the
// box does not know shows, and saves, as the roll that receipts then print on.
TEST_F(SettingsViewTest, ReceiptPaperIsStoredAndFoundAgain) {
    auto fresh = make_view();
    EXPECT_EQ(field<QComboBox>(fresh.get(), "receipt_paper_box")->currentData().toString(), "80mm");
    struct Case { const char* stored_before; const char* chosen; const char* stored; } cases[] = {
        {"", "A4", "A4"}, {"A4", "80mm", "80mm"}, {"Letter", nullptr, "80mm"}, {"a4", nullptr, "80mm"},
    };
    for (const auto& c : cases) {
        if (*c.stored_before) store().set_setting("receipt_paper", c.stored_before);
        auto view = make_view();
        auto* box = field<QComboBox>(view.get(), "receipt_paper_box");
        if (c.chosen) box->setCurrentIndex(box->findData(QString(c.chosen)));
        save(view.get());
        EXPECT_EQ(store().get_setting("receipt_paper", ""), c.stored) << c.stored_before;
        EXPECT_EQ(receipt_paper_setting(store()), std::string(c.stored) == "A4" ? ReceiptPaper::A4 : ReceiptPaper::Roll80mm)
            << c.stored_before;
        auto again = make_view();
        EXPECT_EQ(field<QComboBox>(again.get(), "receipt_paper_box")->currentData().toString(), c.stored);
    }
}

TEST_F(SettingsViewTest, AnEmptyNameOrAFailingWriteStoresNothing) {
    const auto before = five();
    auto view = make_view();
    field<QLineEdit>(view.get(), "hospital_name_input")->setText("   ");
    field<QLineEdit>(view.get(), "hospital_phone_input")->setText("+44 20 0000");
    save(view.get());
    EXPECT_EQ(fake().last()->kind, "warning");
    EXPECT_EQ(fake().last()->title, "Required Fields");
    EXPECT_EQ(fake().last()->text, "Please enter the Hospital Name.");
    EXPECT_EQ(five(), before);

    exec("CREATE TRIGGER refuse_tax BEFORE INSERT ON settings WHEN NEW.key = 'tax_rate' "
         "BEGIN SELECT RAISE(ABORT, 'disk refused the write'); END");
    field<QLineEdit>(view.get(), "hospital_name_input")->setText("Vale Clinic");
    field<QComboBox>(view.get(), "currency_box")->setCurrentIndex(5);
    fake().shown.clear();
    save(view.get());
    ASSERT_EQ(fake().shown.size(), 1u);
    EXPECT_EQ(fake().last()->kind, "critical");
    EXPECT_NE(fake().last()->text.indexOf("disk refused the write"), -1);
    EXPECT_EQ(five(), before);
}

TEST_F(SettingsViewTest, TheLanTabShowsThePortTheServerBound) {
    // The configured port is taken, so the server answers on the next one.
    QTcpServer taken;
    int port = 0;
    for (int p = 18771; p < 18771 + 200 && !port; p += 10)
        if (taken.listen(QHostAddress::Any, static_cast<quint16>(p))) port = p;
    ASSERT_NE(port, 0);
    store().set_setting("lan_port", port);
    const Row admin = *store().get_active_account("admin");
    MainWindow window(store(), admin, {.start_lan_server = true});
    ASSERT_TRUE(window.lan_server()->is_running());
    auto* view = window.findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    const QString bound = QString::number(port + 1);
    const QString host = QString::fromStdString(window.lan_server()->host_ip());
    EXPECT_NE(field<QLabel>(view, "lan_text")->text().indexOf("http://" + host + ":" + bound), -1);
    EXPECT_NE(field<QLabel>(view, "lan_info")->text().indexOf("Port: <b>" + bound + "</b>"), -1);
    EXPECT_EQ(field<QLabel>(view, "lan_info")->text().indexOf(QString::number(port) + "<"), -1);
    // The text colour follows a theme switch, so it stays readable on the light card.
    window.toggle_theme();
    EXPECT_NE(field<QLabel>(view, "lan_text")->styleSheet().indexOf("#334155"), -1);
    window.toggle_theme();
    EXPECT_NE(field<QLabel>(view, "lan_text")->styleSheet().indexOf("#cbd5e1"), -1);

    SettingsView alone(store());
    alone.set_lan_endpoint("10.0.0.7", port, false);
    EXPECT_NE(field<QLabel>(&alone, "lan_text")->text().indexOf("not running"), -1);
    EXPECT_EQ(field<QLabel>(&alone, "lan_text")->text().indexOf("http://"), -1);
}

TEST_F(SettingsViewTest, BackUpNowWritesACheckedCopyOrSaysWhyNot) {
    QTemporaryDir out;
    store().add_patient(::medivane::testing::patient_record({{"name", "Asha"}}));
    auto view = make_view();
    auto* tabs = field<QTabWidget>(view.get(), "settings_tabs");
    tabs->setCurrentIndex(2);
    EXPECT_EQ(field<QLabel>(view.get(), "patients_count_label")->text(), "1");
    EXPECT_EQ(field<QLabel>(view.get(), "db_path_label")->text(), QString::fromStdString(path()));

    QSignalSpy done(view->backup_service(), &BackupService::manual_finished);
    const QString good = out.filePath("copy.db"), bad = out.filePath("no/such/folder/copy.db");
    for (const QString& dest : {good, bad}) {
        fake().files.push_back(dest);
        QTest::mouseClick(field<QPushButton>(view.get(), "backup_now_button"), Qt::LeftButton);
        ASSERT_TRUE(done.wait(10000));
    }
    ASSERT_EQ(fake().shown.size(), 4u);  // save dialog, result; save dialog, result
    EXPECT_EQ(fake().shown[1].title, "Backup Complete");
    EXPECT_NE(fake().shown[1].text.indexOf(good), -1);
    EXPECT_EQ(check_database_file(good.toStdString()), std::nullopt);
    EXPECT_EQ(fake().shown[3].kind, "critical");
    EXPECT_EQ(fake().shown[3].title, "Backup Failed");
    EXPECT_FALSE(std::filesystem::exists(bad.toStdString()));
    EXPECT_TRUE(field<QPushButton>(view.get(), "backup_now_button")->isEnabled());
}

TEST_F(SettingsViewTest, ChoosingAFolderStartsDailyBackupsThatTheTabReports) {
    QTemporaryDir folder;
    auto view = make_view();
    fake().files.push_back(folder.path());
    QTest::mouseClick(field<QPushButton>(view.get(), "choose_folder_button"), Qt::LeftButton);
    EXPECT_EQ(field<QLineEdit>(view.get(), "backup_dir_input")->text(), folder.path());
    field<QSpinBox>(view.get(), "backup_keep_box")->setValue(3);
    QSignalSpy done(view->backup_service(), &BackupService::automatic_finished);
    QTest::mouseClick(field<QPushButton>(view.get(), "save_backup_button"), Qt::LeftButton);
    EXPECT_EQ(store().get_setting("backup_dir", ""), folder.path().toStdString());
    EXPECT_EQ(store().get_setting("backup_keep", ""), "3");
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_EQ(auto_backups_in(folder.path().toStdString()).size(), 1u);
    EXPECT_NE(field<QLabel>(view.get(), "last_backup_label")->text().indexOf("Saved medivane-"), -1);

    // Not due again within the day, so the next check writes nothing.
    view->backup_service()->check_automatic();
    for (int i = 0; i < 1000 && view->backup_service()->busy(); ++i) QTest::qWait(10);
    QCoreApplication::processEvents();
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(auto_backups_in(folder.path().toStdString()).size(), 1u);

    // Turned off: nothing runs.
    QTest::mouseClick(field<QPushButton>(view.get(), "backups_off_button"), Qt::LeftButton);
    QTest::mouseClick(field<QPushButton>(view.get(), "save_backup_button"), Qt::LeftButton);
    EXPECT_EQ(store().get_setting("backup_dir", "?"), "");
    EXPECT_FALSE(view->backup_service()->check_automatic(true));
}

}  // namespace

class RegionalDatabaseSettingsTest : public SettingsViewTest {
protected:
    std::unique_ptr<RegionalDatabaseSettings> group() { return std::make_unique<RegionalDatabaseSettings>(store()); }
    std::string passfile_text() {
        std::ifstream in(passfile_for(path()));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void click(QWidget* w, const char* name) { QTest::mouseClick(field<QPushButton>(w, name), Qt::LeftButton); }
};

TEST_F(RegionalDatabaseSettingsTest, TheLanTabShowsTheWorkstationAndWhatTheRegionAcknowledged) {
    auto view = make_view();
    auto* g = view->findChild<RegionalDatabaseSettings*>();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(field<QLineEdit>(g, "upstream_url_input")->text(), "");
    EXPECT_EQ(field<QLabel>(g, "workstation_id_label")->text(),
              QString::fromStdString(store().get_setting("workstation_id", "?")));
    EXPECT_EQ(field<QLabel>(g, "last_acked_label")->text(), "None yet");
    store().clear_synced_outbox(1, 42);
    g->refresh_status();
    EXPECT_EQ(field<QLabel>(g, "last_acked_label")->text(), "42");
}

TEST_F(RegionalDatabaseSettingsTest, APasswordGoesToThePassfileNeverIntoTheSettings) {
    struct Case { const char* typed_url; const char* typed_password; const char* stored; const char* line; } cases[] = {
        {"postgresql://medivane:in-uri@regional-db:5432/region", "", "postgresql://medivane@regional-db:5432/region",
         "regional-db:5432:region:medivane:in-uri\n"},
        {"  postgresql://medivane@regional-db:5432/region  ", "typed", "postgresql://medivane@regional-db:5432/region",
         "regional-db:5432:region:medivane:typed\n"},
        {"postgresql://medivane@regional-db:5432/region?pass%77ord=S3cret", "",
         "user='medivane' dbname='region' host='regional-db' port='5432'",
         "regional-db:5432:region:medivane:S3cret\n"},
    };
    for (const auto& c : cases) {
        auto g = group();
        field<QLineEdit>(g.get(), "upstream_url_input")->setText(c.typed_url);
        field<QLineEdit>(g.get(), "upstream_password_input")->setText(c.typed_password);
        click(g.get(), "save_upstream_button");
        EXPECT_EQ(store().get_setting("upstream_url", ""), c.stored) << c.typed_url;
        EXPECT_EQ(passfile_text(), c.line) << c.typed_url;
        EXPECT_EQ(field<QLineEdit>(g.get(), "upstream_password_input")->text(), "");
        ASSERT_FALSE(fake().shown.empty());
        EXPECT_EQ(fake().shown.back().kind, "information");
    }
    struct stat st {};
    ASSERT_EQ(::stat(passfile_for(path()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Neither the trail nor what replicates holds a password.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE summary LIKE '%S3cret%' OR summary LIKE '%in-uri%'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE payload_json LIKE '%S3cret%' OR payload_json LIKE '%in-uri%'"), 0);
}

TEST_F(RegionalDatabaseSettingsTest, AStoredPasswordIsShownMaskedAndMovedOutOnSave) {
    // A file whose upstream_url was edited by hand to hold a password.
    store().set_setting("upstream_url", "postgresql://medivane:old@db/region");
    auto g = group();
    EXPECT_EQ(field<QLineEdit>(g.get(), "upstream_url_input")->text(), "postgresql://medivane:****@db/region");
    click(g.get(), "save_upstream_button");  // unchanged: the stored text, not the mask
    EXPECT_EQ(store().get_setting("upstream_url", ""), "postgresql://medivane@db/region");
    EXPECT_EQ(passfile_text(), "db:*:region:medivane:old\n");
}

TEST_F(RegionalDatabaseSettingsTest, AnUnreadableUriIsRefusedAndAnEmptyOneMeansLocalOnly) {
    store().set_setting("upstream_url", "postgresql://medivane@db/region");
    auto g = group();
    field<QLineEdit>(g.get(), "upstream_url_input")->setText("postgresql://db/region?no_such_option=1");
    click(g.get(), "save_upstream_button");
    ASSERT_EQ(fake().shown.size(), 1u);
    EXPECT_EQ(fake().shown[0].kind, "warning");
    EXPECT_TRUE(fake().shown[0].text.contains("no_such_option")) << fake().shown[0].text.toStdString();
    EXPECT_EQ(store().get_setting("upstream_url", ""), "postgresql://medivane@db/region");

    field<QLineEdit>(g.get(), "upstream_url_input")->setText("");
    click(g.get(), "save_upstream_button");
    EXPECT_EQ(store().get_setting("upstream_url", "?"), "");
    EXPECT_EQ(fake().shown.back().text, "No regional database: changes stay on this computer.");
}

TEST_F(RegionalDatabaseSettingsTest, TestConnectionAnswersWithoutHoldingTheWindow) {
    auto g = group();
    auto* result = field<QLabel>(g.get(), "connection_result");
    auto* button = field<QPushButton>(g.get(), "test_connection_button");
    // Port 1 on the loopback refuses at once.
    field<QLineEdit>(g.get(), "upstream_url_input")->setText("postgresql://medivane@127.0.0.1:1/region");
    field<QLineEdit>(g.get(), "upstream_password_input")->setText("TopSecret");
    click(g.get(), "test_connection_button");
    EXPECT_FALSE(button->isEnabled());  // the answer comes later, through the event loop
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 20000));
    EXPECT_TRUE(result->text().startsWith(QString::fromUtf8("❌ "))) << result->text().toStdString();
    EXPECT_TRUE(result->text().contains("127.0.0.1"));
    EXPECT_FALSE(result->text().contains("TopSecret"));
    EXPECT_EQ(store().get_setting("upstream_url", "?"), "");  // a test saves nothing

    const char* server = std::getenv("MEDIVANE_TEST_PG_URL");
    if (!server) GTEST_SKIP() << "MEDIVANE_TEST_PG_URL is not set: no server to reach";
    field<QLineEdit>(g.get(), "upstream_url_input")->setText(server);
    field<QLineEdit>(g.get(), "upstream_password_input")->clear();
    click(g.get(), "test_connection_button");
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 20000));
    EXPECT_TRUE(result->text().startsWith(QString::fromUtf8("✅ Connected to PostgreSQL"))) << result->text().toStdString();
}

namespace {

class SettingsLanTest : public SettingsViewTest {
protected:
    static void click(QWidget* view, const char* name) {
        QTest::mouseClick(field<QPushButton>(view, name), Qt::LeftButton);
    }
    std::map<std::string, std::string> lan_settings() {
        std::map<std::string, std::string> out;
        for (const char* key : {"lan_tls_port", "lan_plain_http", "lan_allowed_origins"})
            out[key] = store().get_setting(key, "(absent)");
        return out;
    }
};

TEST_F(SettingsLanTest, ListenerSettingsAreSavedTogetherAndSayTheyNeedARestart) {
    auto view = make_view();
    auto* port = field<QSpinBox>(view.get(), "lan_tls_port_box");
    auto* plain = field<QCheckBox>(view.get(), "lan_plain_http_box");
    auto* origins = field<QLineEdit>(view.get(), "lan_origins_input");
    EXPECT_EQ(port->value(), 8443);
    EXPECT_FALSE(plain->isChecked());  // a new workstation: HTTPS only
    EXPECT_EQ(origins->text(), "");

    // Anything that is not an origin refuses the whole save.
    for (const char* bad : {"*", "https://portal.lan/path", "portal.lan"}) {
        port->setValue(9443);
        origins->setText(QString("https://ok.lan, ") + bad);
        click(view.get(), "save_lan_button");
        ASSERT_FALSE(fake().shown.empty());
        EXPECT_EQ(fake().shown.back().kind, "warning") << bad;
        EXPECT_EQ(lan_settings().at("lan_tls_port"), "(absent)") << bad;
    }

    plain->setChecked(true);
    origins->setText(" https://a.lan,http://b.lan:8080  https://a.lan ");
    click(view.get(), "save_lan_button");
    EXPECT_EQ(fake().shown.back().kind, "information");
    EXPECT_NE(fake().shown.back().text.indexOf("next started"), -1);
    EXPECT_EQ(lan_settings(), (std::map<std::string, std::string>{{"lan_tls_port", "9443"},
                                                                   {"lan_plain_http", "1"},
                                                                   {"lan_allowed_origins", "https://a.lan http://b.lan:8080"}}));
    EXPECT_EQ(origins->text(), "https://a.lan http://b.lan:8080");

    // The next view (the next start) shows what was stored.
    auto again = make_view();
    EXPECT_EQ(field<QSpinBox>(again.get(), "lan_tls_port_box")->value(), 9443);
    EXPECT_TRUE(field<QCheckBox>(again.get(), "lan_plain_http_box")->isChecked());
}

TEST_F(SettingsLanTest, AnOlderFileWithoutThePlainHttpRowShowsItOn) {
    // Files from before the row was seeded have always served plain HTTP.
    exec("DELETE FROM settings WHERE key = 'lan_plain_http'");
    auto view = make_view();
    EXPECT_TRUE(field<QCheckBox>(view.get(), "lan_plain_http_box")->isChecked());
}

TEST_F(SettingsLanTest, MakeNewCertificateAsksFirstThenShowsTheNewFingerprint) {
    auto view = make_view();
    auto* fingerprint = field<QLabel>(view.get(), "cert_fingerprint_label");
    ASSERT_TRUE(field<QPushButton>(view.get(), "new_certificate_button")->isEnabled());

    fake().questions.push_back(false);
    click(view.get(), "new_certificate_button");
    EXPECT_EQ(fake().shown.back().kind, "question");
    EXPECT_FALSE(std::filesystem::exists(own_certificate_path(path())));

    click(view.get(), "new_certificate_button");
    const LanCertificate made = load_certificate(own_certificate_path(path()), own_key_path(path()));
    ASSERT_TRUE(made.usable()) << made.problem;
    EXPECT_EQ(fingerprint->text().toStdString(), made.fingerprint);
    EXPECT_TRUE(fingerprint->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(fake().shown.back().kind, "information");
    EXPECT_NE(fake().shown.back().text.indexOf(QString::fromStdString(made.fingerprint)), -1);
    struct stat st {};
    ASSERT_EQ(::stat(own_key_path(path()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Files an administrator named are not the workstation's to replace.
    store().set_setting("lan_tls_cert", "/etc/ssl/ward.crt");
    store().set_setting("lan_tls_key", "/etc/ssl/ward.key");
    EXPECT_FALSE(field<QPushButton>(make_view().get(), "new_certificate_button")->isEnabled());
}

TEST_F(SettingsLanTest, AnExpiredCertificateIsReportedWhilePlainHttpKeepsServing) {
    QTemporaryDir certs;
    const std::string cert = certs.filePath("ward.crt").toStdString();
    const std::string key = certs.filePath("ward.key").toStdString();
    const LanCertificate old = make_certificate(cert, key, this_host_names(), std::time(nullptr) - 800 * 86400);
    store().set_setting("lan_tls_cert", cert);
    store().set_setting("lan_tls_key", key);
    store().set_setting("lan_port", 18871);
    ::chmod(key.c_str(), 0644);  // the administrator's file, readable by everyone
    const Row admin = *store().get_active_account("admin");
    MainWindow window(store(), admin, {.start_lan_server = true});
    ASSERT_TRUE(window.lan_server()->is_running());
    EXPECT_FALSE(window.lan_server()->tls_running());

    const QString plain = QString::fromStdString(window.lan_server()->host_ip()) + ":" +
                          QString::number(window.lan_server()->port());
    auto* badge = window.header()->findChild<QLabel*>("lan_badge");
    EXPECT_TRUE(badge->text().contains(plain)) << badge->text().toStdString();
    EXPECT_NE(badge->accessibleDescription().indexOf("expired"), -1) << badge->accessibleDescription().toStdString();

    auto* view = window.findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    const QString https = field<QLabel>(view, "lan_https_label")->text();
    EXPECT_TRUE(https.startsWith("Not served")) << https.toStdString();
    EXPECT_NE(https.indexOf("expired"), -1) << https.toStdString();
    // Still shown, so the administrator can tell which certificate it is.
    EXPECT_EQ(field<QLabel>(view, "cert_fingerprint_label")->text().toStdString(), old.fingerprint);
    EXPECT_FALSE(field<QPushButton>(view, "new_certificate_button")->isEnabled());
    // Its key's mode is reported, and left to the administrator to change.
    auto* warning = field<QLabel>(view, "cert_key_warning_label");
    EXPECT_FALSE(warning->isHidden());
    EXPECT_NE(warning->text().indexOf(QString::fromStdString(key)), -1) << warning->text().toStdString();
    EXPECT_NE(warning->text().indexOf("chmod 600"), -1) << warning->text().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Nothing of the workstation's own was made in place of the named files.
    EXPECT_FALSE(std::filesystem::exists(own_certificate_path(path())));
}

TEST_F(SettingsLanTest, AStartedWorkstationShowsTheFingerprintOfItsOwnCertificate) {
    store().set_setting("lan_port", 18881);
    const Row admin = *store().get_active_account("admin");
    MainWindow window(store(), admin, {.start_lan_server = true});
    const LanCertificate own = load_certificate(own_certificate_path(path()), own_key_path(path()));
    ASSERT_TRUE(own.usable()) << own.problem;
    ASSERT_NE(window.lan_certificate(), nullptr);
    EXPECT_EQ(window.lan_certificate()->fingerprint, own.fingerprint);
    auto* view = window.findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(field<QLabel>(view, "cert_fingerprint_label")->text().toStdString(), own.fingerprint);
    EXPECT_TRUE(field<QPushButton>(view, "new_certificate_button")->isEnabled());
    EXPECT_TRUE(field<QLabel>(view, "cert_key_warning_label")->isHidden());
}

}  // namespace
