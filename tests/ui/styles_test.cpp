#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include "ui/styles.h"

using namespace medivane;

namespace {

QStringList selectors(const QString& sheet) {
    QStringList out;
    QRegularExpression re("^([^\\n{]+) \\{", QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(sheet); it.hasNext();) out << it.next().captured(1);
    return out;
}

// The declarations of one rule, as written in the sheet.
QString block(const QString& sheet, const QString& selector) {
    const int start = sheet.indexOf("\n" + selector + " {\n");
    if (start < 0) return {};
    const int open = sheet.indexOf('{', start);
    return sheet.mid(open + 1, sheet.indexOf('}', open) - open - 1);
}

}  // namespace

TEST(Themes, BothSheetsListTheSameSelectorsInTheSameOrder) {
    const QStringList dark = selectors(DARK_THEME);
    EXPECT_EQ(dark.size(), 65);
    EXPECT_EQ(dark, selectors(LIGHT_THEME));
    EXPECT_EQ(dark.front(), "QWidget");
    EXPECT_EQ(dark.back(), "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical");
}

TEST(Themes, SharedAndOwnDeclarationsLandInTheRightSheet) {
    struct Case { const char* selector; const char* declaration; bool dark; bool light; } cases[] = {
        {"QLabel", "background-color: transparent;", true, true},  // labels sit on their card
        {"#SidebarWidget", "min-width: 260px;", true, true},
        {"QLabel", "background-color: transparent;", true, true},
        {"#SidebarWidget", "background-color: #070a10;", true, false},
        {"#HeaderWidget", "max-height: 54px;", true, true},
        {"#BtnLogout", "margin-top: 4px;", false, true},
        {"#BtnLogout:hover", "border-color: #dc2626;", false, true},
        {"#BtnLogout:hover", "background: #dc2626;", true, true},
        {"QPushButton.nav-button-active", "background-color: #0284c7;", false, true},
        {"QTableWidget, QTableView", "selection-background-color: #2563eb;", true, false},
        {"QPushButton.pagination-btn:disabled", "color: #94a3b8;", false, true},
        {"QLabel#load_error_notice", "font-weight: bold;", true, true},
        {"QLabel#load_error_notice", "color: #b91c1c;", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(block(DARK_THEME, c.selector).contains(c.declaration), c.dark) << c.selector << " " << c.declaration;
        EXPECT_EQ(block(LIGHT_THEME, c.selector).contains(c.declaration), c.light) << c.selector << " " << c.declaration;
    }
    // A rule without declarations in one sheet still appears there, empty.
    EXPECT_EQ(block(LIGHT_THEME, "QPushButton.success-button:hover").trimmed(), "background-color: #047857;");
}

TEST(StatusColours, FollowTheKeywordGroupsInBothThemes) {
    struct Case { const char* status; const char* dark; const char* light; } cases[] = {
        {"Paid", "#34d399", "#15803d"},         {"Unpaid", "#fbbf24", "#b45309"},
        {"Pending", "#fbbf24", "#b45309"},      {"Outpatient", "#34d399", "#15803d"},
        {"Admitted", "#fbbf24", "#b45309"},     {"Emergency", "#f87171", "#b91c1c"},
        {"Booked", "#fbbf24", "#b45309"},       {"Checked-in", "#fbbf24", "#b45309"},
        {"checked-in", "#fbbf24", "#b45309"},   {"In Consultation", "#fbbf24", "#b45309"},
        {"Completed", "#34d399", "#15803d"},    {"Cancelled", "#f87171", "#b91c1c"},
        {"Adequate", "#34d399", "#15803d"},     {"Low Stock", "#f87171", "#b91c1c"},
        {"Out of Stock", "#cbd5e1", "#334155"}, {"Active", "#34d399", "#15803d"},
        {"Disabled", "#f87171", "#b91c1c"},     {"Synced", "#34d399", "#15803d"},
        {"Error", "#f87171", "#b91c1c"},        {"", "#cbd5e1", "#334155"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_status_colors(c.status, true), c.dark) << c.status;
        EXPECT_EQ(get_status_colors(c.status, false), c.light) << c.status;
    }
    EXPECT_EQ(get_status_colors(QString()), "#cbd5e1");  // null, dark by default
}

TEST(RoleColours, FirstContainedRoleWordWins) {
    struct Case { const char* role; const char* dark; const char* light; } cases[] = {
        {"DOCTOR", "#38bdf8", "#0284c7"},     {"ADMIN", "#c084fc", "#7c3aed"},
        {"NURSE", "#34d399", "#15803d"},      {"PHARMACIST", "#fbbf24", "#b45309"},
        {"BILLING_CLERK", "#60a5fa", "#2563eb"}, {"doctor admin", "#38bdf8", "#0284c7"},
        {"RECEPTION", "#cbd5e1", "#334155"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_role_color(c.role, true), c.dark) << c.role;
        EXPECT_EQ(get_role_color(c.role, false), c.light) << c.role;
    }
    EXPECT_EQ(get_role_color(QString(), false), "#334155");
}
