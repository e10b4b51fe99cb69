/*
 * Drives a PaginationWidget through real button clicks and checks what it shows, which page it
 * lands on and which signals it sends. Each test that pages goes through a Strip, which pairs the
 * widget with a spy on page_changed and finds labels and buttons by object name. A test sets a
 * total first, since the page count and the enabled buttons follow from it, then clicks or asks
 * for a slice. Slicing also changes state: it takes the list's length as the new total and can
 * move the current page.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <numeric>

#include "ui/components/pagination.h"

using namespace medivane;

namespace {

// The values run from 1, so the record at offset k has the value k + 1. A slice starting at offset
// 20 must therefore begin with 21.
std::vector<int> records(int n) {
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 1);
    return v;
}

// The member order matters: the spy is built from the address of w, so w must be declared first.
// The spy listens from construction on, so its count covers the whole life of the strip.
struct Strip {
    PaginationWidget w;
    QSignalSpy changed{&w, &PaginationWidget::page_changed};

    explicit Strip(int page_size = 10) : w(page_size) {}
    QString summary() const { return w.findChild<QLabel*>("page_summary")->text(); }
    QString page() const { return w.findChild<QLabel*>("page_label")->text(); }
    QPushButton* button(const char* name) const { return w.findChild<QPushButton*>(name); }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // first, previous, next, last
    std::vector<bool> enabled() const {
        return {button("first_page")->isEnabled(), button("previous_page")->isEnabled(),
                button("next_page")->isEnabled(), button("last_page")->isEnabled()};
    }
};

QString summary_text(int start, int end, int total) {
    return QString("Showing <b>%1</b> - <b>%2</b> of <b>%3</b> records").arg(start).arg(end).arg(total);
}

}  // namespace

TEST(Pagination, CountsPagesAndSummarisesTheLastPage) {
    struct Case { int total; int pages; int start; int end; } cases[] = {
        {0, 1, 0, 0}, {10, 1, 1, 10}, {25, 3, 21, 25}, {-4, 1, 0, 0},
    };
    for (const auto& c : cases) {
        Strip s;
        s.w.set_total(c.total);
        EXPECT_EQ(s.w.total_pages(), c.pages) << c.total;
        // With a single page the summary is already the one to check. For 25 records at 10 a page,
        // the third page starts at 2 * 10 + 1 = 21 and stops at 25.
        if (c.pages > 1) s.click("last_page");
        EXPECT_EQ(s.summary(), summary_text(c.start, c.end, std::max(0, c.total))) << c.total;
        EXPECT_EQ(s.page(), QString("Page %1 of %1").arg(c.pages)) << c.total;
    }
}

TEST(Pagination, NothingToPageDisablesEveryButton) {
    Strip s;
    s.w.set_total(0);
    EXPECT_EQ(s.summary(), summary_text(0, 0, 0));
    EXPECT_EQ(s.page(), "Page 1 of 1");
    EXPECT_EQ(s.enabled(), (std::vector<bool>{false, false, false, false}));
}

TEST(Pagination, SliceOfTheLastPage) {
    Strip s;
    const auto list = records(25);
    s.w.set_total(25);
    s.click("last_page");
    auto [page, offset] = s.w.get_slice(list);
    EXPECT_EQ(offset, 20);
    EXPECT_EQ(std::vector<int>(page.begin(), page.end()), (std::vector<int>{21, 22, 23, 24, 25}));
    EXPECT_EQ(s.w.get_offset_limit(), std::make_pair(20, 10));
    EXPECT_EQ(s.enabled(), (std::vector<bool>{true, true, false, false}));

    const std::vector<int> empty;
    // The widget is still on page 3 here. An empty list must bring it back to page 1 with offset
    // 0, not leave an offset of 20 past the end.
    auto [none, zero] = s.w.get_slice(empty);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(s.w.current_page(), 1);
}

TEST(Pagination, ShrinkingListMovesBackWithoutASignal) {
    Strip s;
    s.w.set_total(25);
    s.click("last_page");
    ASSERT_EQ(s.changed.count(), 1);
    const auto fewer = records(12);
    // Twelve records fill two pages of ten, so page 3 no longer exists and the widget falls back
    // to page 2: offset 10, two records.
    auto [page, offset] = s.w.get_slice(fewer);
    EXPECT_EQ(s.w.current_page(), 2);
    EXPECT_EQ(offset, 10);
    EXPECT_EQ(page.size(), 2u);
    EXPECT_EQ(s.summary(), summary_text(11, 12, 12));
    // The one signal is from the click above. The caller already holds the slice, so the move back
    // is not announced.
    EXPECT_EQ(s.changed.count(), 1);
}

TEST(Pagination, UserActionsEmitOnlyRealChanges) {
    Strip s;
    s.w.set_total(25);
    s.click("next_page");
    s.click("next_page");
    s.click("next_page");  // disabled on the last page
    ASSERT_EQ(s.changed.count(), 2);
    EXPECT_EQ(s.changed.last(), (QList<QVariant>{3, 10}));

    auto* sizes = s.w.findChild<QComboBox*>("page_size_box");
    // Selecting by data, not by text, picks the size 25. All 25 records then fit on one page, and
    // the change of size and the return to page 1 arrive as one signal.
    sizes->setCurrentIndex(sizes->findData(25));
    ASSERT_EQ(s.changed.count(), 3);
    EXPECT_EQ(s.changed.last(), (QList<QVariant>{1, 25}));
    EXPECT_EQ(s.w.total_pages(), 1);

    s.click("first_page");  // already there
    EXPECT_EQ(s.changed.count(), 3);
}

TEST(Pagination, PageSizeOutsideTheOptionsGoesInFront) {
    struct Case { int size; std::vector<int> options; } cases[] = {
        {15, {15, 10, 25, 50, 100}},
        {10, {10, 25, 50, 100}},
        {50, {10, 25, 50, 100}},
    };
    for (const auto& c : cases) {
        PaginationWidget w(c.size);
        EXPECT_EQ(w.page_size_options(), c.options) << c.size;
        auto* box = w.findChild<QComboBox*>("page_size_box");
        ASSERT_EQ(box->count(), static_cast<int>(c.options.size()));
        EXPECT_EQ(box->currentData().toInt(), c.size);
        EXPECT_EQ(box->itemText(0), QString::number(c.options[0]));
    }
}

TEST(Pagination, ArrowsPointTheWayTheirButtonsLieInEitherDirection) {
    // Each arrow points away from the page number, towards the side its button is
    // on; right to left the buttons swap sides, so their signs must turn round.
    const QString pointing_left = QString::fromUtf8("◀⏮"), pointing_right = QString::fromUtf8("▶⏭");
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft, Qt::LeftToRight}) {
        Strip s;
        s.w.set_total(50);
        s.w.setLayoutDirection(direction);
        s.w.resize(900, 80);
        s.w.show();
        // Button positions are compared below, so the layout has to be applied first. Before that
        // the geometries would not reflect the direction.
        s.w.layout()->activate();
        const int page_x = s.w.findChild<QLabel*>("page_label")->geometry().center().x();
        for (const char* name : {"first_page", "previous_page", "next_page", "last_page"}) {
            QPushButton* b = s.button(name);
            const QString& expected = b->geometry().center().x() < page_x ? pointing_left : pointing_right;
            EXPECT_TRUE(expected.contains(b->text())) << direction << " " << name << " " << b->text().toStdString();
        }
    }
}
