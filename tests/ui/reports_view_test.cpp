// The reports view: each role's reports, a run that fills the table and its
// pager, the CSV through the save dialog, and the periods the presets name.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "core/modules.h"
#include "services/desk_session.h"
#include "support/fake_prompts.h"
#include "support/records.h"
#include "support/temp_store.h"
#include "support/widgets.h"
#include "ui/components/pagination.h"
#include "ui/views/reports_view.h"

using namespace medivane;
using medivane::testing::FakePrompts;
using medivane::testing::field;

namespace {

// Reads the item data, which holds the report's name as the program knows it, and not the label on
// screen. choose() looks reports up by the same data.
QStringList report_names(ReportsView& view) {
    QStringList names;
    auto* box = field<QComboBox>(&view, "reports_report");
    for (int i = 0; i < box->count(); ++i) names << box->itemData(i).toString();
    return names;
}

class ReportsViewTest : public medivane::testing::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        host_.setProperty("is_dark", true);
        // Signed in before a view is made, because the reports on offer depend on who is signed
        // in. Tests that do not sign in anyone else run as this account.
        DeskSession::sign_in(*store().get_active_account("admin"));
    }
    void TearDown() override {
        // The session is shared by the whole process and would otherwise carry over into the next
        // test.
        DeskSession::sign_out();
        TempStore::TearDown();
    }
    // The host widget is the parent and deletes the view when the fixture goes, so callers hold a
    // plain reference and must not delete it.
    ReportsView& view() {
        auto* v = new ReportsView(store(), &host_);
        v->refresh_data();
        return *v;
    }
    // Registrations over September 2026: two on the 3rd, one on the 30th.
    void three_patients() {
        // p1 and p2 share a day, p2 in its last second. p3 has no status and is expected among the
        // outpatients. p4 registers at midnight on 1 October, the first moment after the period,
        // and must not be counted.
        exec("INSERT INTO patients (id, mrn, name, status, registered_at) VALUES "
             "('p1', 'M-1', 'A', 'Outpatient', '2026-09-03 08:00:00'), "
             "('p2', 'M-2', 'B', 'Emergency', '2026-09-03 23:59:59'), "
             "('p3', 'M-3', 'C', NULL, '2026-09-30 10:00:00'), "
             "('p4', 'M-4', 'D', 'Outpatient', '2026-10-01 00:00:00')");
    }
    // The preset's enum value is used directly as the index in the box, so the box has to list the
    // presets in the order of the enum. A report the box lacks gives index -1, which leaves
    // nothing selected.
    void choose(ReportsView& v, const char* report, ReportsView::Preset preset) {
        auto* box = field<QComboBox>(&v, "reports_report");
        box->setCurrentIndex(box->findData(QString(report)));
        field<QComboBox>(&v, "reports_preset")->setCurrentIndex(preset);
    }
    void click(ReportsView& v, const char* name) { QTest::mouseClick(field<QPushButton>(&v, name), Qt::LeftButton); }
    std::int64_t report_audits() { return count("SELECT COUNT(*) FROM audit_log WHERE action = 'make_report'"); }

    // Pins today for the view, so that last month is September 2026 in each test.
    clock::FixedClock clock_{medivane::testing::kFixedMs};  // Thursday 2026-10-01
    QWidget host_;
};

TEST_F(ReportsViewTest, EachRoleSeesTheModuleAndTheReportsItMayMake) {
    struct Case { const char* role; bool opens; QStringList reports; } cases[] = {
        {"ADMIN", true, {"census", "admissions", "outpatient", "registrations", "revenue", "outstanding", "movement",
                         "stock", "staff-activity"}},
        {"BILLING_CLERK", true, {"revenue", "outstanding"}},
        {"PHARMACIST", true, {"movement", "stock"}},
        {"DOCTOR", false, {}},
        {"NURSE", false, {}},
    };
    ReportsView& v = view();
    for (const Case& c : cases) {
        // Opening the module and listing reports are checked apart: a role that may not open it
        // must also find an empty list and a disabled run button when the view is refreshed for
        // it.
        EXPECT_EQ(role_may_open(c.role, kReportsView), c.opens) << c.role;
        DeskSession::sign_in(session_user(c.role));
        // The same view is refreshed for one role after another, so the list has to be rebuilt and
        // not added to. The names are joined before comparing, which makes their order count as
        // well.
        v.refresh_data();
        EXPECT_EQ(report_names(v).join(" ").toStdString(), c.reports.join(" ").toStdString()) << c.role;
        EXPECT_EQ(field<QPushButton>(&v, "reports_run")->isEnabled(), !c.reports.isEmpty()) << c.role;
    }
}

