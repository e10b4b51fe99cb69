#include <QApplication>
#include <QDialog>
#include <QTableWidget>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

#include "support/temp_store.h"
#include "support/vitals.h"
#include "services/commands/registry.h"
#include "support/records.h"
#include "ui/components/chunked_table_model.h"
#include "ui/components/header.h"
#include "ui/main_window.h"
#include "ui/views/dashboard_view.h"

using namespace medivane;
using medivane::testing::TempStore;

namespace {

QString label(const QWidget& w, const QString& name) {
    auto* l = w.findChild<QLabel*>(name);
    return l ? l->text() : QString("<missing %1>").arg(name);
}
QString value(const QWidget& w, int card) { return label(w, QString("MetricValue%1").arg(card)); }
QString subtext(const QWidget& w, int card) { return label(w, QString("MetricSubtext%1").arg(card)); }

QPushButton* button(const QWidget& w, const QString& text) {
    for (auto* b : w.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

struct WardShown {
    QString name, count, style;
    int value;
};
std::vector<WardShown> wards(const QWidget& w) {
    std::vector<WardShown> out;
    for (auto* row : w.findChildren<QWidget*>("WardRow")) {
        auto* bar = row->findChild<QProgressBar*>("WardBar");
        out.push_back({row->findChild<QLabel*>("WardName")->text(), row->findChild<QLabel*>("WardCount")->text(),
                       bar->styleSheet(), bar->value()});
    }
    return out;
}

}  // namespace

class DashboardViewTest : public TempStore {
protected:
    // An appointment of Asha with Dr. Rao (both made on first use).
    void book_with(const std::string& date, const std::string& time, const char* status) {
        if (count("SELECT COUNT(*) FROM patients WHERE id = 'pat-1'") == 0)
            exec("INSERT INTO patients (id, mrn, name, registered_at) VALUES ('pat-1', 'MRN-T-1', 'Asha', '2026-01-01');"
                 "INSERT INTO doctors (id, name, specialty, department) VALUES "
                 "('doc-1', 'Dr. Rao', 'Cardiology', 'Cardiology')");
        Json a = {{"patient_id", "pat-1"}, {"doctor_id", "doc-1"}, {"date", date}, {"time", time}, {"token_number", time}};
        a["status"] = status;
        ASSERT_TRUE(store().add_appointment(::medivane::testing::appointment_record(a)).ok);
    }
    std::string patient(const char* name) {
        OpResult r = store().add_patient(::medivane::testing::patient_record({{"name", name}}));
        EXPECT_TRUE(r.ok);
        return r.text;
    }
    void beds(const char* ward, int total, int occupied) {
        for (int i = 1; i <= total; ++i) {
            const std::string number = std::string(ward).substr(0, 1) + std::to_string(i);
            OpResult bed = store().add_bed(::medivane::testing::bed_record({{"ward", ward}, {"number", number}}));
            ASSERT_TRUE(bed.ok) << bed.text;
            if (i <= occupied) {
                ASSERT_TRUE(store().admit_patient(bed.text, patient("P")).ok);
            }
        }
    }
};

TEST_F(DashboardViewTest, AFreshStoreShowsZeroes) {
    DashboardView view(store());
    EXPECT_EQ(value(view, 0), "0");
    EXPECT_EQ(subtext(view, 0), "👥 Active Hospital Patients");
    EXPECT_EQ(value(view, 1), "0%");
    EXPECT_EQ(subtext(view, 1), "🛏️ 0 of 0 beds filled");
    EXPECT_EQ(value(view, 2), "0");
    EXPECT_EQ(subtext(view, 2), "📅 OPD Consultations");
    EXPECT_EQ(value(view, 3), "0");
    EXPECT_EQ(value(view, 4), "₹ 0.00");
    EXPECT_EQ(subtext(view, 4), "💳 Settled & Pending");
    EXPECT_EQ(view.appointments_model()->rowCount(), 0);
    EXPECT_TRUE(wards(view).empty());
}

TEST_F(DashboardViewTest, OccupancyHasOneDecimalWhenThereAreBeds) {
    DashboardView view(store());
    beds("General", 2, 0);
    view.refresh_data();
    EXPECT_EQ(value(view, 1), "0.0%");
    beds("ICU", 1, 1);
    view.refresh_data();
    EXPECT_EQ(value(view, 1), "33.3%");
    EXPECT_EQ(subtext(view, 1), "🛏️ 1 of 3 beds filled");
    EXPECT_EQ(value(view, 0), "1");
}

TEST_F(DashboardViewTest, WardBarsCountAndColourEachWardInWardOrder) {
    beds("Maternity", 8, 1);
    beds("ICU", 10, 7);
    DashboardView view(store());
    auto shown = wards(view);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].name, "ICU");
    EXPECT_EQ(shown[0].count, "7/10 Beds (70%)");
    EXPECT_TRUE(shown[0].style.contains("#f59e0b"));
    EXPECT_EQ(shown[1].count, "1/8 Beds (12%)");  // 12.5 goes to the even number
    EXPECT_EQ(shown[1].value, 12);
    EXPECT_TRUE(shown[1].style.contains("#10b981"));

