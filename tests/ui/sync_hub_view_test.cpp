#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableWidget>
#include <QTest>

#include "support/records.h"
#include "support/temp_store.h"
#include "ui/components/pagination.h"
#include "ui/styles.h"
#include "ui/views/sync_hub_view.h"

using namespace medivane;
using medivane::testing::kFixedMs;
using medivane::testing::TempStore;

namespace {

QString summary_text(int start, int end, int total) {
    return QString("Showing <b>%1</b> - <b>%2</b> of <b>%3</b> records").arg(start).arg(end).arg(total);
}

}  // namespace

class SyncHubViewTest : public TempStore {
protected:
    // A window that says which theme it wears, as the main window does.
    SyncHubView& hub(bool dark = true) {
        host_ = std::make_unique<QWidget>();
        host_->setProperty("is_dark", dark);
        return *new SyncHubView(store(), host_.get());
    }
    QTableWidget* table(const char* name) { return host_->findChild<QTableWidget*>(name); }
    PaginationWidget* pager(const char* name) { return host_->findChild<PaginationWidget*>(name); }
    QString summary(const char* pager_name) { return pager(pager_name)->findChild<QLabel*>("page_summary")->text(); }
    void click(const char* pager_name, const char* button) {
        QTest::mouseClick(pager(pager_name)->findChild<QPushButton*>(button), Qt::LeftButton);
    }
    static std::vector<QString> column(QTableWidget* t, int col) {
        std::vector<QString> out;
        for (int r = 0; r < t->rowCount(); ++r) out.push_back(t->item(r, col)->text());
        return out;
    }
    // An appointment written behind the store's back, then completed through it: one outbox row.
    void complete(const std::string& id) {
        exec("INSERT INTO appointments (id, patient_id, patient_name, doctor_id, doctor_name, date, time) VALUES ('" +
             id + "', 'pat-1', 'Asha', 'doc-1', 'Dr. Rao', '2026-10-01', '09:00 AM')");
        ASSERT_TRUE(store().change_appointment_status(id, "Booked", "Completed").ok);
    }
    // n outbox rows, alternating beds and appointments, two to a second.
    void add_changes(int n) {
        clock::FixedClock fixed(kFixedMs + next_ * 500);
        for (int i = next_; i < next_ + n; ++i) {
            if (i % 2) complete("apt-" + std::to_string(i));
            else ASSERT_TRUE(store().add_bed(::medivane::testing::bed_record({{"ward", "ICU"}, {"number", "ICU-" + std::to_string(i)}})).ok);
            if (i % 2) fixed.advance(1000);
        }
        next_ += n;
    }

    std::unique_ptr<QWidget> host_;
    int next_ = 0;
};

