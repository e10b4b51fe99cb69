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
#include "ui/components/header.h"

using namespace medivane;

TEST(Header, ClockUsesEnglishNamesAndTheTwelveHourClock) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const QDateTime moment(QDate(2026, 10, 1), QTime(13, 5, 9));
    clock::FixedClock fixed(moment.toMSecsSinceEpoch());
    Header h;
    EXPECT_EQ(h.findChild<QLabel*>("HeaderTime")->text(), QString::fromUtf8("Thu, Oct 1, 2026  •  01:05:09 PM"));
    EXPECT_EQ(Header::clock_text(QDateTime(QDate(2026, 1, 4), QTime(0, 30, 0))),
              QString::fromUtf8("Sun, Jan 4, 2026  •  12:30:00 AM"));
    QLocale::setDefault(previous);
}

TEST(Header, StartsLocalOnlyUntilTheWorkerReports) {
    Header h;
    // Nothing is known to be upstream before the worker says so.
    EXPECT_EQ(h.findChild<QLabel*>("SyncBadge")->text(), QString::fromUtf8("● Local only"));
    EXPECT_EQ(h.findChild<QLabel*>("HeaderTitle")->text(), "Overview Dashboard");
    const QString lan = h.findChild<QLabel*>("lan_badge")->text();
    EXPECT_TRUE(lan.startsWith(QString::fromUtf8("🌐 LAN: "))) << lan.toStdString();
    EXPECT_TRUE(lan.endsWith(":8080")) << lan.toStdString();
    // Devices must be told the port the server really bound.
    h.set_lan_port(8081);
    EXPECT_TRUE(h.findChild<QLabel*>("lan_badge")->text().endsWith(":8081"));
}

TEST(Header, SyncBadgeFollowsTheStatusWord) {
    struct Case { const char* word; const char* text; const char* colour; } cases[] = {
        {"Syncing", "◌ Syncing...", "color: #fbbf24"},
        {"Online", "● Cloud Synced", "color: #34d399"},
        {"Local", "● Local only", "color: #94a3b8"},
        {"Offline", "● Local Offline", "color: #f87171"},
        {"", "● Local Offline", "color: #f87171"},
        {"online", "● Local Offline", "color: #f87171"},
    };
    Header h;
    auto* badge = h.findChild<QLabel*>("SyncBadge");
    for (const auto& c : cases) {
        h.set_sync_status(c.word, QString("why: ") + c.word);
        EXPECT_EQ(badge->text(), QString::fromUtf8(c.text)) << c.word;
        EXPECT_EQ(badge->toolTip(), QString("why: ") + c.word);
        EXPECT_TRUE(badge->styleSheet().contains(c.colour)) << c.word;
        EXPECT_TRUE(badge->styleSheet().contains("border-radius: 12px")) << c.word;
    }
}

TEST(Header, LanguageSignalOnlyOnAChange) {
    Header h;
    QSignalSpy changed(&h, &Header::language_changed_signal);
    auto* box = h.findChild<QComboBox*>("language_box");
    ASSERT_EQ(box->count(), 5);
    EXPECT_EQ(box->currentText(), QString::fromUtf8("🇺🇸 EN"));
    box->setCurrentIndex(0);
    EXPECT_EQ(changed.count(), 0);
    box->setCurrentIndex(4);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toString(), "ar");
    EXPECT_EQ(i18n::get_current_language(), "ar");
    box->setCurrentIndex(4);
    EXPECT_EQ(changed.count(), 1);
    box->setCurrentIndex(0);
    EXPECT_EQ(i18n::get_current_language(), "en");
}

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