    struct Case { int pct; const char* colour; } cases[] = {
        {0, "#10b981"}, {60, "#10b981"}, {69, "#10b981"}, {70, "#f59e0b"}, {89, "#f59e0b"}, {90, "#ef4444"}, {100, "#ef4444"},
    };
    for (const auto& c : cases) EXPECT_EQ(DashboardView::ward_bar_colour(c.pct), c.colour) << c.pct;

    // A refresh replaces the rows rather than adding to them.
    view.refresh_data();
    EXPECT_EQ(wards(view).size(), 2u);
}

TEST_F(DashboardViewTest, RevenueIsGroupedInTheCurrencySetting) {
    const std::string patient = store().add_patient(::medivane::testing::patient_record({{"name", "A"}})).text;
    ASSERT_TRUE(store().add_invoice(::medivane::testing::invoice_record(patient, 2000000.0, 1234567.39)).ok);
    ASSERT_TRUE(store().add_invoice(::medivane::testing::invoice_record(patient, 1.0, 0.5)).ok);
    DashboardView view(store());
    EXPECT_EQ(value(view, 4), "₹ 1,234,567.89");
    store().set_setting("currency", "$");
    view.refresh_data();
    EXPECT_EQ(value(view, 4), "$ 1,234,567.89");
}

TEST_F(DashboardViewTest, TheTableListsTodaysAppointmentsInTimeOrderWithTheirStatusColour) {
    clock::FixedClock fixed(medivane::testing::kFixedMs);
    const std::string today = clock::date_text();
    book_with("2031-01-01", "09:00 AM", "Booked");
    book_with(today, "02:00 PM", "Cancelled");
    book_with("2020-05-05", "08:00 AM", "Booked");
    book_with(today, "10:00 AM", "");
    book_with(today, "09:30 AM", "Booked");
    DashboardView view(store());
    auto* model = view.appointments_model();
    ASSERT_EQ(model->rowCount(), 3);  // other days stay in the appointments view
    EXPECT_EQ(model->data(model->index(0, 3)).toString(), "09:30 AM");
    EXPECT_EQ(model->data(model->index(1, 3)).toString(), "10:00 AM");
    EXPECT_EQ(model->data(model->index(1, 4)).toString(), "-");
    EXPECT_EQ(model->data(model->index(2, 4)).toString(), "Cancelled");
    EXPECT_EQ(model->data(model->index(2, 4), Qt::ForegroundRole).value<QColor>(), QColor("#f87171"));
    EXPECT_TRUE(model->data(model->index(2, 4), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), "Asha");
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Token");
    EXPECT_EQ(value(view, 2), "3");  // the card counts the same day
}