TEST_F(SyncHubViewTest, AFreshStoreShowsTheStartEntryAndAnEmptyOutbox) {
    SyncHubView& view = hub();
    auto* outbox = table("outbox_table");
    auto* logs = table("log_table");
    EXPECT_EQ(outbox->rowCount(), 0);
    EXPECT_EQ(summary("outbox_pagination"), summary_text(0, 0, 0));
    ASSERT_EQ(logs->rowCount(), 1);
    EXPECT_EQ(logs->item(0, 1)->text(), "DATABASE_INIT");
    EXPECT_EQ(logs->item(0, 2)->text(), "SUCCESS");
    EXPECT_EQ(logs->item(0, 3)->text(), "Production database initialized with clean tables");

    const QStringList outbox_headers{"ID", "Timestamp", "Entity", "Entity ID", "Action", "Sync Status"};
    const QStringList log_headers{"Timestamp", "Event", "Status", "Details"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(outbox->horizontalHeaderItem(i)->text(), outbox_headers[i]);
        // The two identifier columns are fitted to their texts on each fill and may be narrowed by hand.
        const bool identifier = i == 0 || i == 3;
        EXPECT_EQ(outbox->horizontalHeader()->sectionResizeMode(i),
                  identifier ? QHeaderView::Interactive : QHeaderView::ResizeToContents);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(logs->horizontalHeaderItem(i)->text(), log_headers[i]);
    EXPECT_EQ(logs->horizontalHeader()->sectionResizeMode(3), QHeaderView::Stretch);
    EXPECT_EQ(pager("outbox_pagination")->page_size(), 10);
    EXPECT_EQ(pager("log_pagination")->page_size(), 10);
    EXPECT_EQ(view.findChild<QSplitter*>("sync_splitter")->orientation(), Qt::Vertical);

    // Another start adds one more start entry.
    host_.reset();
    open();
    hub();
    EXPECT_EQ(column(table("log_table"), 1), (std::vector<QString>{"DATABASE_INIT", "DATABASE_INIT"}));
}

TEST_F(SyncHubViewTest, PagesThroughTheOutboxNewestFirst) {
    add_changes(34);
    hub();
    auto* outbox = table("outbox_table");
    const Rows all = store().get_outbox_items();
    auto expected_ids = [&](int from, int to) {
        std::vector<QString> ids;
        for (int i = from; i < to; ++i) ids.push_back(QString::number(all[i].integer("id")));
        return ids;
    };
    EXPECT_EQ(column(outbox, 0), expected_ids(0, 10));
    EXPECT_EQ(summary("outbox_pagination"), summary_text(1, 10, 34));
    // The newest row is an appointment change, the one after it a bed.
    EXPECT_EQ(outbox->item(0, 2)->text(), "APPOINTMENT");
    EXPECT_EQ(outbox->item(0, 3)->text(), "apt-33");
    EXPECT_EQ(outbox->item(0, 4)->text(), "UPDATE_STATUS");
    EXPECT_EQ(outbox->item(1, 2)->text(), "BED");
    EXPECT_EQ(outbox->item(1, 4)->text(), "CREATE");
    EXPECT_EQ(outbox->item(0, 5)->text(), "Pending");
    EXPECT_EQ(outbox->item(0, 1)->text(), QString::fromStdString(all[0].text("created_at")));

    click("outbox_pagination", "next_page");
    EXPECT_EQ(column(outbox, 0), expected_ids(10, 20));
    EXPECT_EQ(summary("outbox_pagination"), summary_text(11, 20, 34));
    click("outbox_pagination", "last_page");
    EXPECT_EQ(column(outbox, 0), expected_ids(30, 34));
    EXPECT_EQ(summary("outbox_pagination"), summary_text(31, 34, 34));

    // A refresh keeps the page; new rows push the list down.
    add_changes(2);
    host_->findChild<SyncHubView*>()->refresh_data();
    EXPECT_EQ(summary("outbox_pagination"), summary_text(31, 36, 36));
    EXPECT_EQ(column(outbox, 0).size(), 6u);
}

TEST_F(SyncHubViewTest, TheLogTableKeepsTheFiftyNewestInPagesOfTen) {
    clock::FixedClock fixed(kFixedMs);
    for (int i = 1; i <= 59; ++i) store().log_sync("CLOUD_SYNC", "SUCCESS", "pass " + std::to_string(i));
    hub();
    auto* logs = table("log_table");
    EXPECT_EQ(summary("log_pagination"), summary_text(1, 10, 50));
    EXPECT_EQ(logs->item(0, 3)->text(), "pass 59");
    click("log_pagination", "last_page");
    EXPECT_EQ(summary("log_pagination"), summary_text(41, 50, 50));
    EXPECT_EQ(logs->item(9, 3)->text(), "pass 10");  // the start entry and passes 1-9 are not shown
}

TEST_F(SyncHubViewTest, StatusesTakeTheirColoursInBothThemes) {
    add_changes(2);
    const std::int64_t older = store().get_outbox_items().back().integer("id");
    store().clear_synced_outbox(older, older);  // the older row Synced
    store().log_sync("CLOUD_SYNC", "FAILED", "database is locked");
    struct Case { bool dark; } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        hub(c.dark);
        auto* outbox = table("outbox_table");
        auto* logs = table("log_table");
        struct Cell { QTableWidgetItem* item; const char* text; const char* colour_of; } cells[] = {
            {outbox->item(0, 5), "Pending", "Pending"},
            {outbox->item(1, 5), "Synced", "Synced"},
            {logs->item(0, 2), "FAILED", "Error"},
            {logs->item(1, 2), "SUCCESS", "Active"},
        };
        for (const auto& cell : cells) {
            ASSERT_NE(cell.item, nullptr) << cell.text;
            EXPECT_EQ(cell.item->text(), cell.text);
            EXPECT_EQ(cell.item->foreground().color(), QColor(get_status_colors(cell.colour_of, c.dark)))
                << cell.text << " dark=" << c.dark;
            EXPECT_TRUE(cell.item->font().bold()) << cell.text;
        }
        EXPECT_NE(get_status_colors("Pending", c.dark), get_status_colors("Synced", c.dark));
    }
}

