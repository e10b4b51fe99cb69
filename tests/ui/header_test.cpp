/*
 * Builds header widgets with no window around them and reads back what a user would see: label
 * text, tooltips, style sheets and accessible descriptions, after a setter call or a click.
 * Children are looked up by object name and used without a null check, so renaming one in the
 * header crashes the test here instead of failing an expectation. The LAN tests cover two halves
 * of one path: describe_lan turns a server and its certificate into a LanState, and set_lan_state
 * turns such a state into the badge.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "core/clock.h"
#include "services/i18n.h"
#include "services/lan_certificate.h"
#include "services/lan_server.h"
#include "support/temp_store.h"
#include "ui/components/header.h"

using namespace medivane;

namespace {
// Supplies the store a LANServer is constructed with. Tests that need just a Header use plain TEST
// and open no store.
class HeaderLanTest : public medivane::testing::TempStore {};
}  // namespace

// A French default locale is in force while the header is built, so a label formatted with the
// default locale would show French day and month names and fail.
TEST(Header, ClockUsesEnglishNamesAndTheTwelveHourClock) {
    // A default-constructed QLocale copies the current default. That default belongs to the whole
    // process, so it is put back at the end; the checks between are EXPECT, which do not return
    // early and skip that step.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const QDateTime moment(QDate(2026, 10, 1), QTime(13, 5, 9));
    // The clock has to be fixed before the header exists, because the label is read straight after
    // construction with no event loop to refresh it. 13:05:09 must come out as 01:05:09 PM.
    clock::FixedClock fixed(moment.toMSecsSinceEpoch());
    Header h;
    EXPECT_EQ(h.findChild<QLabel*>("HeaderTime")->text(), QString::fromUtf8("Thu, Oct 1, 2026  •  01:05:09 PM"));
    // The hour after midnight is the edge of a twelve-hour clock: 00:30 reads 12:30 AM, not 00:30
    // AM.
    EXPECT_EQ(Header::clock_text(QDateTime(QDate(2026, 1, 4), QTime(0, 30, 0))),
              QString::fromUtf8("Sun, Jan 4, 2026  •  12:30:00 AM"));
    QLocale::setDefault(previous);
}

TEST(Header, StartsLocalOnlyUntilTheWorkerReports) {
    Header h;
    // Nothing is known to be upstream before the worker says so.
    EXPECT_EQ(h.findChild<QLabel*>("SyncBadge")->text(), QString::fromUtf8("● Local only"));
    EXPECT_EQ(h.findChild<QLabel*>("HeaderTitle")->text(), "Overview Dashboard");
    // The address depends on the machine running the test, so just the prefix and the port are
    // compared.
    const QString lan = h.findChild<QLabel*>("lan_badge")->text();
    EXPECT_TRUE(lan.startsWith(QString::fromUtf8("🌐 LAN: "))) << lan.toStdString();
    EXPECT_TRUE(lan.endsWith(":8080")) << lan.toStdString();
    // Devices must be told the port the server really bound.
    h.set_lan_port(8081);
    EXPECT_TRUE(h.findChild<QLabel*>("lan_badge")->text().endsWith(":8081"));
}

// Status words are matched exactly. A word outside the known ones, such as lower-case "online",
// shows the red offline badge, so a misspelt status can never pass for a synced one.
TEST(Header, SyncBadgeFollowsTheStatusWord) {
    struct Case { const char* word; const char* text; const char* colour; } cases[] = {
        {"Syncing", "◌ Syncing...", "color: #fbbf24"},
        {"Online", "● Cloud Synced", "color: #34d399"},
        {"Local", "● Local only", "color: #94a3b8"},
        {"Offline", "● Local Offline", "color: #f87171"},
        {"Conflict", "● Sync Conflict", "color: #f87171"},
        {"", "● Local Offline", "color: #f87171"},
        {"online", "● Local Offline", "color: #f87171"},
    };
    Header h;
    auto* badge = h.findChild<QLabel*>("SyncBadge");
    for (const auto& c : cases) {
        // One header serves all rows and the reason contains the word, so a tooltip or colour left
        // over from the row before would be noticed.
        h.set_sync_status(c.word, QString("why: ") + c.word);
        EXPECT_EQ(badge->text(), QString::fromUtf8(c.text)) << c.word;
        EXPECT_EQ(badge->toolTip(), QString("why: ") + c.word);
        EXPECT_TRUE(badge->styleSheet().contains(c.colour)) << c.word;
        // setStyleSheet() replaces the whole sheet, so the shape has to be written again along
        // with each new colour.
        EXPECT_TRUE(badge->styleSheet().contains("border-radius: 12px")) << c.word;
    }
    // Pass after pass of a drain says the same word: the badge keeps it, the reason follows.
    h.set_sync_status("Syncing", "first pass");
    h.set_sync_status("Syncing", "second pass");
    EXPECT_EQ(badge->text(), QString::fromUtf8("◌ Syncing..."));
    EXPECT_EQ(badge->toolTip(), "second pass");
    EXPECT_TRUE(badge->styleSheet().contains("color: #fbbf24"));
}

// Picking the entry that is already current must stay silent: index 0 at the start and the second
// pick of index 4 add no signal, leaving a count of 1 after three picks.
TEST(Header, LanguageSignalOnlyOnAChange) {
    Header h;
    QSignalSpy changed(&h, &Header::language_changed_signal);
    auto* box = h.findChild<QComboBox*>("language_box");
    ASSERT_EQ(box->count(), 5);
    EXPECT_EQ(box->currentText(), QString::fromUtf8("🇺🇸 EN"));
    box->setCurrentIndex(0);
    EXPECT_EQ(changed.count(), 0);
    box->setCurrentIndex(4);
    // Stops here when no signal came, since last() on an empty spy is not allowed.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toString(), "ar");
    EXPECT_EQ(i18n::get_current_language(), "ar");
    box->setCurrentIndex(4);
    EXPECT_EQ(changed.count(), 1);
    // The active language outlives this header, so English is chosen again for the tests that
    // follow.
    box->setCurrentIndex(0);
    EXPECT_EQ(i18n::get_current_language(), "en");
}

// The caption tells which theme is on, not which one a click would bring: it starts at Dark, and
// the first click gives Light with is_dark() false.
TEST(Header, ThemeButtonNamesTheThemeInForce) {
    Header h;
    QSignalSpy toggled(&h, &Header::toggle_theme_signal);
    auto* button = h.findChild<QPushButton*>("theme_button");
    EXPECT_EQ(button->text(), QString::fromUtf8("🌙 Dark"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), QString::fromUtf8("☀️ Light"));
    EXPECT_FALSE(h.is_dark());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), QString::fromUtf8("🌙 Dark"));
    EXPECT_EQ(toggled.count(), 2);
}

TEST(Header, LanBadgeAdvertisesOnlyAnAddressThatAnswers) {
    // The rows run from no service to full service. A stopped server hides its address, a TLS port
    // puts the https address on the badge and moves the plain one to the tooltip, and a
    // certificate problem falls back to the plain address with the problem as the reason. With
    // nothing wrong there is no warning sign.
    struct Case {
        const char* what;
        LanState state;
        const char* shows;
        const char* hides;   // "" when nothing in particular
        const char* reason;  // in the tooltip and the accessible description; "" for none
    } cases[] = {
        {"failed to start", {.ip = "10.0.0.5", .port = 8080, .running = false, .off_reason = "No port from 8080 to 8089 was free."},
         "LAN: off", "10.0.0.5", "No port from 8080 to 8089 was free."},
        {"https runs", {.ip = "10.0.0.5", .port = 8080, .running = true, .tls_port = 8444},
         "LAN: https://10.0.0.5:8444", "", "http://10.0.0.5:8080"},
        {"certificate expired",
         {.ip = "10.0.0.5", .port = 8081, .running = true, .tls_problem = "The certificate expired on 2025-01-01 00:00 UTC."},
         "LAN: 10.0.0.5:8081", "https", "expired on 2025-01-01"},
        {"plain only, nothing wrong", {.ip = "10.0.0.5", .port = 8080, .running = true}, "LAN: 10.0.0.5:8080",
         "\u26a0", ""},
    };
    for (const Case& c : cases) {
        Header h;
        h.set_lan_state(c.state);
        auto* badge = h.findChild<QLabel*>("lan_badge");
        EXPECT_TRUE(badge->text().contains(QString::fromUtf8(c.shows))) << c.what << ": " << badge->text().toStdString();
        // contains() is true for an empty needle, so a row with nothing to hide must skip this
        // check.
        if (*c.hides) EXPECT_FALSE(badge->text().contains(QString::fromUtf8(c.hides))) << c.what;
        // Both sides are booleans: the description is empty exactly when the row gives no reason.
        // The contains() checks below would pass without a reason, so this line is what catches an
        // unwanted one.
        EXPECT_EQ(badge->accessibleDescription().isEmpty(), !*c.reason) << c.what;
        EXPECT_TRUE(badge->accessibleDescription().contains(QString::fromUtf8(c.reason))) << c.what;
        EXPECT_TRUE(badge->toolTip().contains(QString::fromUtf8(c.reason).toHtmlEscaped())) << c.what;
    }
    // A reason is plain text, even inside the rich tooltip.
    Header h;
    h.set_lan_state({.ip = "10.0.0.5", .running = false, .off_reason = "<b>bind</b> failed"});
    EXPECT_TRUE(h.findChild<QLabel*>("lan_badge")->toolTip().contains("&lt;b&gt;bind"));
}

TEST_F(HeaderLanTest, AServerThatIsNotListeningIsDescribedAsOff) {
    // Constructed but not started, so it binds nothing and the same port is still free for the
    // second server below.
    LANServer never_started(store(), 18990, "127.0.0.1");
    const LanState state = describe_lan(&never_started, nullptr);
    EXPECT_FALSE(state.running);
    EXPECT_NE(state.off_reason.indexOf("18990"), -1) << state.off_reason.toStdString();

    // A certificate that cannot be served is what the header and Settings report about HTTPS.
    LanCertificate expired;
    expired.problem = "The certificate expired on 2025-01-01 00:00 UTC.";
    expired.fingerprint = "AB:CD";
    LANServer server(store(), 18990, "127.0.0.1");
    // The remaining checks describe a running server and mean nothing if the port could not be
    // bound.
    ASSERT_TRUE(server.start());
    const LanState running = describe_lan(&server, &expired);
    EXPECT_TRUE(running.running);
    // Plain HTTP keeps running despite the bad certificate; port 0 means that no HTTPS port is
    // offered.
    EXPECT_EQ(running.tls_port, 0);
    EXPECT_EQ(running.tls_problem.toStdString(), expired.problem);
    EXPECT_EQ(running.fingerprint, "AB:CD");
    // Stopped inside the test body, while the fixture's store is still open.
    server.stop();
}
