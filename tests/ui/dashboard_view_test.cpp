#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

#include "support/temp_store.h"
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

TEST_F(DashboardViewTest, TheTableListsEveryAppointmentWithItsStatusColour) {
    exec("INSERT INTO patients (id, mrn, name, registered_at) VALUES ('pat-1', 'MRN-T-1', 'Asha', '2026-01-01');"
         "INSERT INTO doctors (id, name, specialty, department) VALUES ('doc-1', 'Dr. Rao', 'Cardiology', 'Cardiology')");
    auto book = [&](const char* date, const char* time, const char* status) {
        Json a = {{"patient_id", "pat-1"}, {"doctor_id", "doc-1"}, {"date", date}, {"time", time}, {"token_number", time}};
        a["status"] = status;
        ASSERT_TRUE(store().add_appointment(::medivane::testing::appointment_record(a)).ok);
    };
    book("2031-01-01", "09:00 AM", "Booked");
    book("2020-05-05", "02:00 PM", "Cancelled");
    book("2020-05-05", "10:00 AM", "");
    DashboardView view(store());
    auto* model = view.appointments_model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->data(model->index(0, 3)).toString(), "10:00 AM");  // past dates too, by time of day
    EXPECT_EQ(model->data(model->index(0, 4)).toString(), "-");
    EXPECT_EQ(model->data(model->index(1, 4)).toString(), "Cancelled");
    EXPECT_EQ(model->data(model->index(1, 4), Qt::ForegroundRole).value<QColor>(), QColor("#f87171"));
    EXPECT_TRUE(model->data(model->index(1, 4), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model->data(model->index(2, 1)).toString(), "Asha");
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Token");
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