TEST_F(SyncHubViewTest, TheButtonAsksForASyncAndWritesNothing) {
    SyncHubView& view = hub();
    QSignalSpy asked(&view, &SyncHubView::trigger_sync_signal);
    auto* button = view.findChild<QPushButton*>("sync_now_button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::fromUtf8("⚡ Synchronize Cloud Now"));
    EXPECT_EQ(button->property("class").toString(), "primary-button");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(store().get_sync_logs().size(), 1u);
    EXPECT_EQ(store().count_outbox_items(), 0);
}

TEST_F(SyncHubViewTest, WithoutAnUpstreamTheBannerSaysChangesStayOnThisComputer) {
    add_changes(2);
    SyncHubView& view = hub();
    EXPECT_TRUE(view.findChild<QLabel*>("sync_description")->text().startsWith("No regional database is configured"));
    EXPECT_TRUE(view.findChild<QLabel*>("sync_upstream")->text().startsWith("Upstream: none"));
    view.show_sync_status("Local", "No regional database configured | changes are kept on this computer");
    EXPECT_TRUE(view.findChild<QLabel*>("sync_state")->isHidden());
}

TEST_F(SyncHubViewTest, TheBannerShowsTheUpstreamMaskedTheLagAndWhatEachPassSent) {
    // A password typed into the file by hand is still never shown.
    store().set_setting("upstream_url", "postgresql://medivane:s3cret@regional-db:5432/region");
    clock::FixedClock fixed(kFixedMs);
    ASSERT_TRUE(store().add_bed(::medivane::testing::bed_record({{"ward", "ICU"}, {"number", "ICU-1"}})).ok);
    fixed.advance(125 * 1000);
    ASSERT_TRUE(store().add_bed(::medivane::testing::bed_record({{"ward", "ICU"}, {"number", "ICU-2"}})).ok);
    SyncHubView& view = hub();
    auto* upstream = view.findChild<QLabel*>("sync_upstream");
    EXPECT_EQ(view.findChild<QLabel*>("sync_description")->text().left(20), "All local write oper");
    EXPECT_EQ(upstream->text(), "Upstream: postgresql://medivane:****@regional-db:5432/region  |  Lag: 2 min 5 s "
                                "(oldest pending change from " +
                                    QString::fromStdString(clock::moment_text_at(kFixedMs)) +
                                    ")  |  Rows sent per pass: none yet");

    const std::int64_t first = store().get_outbox_items().back().integer("id");
    store().clear_synced_outbox(first, first);
    host_->show();
    view.show_pass(1, first);
    EXPECT_TRUE(upstream->text().contains("Lag: 0 s")) << upstream->text().toStdString();
    EXPECT_TRUE(upstream->text().endsWith(
        QString("Rows sent per pass: 1 (last pass, acknowledged up to outbox ID %1)").arg(first)));

    view.show_sync_status("Offline", "Sync failed: connection refused");
    auto* state = view.findChild<QLabel*>("sync_state");
    EXPECT_FALSE(state->isHidden());
    EXPECT_EQ(state->text(), "Status: Offline  |  Sync failed: connection refused");
    store().clear_synced_outbox(first + 1, first + 1);
    view.refresh_data();
    EXPECT_TRUE(upstream->text().contains("Lag: none (nothing pending)"));
    EXPECT_FALSE(upstream->text().contains("s3cret"));
}