TEST_F(DashboardViewTest, ARefreshKeepsTheSelectedAppointmentAndTheScrollPosition) {
    clock::FixedClock fixed(medivane::testing::kFixedMs);
    const std::string today = clock::date_text();
    for (int i = 0; i < 40; ++i)
        book_with(today, QString("%1:%2").arg(8 + i / 4, 2, 10, QChar('0')).arg(i % 4 * 15, 2, 10, QChar('0')).toStdString(),
                  "Booked");
    DashboardView view(store());
    view.resize(1200, 800);
    view.show();
    QTableView* table = view.appointments_table();
    auto* model = view.appointments_model();
    table->selectRow(30);
    const std::string chosen = model->row_at(30).text("id");
    table->verticalScrollBar()->setValue(12);
    ASSERT_EQ(table->verticalScrollBar()->value(), 12);

    book_with(today, "07:00", "Booked");  // an earlier booking moves the chosen one down a row
    view.refresh_data();
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 31);
    EXPECT_EQ(model->row_at(selected.front().row()).text("id"), chosen);
    EXPECT_EQ(table->verticalScrollBar()->value(), 12);
}

TEST_F(DashboardViewTest, ShortcutsOpenOnlyModulesTheRoleMayUse) {
    struct Case { const char* role; const char* button; int index; const char* title; } cases[] = {
        {"ADMIN", "➕ Register Patient", 1, "Patient Registry"},
        {"ADMIN", "🚨 Emergency Intake", 1, "Patient Registry"},
        {"ADMIN", "View All Appointments →", 2, "Appointments & OPD"},
        {"ADMIN", "🛏️ Allocate Bed", 3, "Beds & Inpatient Wards"},
        {"ADMIN", "💳 Generate Invoice", 7, "Billing & Cashier Register"},
        {"NURSE", "📋 Write Rx", 0, "Dashboard"},
        {"NURSE", "💊 Dispense Medicine", 0, "Dashboard"},
        {"DOCTOR", "📋 Write Rx", 4, "EHR & Clinical Prescriptions"},
        {"DOCTOR", "💳 Generate Invoice", 0, "Dashboard"},
    };
    for (const auto& c : cases) {
        MainWindow window(store(), Row::make({{"id", std::string("usr-1")}, {"full_name", std::string("U")},
                                              {"role", std::string(c.role)}}));
        auto* dashboard = qobject_cast<DashboardView*>(window.view(0));
        ASSERT_NE(dashboard, nullptr);
        QPushButton* b = button(*dashboard, c.button);
        ASSERT_NE(b, nullptr) << c.button;
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(window.stack()->currentIndex(), c.index) << c.role << " " << c.button;
        EXPECT_EQ(window.findChild<QLabel*>("HeaderTitle")->text(), c.title) << c.role << " " << c.button;
    }
}

TEST_F(DashboardViewTest, PatientsAtRiskCountsAdmittedPatientsByTheirLatestCompleteScore) {
    CommandContext ctx(store(), Actor::desk(*store().get_active_account("admin")));
    struct Case {
        const char* name;
        bool admitted;
        std::vector<VitalSigns> recordings;  // oldest first
    } cases[] = {
        {"Medium", true, {medivane::testing::observations(22, 93, 112)}},           // 6
        {"Single three", true, {medivane::testing::observations(25)}},               // 3, one parameter at 3
        {"Low", true, {medivane::testing::observations(16, 97, 95)}},                // 1
        {"Recovered", true, {medivane::testing::observations(25), medivane::testing::observations()}},
        {"Incomplete", true, {{.vitals = {.rr = 30}}}},                             // no complete score
        {"Not admitted", false, {medivane::testing::observations(30, 85, 140)}},    // high, but at home
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = patient(c.name);
        if (c.admitted) {
            OpResult bed = store().add_bed(::medivane::testing::bed_record({{"ward", "ICU"}, {"number", "ICU-" + std::to_string(++n)}}));
            ASSERT_TRUE(bed.ok && store().admit_patient(bed.text, id).ok);
        }
        for (const VitalSigns& v : c.recordings) ASSERT_TRUE(record_vital_signs(ctx, id, v).ok()) << c.name;
    }
    DashboardView view(store());
    EXPECT_EQ(value(view, 5), "2");
    std::unique_ptr<QDialog> list = view.patients_at_risk_dialog();
    auto* table = list->findChild<QTableWidget*>("AtRiskTable");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 2)->text(), "Medium");
    EXPECT_EQ(table->item(0, 4)->text(), "6 (medium)");
    EXPECT_EQ(table->item(1, 2)->text(), "Single three");
    EXPECT_EQ(table->item(1, 4)->text(), "3 (low-medium)");
}