TEST_F(ReportsViewTest, ARunFillsTheTableAndItsPagerAndSortsTheWholeReport) {
    three_patients();
    ReportsView& v = view();
    choose(v, "registrations", ReportsView::kLastMonth);
    click(v, "reports_run");

    auto* table = field<QTableWidget>(&v, "reports_table");
    auto* pager = field<PaginationWidget>(&v, "reports_pagination");
    ASSERT_TRUE(v.result());
    EXPECT_EQ(pager->total_records(), 30);  // every day of September
    EXPECT_EQ(pager->total_pages(), 2);
    ASSERT_EQ(table->rowCount(), ReportsView::kPageSize);
    ASSERT_EQ(table->columnCount(), 4);
    EXPECT_EQ(table->horizontalHeaderItem(3)->text(), "Total");
    // One table row as text: the day, outpatients, emergencies and their total, with spaces
    // between.
    const auto line = [&](int row) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c) cells << table->item(row, c)->text();
        return cells.join(" ").toStdString();
    };
    EXPECT_EQ(line(0), "2026-09-01 0 0 0");
    // Days without registrations have rows too, so row 2 is the 3rd of the month.
    EXPECT_EQ(line(2), "2026-09-03 1 1 2");
    // The two outpatients are p1 and p3, and the emergency is p2.
    EXPECT_EQ(field<QLabel>(&v, "reports_totals")->text().toStdString(), "Total   Outpatient: 2   Emergency: 1   Total: 3");
    EXPECT_EQ(report_audits(), 1);

    // Sorting orders the whole report, not the page: the 30th comes up from page two.
    table->horizontalHeader()->sectionClicked(3);
    // The first click sorts upwards. The 28 days with a total of 0 tie, and the 1st must keep its
    // place at their head.
    EXPECT_EQ(line(0), "2026-09-01 0 0 0");
    // A second click on the same column turns the order round, which puts the day with 2 first and
    // the day with 1 after it.
    table->horizontalHeader()->sectionClicked(3);
    EXPECT_EQ(pager->current_page(), 1);
    EXPECT_EQ(line(0), "2026-09-03 1 1 2");
    EXPECT_EQ(line(1), "2026-09-30 1 0 1");
    EXPECT_EQ(report_audits(), 1);  // sorting reads nothing again
}

TEST_F(ReportsViewTest, TheCsvGoesWhereTheSaveDialogSays) {
    three_patients();
    QTemporaryDir dir;
    const QString path = dir.filePath("september.csv");
    auto prompts = FakePrompts::install();
    ReportsView& v = view();
    EXPECT_FALSE(field<QPushButton>(&v, "reports_csv")->isEnabled());  // nothing to export yet
    choose(v, "registrations", ReportsView::kLastMonth);
    click(v, "reports_run");

    // No path has been handed to the fake yet, so the save dialog comes back empty. The one audit
    // row is that of the run.
    click(v, "reports_csv");  // cancelled: nothing written, nothing audited
    EXPECT_EQ(report_audits(), 1);
    // One path is used up per save: the first export can be written, the second points into a
    // folder that does not exist.
    prompts.fake->files = {path, dir.filePath("no-such-folder/x.csv")};
    click(v, "reports_csv");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "Day,Outpatient,Emergency,Total");
    EXPECT_EQ(lines[3], "2026-09-03,1,1,2");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'make_report' AND summary LIKE '%CSV file%'"), 1);

    click(v, "reports_csv");  // a folder that is not there
    ASSERT_TRUE(prompts.fake->last());
    EXPECT_EQ(prompts.fake->last()->kind, "critical");
    EXPECT_EQ(prompts.fake->last()->title, "Export Failed");
    // The run and the export that was written; the failed one adds no row.
    EXPECT_EQ(report_audits(), 2);
    // The dialog must have been asked for by all three clicks: the cancelled one, the written one
    // and the failed one.
    int saves = 0;
    for (const auto& s : prompts.fake->shown) saves += s.kind == "save" && s.title == "Export Report CSV";
    EXPECT_EQ(saves, 3);
}

TEST_F(ReportsViewTest, APresetSetsItsPeriodAndOnlyCustomTakesDates) {
    struct Case { ReportsView::Preset preset; const char* from; const char* to; } cases[] = {
        {ReportsView::kToday, "2026-10-01", "2026-10-01"},
        {ReportsView::kYesterday, "2026-09-30", "2026-09-30"},
        {ReportsView::kThisWeek, "2026-09-28", "2026-10-01"},  // from Monday
        {ReportsView::kLastMonth, "2026-09-01", "2026-09-30"},
        {ReportsView::kThisYear, "2026-01-01", "2026-10-01"},
    };
    ReportsView& v = view();
    auto* preset = field<QComboBox>(&v, "reports_preset");
    for (const Case& c : cases) {
        preset->setCurrentIndex(c.preset);
        EXPECT_EQ(v.period().from, c.from) << c.preset;
        EXPECT_EQ(v.period().to, c.to) << c.preset;
        // The date fields are locked while a preset sets the period, so the dates shown cannot be
        // edited away from it.
        EXPECT_FALSE(field<QDateEdit>(&v, "reports_from")->isEnabled()) << c.preset;
    }
    preset->setCurrentIndex(ReportsView::kCustom);
    field<QDateEdit>(&v, "reports_from")->setDate(QDate(2026, 5, 2));
    // The end lies before the start on purpose: the view must leave the start as the user set it
    // and not pull it back to 1 May.
    field<QDateEdit>(&v, "reports_to")->setDate(QDate(2026, 5, 1));
    EXPECT_EQ(v.period().from, "2026-05-02");

    // Month and year ends, and a Monday.
    struct Edge { ReportsView::Preset preset; const char* today; const char* from; const char* to; } edges[] = {
        {ReportsView::kYesterday, "2026-03-01", "2026-02-28", "2026-02-28"},
        {ReportsView::kLastMonth, "2026-03-31", "2026-02-01", "2026-02-28"},
        {ReportsView::kLastMonth, "2026-01-15", "2025-12-01", "2025-12-31"},
        {ReportsView::kThisWeek, "2026-09-28", "2026-09-28", "2026-09-28"},
        {ReportsView::kThisWeek, "2026-10-04", "2026-09-28", "2026-10-04"},  // Sunday
    };
    for (const Edge& e : edges) {
        // Takes today as an argument, so no clock is involved. From 31 March the previous month
        // has no 31st and must still give 1 to 28 February; from 15 January it crosses into
        // December of the year before. Sunday 4 October belongs to the week that began on Monday
        // 28 September.
        const auto p = ReportsView::preset_period(e.preset, e.today);
        ASSERT_TRUE(p) << e.today;
        EXPECT_EQ(p->from, e.from) << e.today;
        EXPECT_EQ(p->to, e.to) << e.today;
    }
    // Custom has no period of its own, so the result is empty.
    EXPECT_FALSE(ReportsView::preset_period(ReportsView::kCustom, "2026-10-01"));
}

TEST_F(ReportsViewTest, AReversedPeriodIsRefusedInACriticalBox) {
    auto prompts = FakePrompts::install();
    ReportsView& v = view();
    choose(v, "registrations", ReportsView::kCustom);
    field<QDateEdit>(&v, "reports_from")->setDate(QDate(2026, 5, 2));
    field<QDateEdit>(&v, "reports_to")->setDate(QDate(2026, 5, 1));
    // The view accepts the dates as typed; the refusal comes only with the run, which must leave
    // neither a result nor an audit row.
    click(v, "reports_run");
    ASSERT_TRUE(prompts.fake->last());
    EXPECT_EQ(prompts.fake->last()->kind, "critical");
    EXPECT_EQ(prompts.fake->last()->title, "Report Failed");
    EXPECT_FALSE(v.result());
    EXPECT_EQ(report_audits(), 0);
}

}  // namespace
