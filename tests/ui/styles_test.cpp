#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <vector>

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
    EXPECT_EQ(dark.size(), 101);
    EXPECT_EQ(dark, selectors(LIGHT_THEME));
    EXPECT_EQ(dark.front(), "QWidget");
    EXPECT_EQ(dark.back(), "QLabel[tone=\"violet\"], QPushButton[tone=\"violet\"]");
}

TEST(Themes, SharedAndOwnDeclarationsLandInTheRightSheet) {
    struct Case { const char* selector; const char* declaration; bool dark; bool light; } cases[] = {
        {"QLabel", "background-color: transparent;", true, true},  // labels sit on their card
        {"#SidebarWidget", "min-width: 260px;", true, true},
        {"QLabel", "background-color: transparent;", true, true},
        {"#SidebarWidget", "background-color: #070a10;", true, false},
        {"#HeaderWidget", "max-height: 54px;", true, true},
        {"#BtnLogout", "margin-top: 4px;", false, true},
        {"#BtnLogout:hover", "border-color: #b91c1c;", false, true},
        {"#BtnLogout:hover", "background: #b91c1c;", true, true},
        {"QTableWidget, QTableView, QTreeView, QListView", "selection-background-color: #2563eb;", true, false},
        {"QPushButton.nav-button-active", "background-color: #0369a1;", false, true},
        {"QLabel#load_error_notice", "font-weight: bold;", true, true},
        {"QLabel#load_error_notice", "color: #b91c1c;", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(block(DARK_THEME, c.selector).contains(c.declaration), c.dark) << c.selector << " " << c.declaration;
        EXPECT_EQ(block(LIGHT_THEME, c.selector).contains(c.declaration), c.light) << c.selector << " " << c.declaration;
    }
    // A rule without declarations in one sheet still appears there, empty.
    EXPECT_EQ(block(LIGHT_THEME, "QPushButton.success-button:hover").trimmed(), "background-color: #065f46;");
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
        {"Sellable", "#34d399", "#15803d"},     {"Expiring", "#fbbf24", "#b45309"},
        {"Expired", "#f87171", "#b91c1c"},      {"Expiry unknown", "#cbd5e1", "#334155"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_status_colors(c.status, true), c.dark) << c.status;
        EXPECT_EQ(get_status_colors(c.status, false), c.light) << c.status;
    }
    EXPECT_EQ(get_status_colors(QString()), "#cbd5e1");  // null, dark by default
}

TEST(RoleColours, FirstContainedRoleWordWins) {
    struct Case { const char* role; const char* dark; const char* light; } cases[] = {
        {"DOCTOR", "#38bdf8", "#0369a1"},     {"ADMIN", "#c084fc", "#7c3aed"},
        {"NURSE", "#34d399", "#15803d"},      {"PHARMACIST", "#fbbf24", "#b45309"},
        {"BILLING_CLERK", "#60a5fa", "#2563eb"}, {"doctor admin", "#38bdf8", "#0369a1"},
        {"RECEPTION", "#cbd5e1", "#334155"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_role_color(c.role, true), c.dark) << c.role;
        EXPECT_EQ(get_role_color(c.role, false), c.light) << c.role;
    }
    EXPECT_EQ(get_role_color(QString(), false), "#334155");
}

// ---- Contrast of every text colour the sheets set, on what it is drawn over ----

namespace {

struct SheetRule {
    QStringList selectors;
    QList<QPair<QString, QString>> declarations;  // name, value, in order
};

std::vector<SheetRule> parse_sheet(const QString& sheet) {
    std::vector<SheetRule> rules;
    QRegularExpression re("([^{}]+)\\{([^}]*)\\}");
    for (auto it = re.globalMatch(sheet); it.hasNext();) {
        const auto m = it.next();
        SheetRule rule;
        for (const QString& s : m.captured(1).split(',')) rule.selectors << s.trimmed();
        for (const QString& d : m.captured(2).split(';', Qt::SkipEmptyParts)) {
            const int colon = d.indexOf(':');
            if (colon > 0) rule.declarations.append({d.left(colon).trimmed(), d.mid(colon + 1).trimmed()});
        }
        rules.push_back(rule);
    }
    return rules;
}

// What a selector falls back on when a property is not set for it: the same
// element without its states, then the widget that holds the sub-control, then
// the widget type without its style class.
QStringList fallbacks(QString selector) {
    QStringList chain{selector};
    static const QRegularExpression state("(?<!:):!?[a-z-]+$");
    static const QRegularExpression style_class("^([A-Za-z]+)\\.[a-z-]+");
    for (;;) {
        if (auto m = state.match(selector); m.hasMatch()) {
            selector.chop(m.capturedLength());
        } else if (const int sub = selector.indexOf("::"); sub > 0) {
            selector.truncate(sub);
        } else if (auto c = style_class.match(selector); c.hasMatch() && c.capturedLength() == selector.size()) {
            selector = c.captured(1);
        } else {
            return chain;
        }
        chain << selector;
    }
}

class Sheet {
public:
    explicit Sheet(const QString& text) : rules_(parse_sheet(text)) {}
    const std::vector<SheetRule>& rules() const { return rules_; }

    // The value the last rule naming exactly this selector gives the property.
    QString own(const QString& selector, const QStringList& names) const {
        QString value;
        for (const SheetRule& r : rules_)
            if (r.selectors.contains(selector))
                for (const auto& [name, v] : r.declarations)
                    if (names.contains(name)) value = v;
        return value;
    }
    QString inherited(const QString& selector, const QStringList& names) const {
        for (const QString& s : fallbacks(selector))
            if (QString v = own(s, names); !v.isEmpty()) return v;
        return {};
    }
    QString text(const QString& selector) const { return inherited(selector, {"color"}); }
    QString ground(const QString& selector) const { return inherited(selector, {"background-color", "background"}); }

private:
    std::vector<SheetRule> rules_;
};

double luminance(const QString& hex) {
    const QColor c(hex);
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QString& a, const QString& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Panels a label or a transparent button may sit on.
const char* const kSurfaces[] = {"QWidget",        "#SidebarWidget",     "#HeaderWidget",    "#SidebarFooter",
                                 "QFrame.metric-card", "QFrame.content-card", "QFrame.bed-card", "#POSCalcBox",
                                 "#VitalsBox",     "QTabWidget::pane",   "QTableWidget"};

struct Pair {
    QString where, text, ground;
};

// Every pair of text colour and the colour under it that a rule of the sheet
// decides: a rule that sets a text colour or a ground is checked with what it
// inherits for the other; text without a ground of its own is checked on every panel.
std::vector<Pair> text_pairs(const Sheet& sheet) {
    std::vector<Pair> pairs;
    for (const SheetRule& r : sheet.rules()) {
        const bool paints = std::any_of(r.declarations.begin(), r.declarations.end(), [](const auto& d) {
            return d.first == "color" || d.first == "background-color" || d.first == "background";
        });
        if (!paints) continue;
        for (const QString& s : r.selectors) {
            QString text = sheet.text(s);
            // A widget's own text falls back on the base rule; a sub-control without
            // a text colour (an indicator, a handle) carries no text.
            if (text.isEmpty() && !s.contains("::")) text = sheet.own("QWidget", {"color"});
            if (text.isEmpty()) continue;
            const QString ground = sheet.ground(s);
            if (ground.startsWith('#')) {
                pairs.push_back({s, text, ground});
            } else {
                for (const char* surface : kSurfaces)
                    pairs.push_back({s + " on " + surface, text, sheet.ground(surface)});
            }
        }
    }
    return pairs;
}

struct Theme {
    const char* name;
    const QString& sheet;
    bool dark;
};
const Theme kThemes[] = {{"dark", DARK_THEME, true}, {"light", LIGHT_THEME, false}};

}  // namespace

TEST(ThemeContrast, EveryTextColourReadsOnItsGroundInEveryState) {
    for (const Theme& theme : kThemes) {
        const Sheet sheet(theme.sheet);
        const std::vector<Pair> pairs = text_pairs(sheet);
        int selected = 0, hovered = 0, disabled = 0;
        for (const Pair& p : pairs) {
            ASSERT_TRUE(QColor(p.text).isValid() && QColor(p.ground).isValid())
                << theme.name << " " << p.where.toStdString() << ": " << p.text.toStdString() << " on "
                << p.ground.toStdString();
            EXPECT_GE(contrast(p.text, p.ground), 4.5)
                << theme.name << " " << p.where.toStdString() << ": " << p.text.toStdString() << " on "
                << p.ground.toStdString();
            selected += p.where.contains(":selected");
            hovered += p.where.contains(":hover");
            disabled += p.where.contains(":disabled");
        }
        // The walk must have reached the states it is about, not skipped them.
        EXPECT_GE(selected, 4) << theme.name;
        EXPECT_GE(hovered, 10) << theme.name;
        EXPECT_GE(disabled, 8) << theme.name;
    }
}

TEST(ThemeContrast, TableRowsReadWhenSelectedUnderThePointer) {
    // The pointer rests on the row just clicked: the selected look must win over the hover look.
    for (const Theme& theme : kThemes) {
        const Sheet sheet(theme.sheet);
        const std::vector<SheetRule>& rules = sheet.rules();
        const auto position = [&](const QString& selector) {
            for (size_t i = 0; i < rules.size(); ++i)
                if (rules[i].selectors.contains(selector)) return int(i);
            return -1;
        };
        for (const char* view : {"QTableWidget", "QTableView", "QTreeView", "QListView"}) {
            const QString item = QString(view) + "::item";
            ASSERT_GE(position(item + ":selected"), 0) << theme.name << " " << view;
            EXPECT_GT(position(item + ":selected"), position(item + ":hover")) << theme.name << " " << view;
            EXPECT_GE(contrast(sheet.text(item + ":selected"), sheet.ground(item + ":selected")), 4.5);
        }
    }
}

TEST(ThemeContrast, CellColoursReadOnRowsAtRestAndHovered) {
    const char* const statuses[] = {"Paid", "Pending", "Emergency", "Out of Stock",
                                    "Sellable", "Expiring", "Expired", "Expiry unknown"};
    const char* const roles[] = {"DOCTOR", "ADMIN", "NURSE", "PHARMACIST", "BILLING_CLERK", "RECEPTION"};
    for (const Theme& theme : kThemes) {
        const Sheet sheet(theme.sheet);
        for (const QString& ground : {sheet.ground("QTableWidget"), sheet.ground("QTableWidget::item:hover")}) {
            for (const char* s : statuses)
                EXPECT_GE(contrast(get_status_colors(s, theme.dark), ground), 4.5) << theme.name << " " << s;
            for (const char* r : roles)
                EXPECT_GE(contrast(get_role_color(r, theme.dark), ground), 4.5) << theme.name << " " << r;
        }
    }
}

TEST(ThemeContrast, ToneTextsReadOnEveryPanelOfTheirTheme) {
    // Dialogs draw on the window ground, views on cards and panels, the sidebar on its own.
    for (const Theme& theme : kThemes) {
        const Sheet sheet(theme.sheet);
        for (Tone tone : kAllTones) {
            const QString colour = tone_colour(tone, theme.dark);
            for (const char* widget : {"QLabel", "QPushButton"})
                EXPECT_EQ(sheet.text(QString("%1[tone=\"%2\"]").arg(widget, tone_name(tone))), colour)
                    << theme.name << " " << widget << " " << tone_name(tone);
            for (const char* surface : kSurfaces)
                EXPECT_GE(contrast(colour, sheet.ground(surface)), 4.5)
                    << theme.name << " " << tone_name(tone) << " on " << surface;
            // The header strip and the table rows a tone may sit in too.
            for (const char* ground : {"QTableWidget::item:hover", "QHeaderView::section"})
                EXPECT_GE(contrast(colour, sheet.ground(ground)), 4.5)
                    << theme.name << " " << tone_name(tone) << " on " << ground;
        }
    }
}

TEST(Themes, ATonedLabelFollowsTheThemeItIsShownIn) {
    const QString before = qApp->styleSheet();
    struct Case { Tone tone; const char* style_class; } cases[] = {
        {Tone::Accent, ""}, {Tone::Success, "card-value"}, {Tone::Danger, "panel-title"}};
    for (const auto& c : cases) {
        QWidget window;
        auto* label = new QLabel("text", &window);
        label->setProperty("class", c.style_class);
        label->setStyleSheet("font-size: 16px; font-weight: bold;");  // a size of its own keeps the tone
        set_tone(label, c.tone);
        for (const Theme& theme : kThemes) {
            qApp->setStyleSheet(theme.sheet);
            window.ensurePolished();
            label->ensurePolished();
            EXPECT_EQ(label->palette().color(QPalette::WindowText).name(), tone_colour(c.tone, theme.dark))
                << theme.name << " " << tone_name(c.tone) << " " << c.style_class;
        }
    }
    qApp->setStyleSheet(before);
}

TEST(ThemeContrast, HeaderPillsReadInBothThemes) {
    for (Badge b : kAllBadges) {
        const BadgeColours c = badge_colours(b);
        EXPECT_GE(contrast(c.text, c.background), 4.5) << int(b);
    }
}

TEST(Themes, DisabledButtonsLookOutOfUse) {
    const char* const buttons[] = {"QPushButton",
                                   "QPushButton.primary-button",
                                   "QPushButton.secondary-button",
                                   "QPushButton.success-button",
                                   "QPushButton.danger-button",
                                   "QPushButton.table-action-btn",
                                   "QPushButton.table-action-success",
                                   "QPushButton.table-action-danger",
                                   "QPushButton.table-action-primary",
                                   "QPushButton.pagination-btn"};
    for (const Theme& theme : kThemes) {
        const Sheet sheet(theme.sheet);
        for (const char* b : buttons) {
            const QString off = QString(b) + ":disabled";
            EXPECT_NE(sheet.ground(off), sheet.ground(b)) << theme.name << " " << b;
            EXPECT_EQ(sheet.inherited(off, {"border-style"}), "dashed") << theme.name << " " << b;
        }
    }
}

TEST(Themes, IndicatorsAndTabsFollowTheTheme) {
    for (const Theme& theme : kThemes) {
        const Sheet sheet(theme.sheet);
        // A tick box's edge must stand out from every panel it sits on (3:1 for shapes).
        const QString edge = sheet.inherited("QCheckBox::indicator", {"border-color"});
        for (const char* surface : kSurfaces)
            EXPECT_GE(contrast(edge, sheet.ground(surface)), 3.0) << theme.name << " " << surface;
        const QString ticked = sheet.ground("QCheckBox::indicator:checked");
        EXPECT_GE(contrast(ticked, sheet.ground("QCheckBox::indicator")), 3.0) << theme.name;
        // Tab bars, pop-ups and tooltips take the window's side of the palette.
        const bool dark_window = luminance(sheet.ground("QWidget")) < 0.2;
        for (const char* part : {"QTabBar::tab", "QTabBar::tab:selected", "QComboBox QAbstractItemView", "QToolTip",
                                 "QMenu", "QSpinBox::up-button"})
            EXPECT_EQ(luminance(sheet.ground(part)) < 0.2, dark_window) << theme.name << " " << part;
    }
}

// The drop-down button sits on the box's own ground: no edge of a platform
// button shows inside the rounded border, at rest or with the focus.
TEST(Themes, ComboBoxesDrawNoEdgeInsideTheirBorder) {
    const QString before = qApp->styleSheet();
    for (const Theme& theme : kThemes) {
        qApp->setStyleSheet(theme.sheet);
        for (const bool editable : {false, true}) {
            QWidget host;
            auto* box = new QComboBox(&host);
            box->setEditable(editable);
            box->addItems({"Outpatient", "Emergency"});
            box->setGeometry(10, 10, 220, 40);
            host.resize(240, 60);
            host.show();
            QApplication::processEvents();
            const QImage image = box->grab().toImage();
            const QColor ground = image.pixelColor(image.width() / 2, 3);
            // The strip just inside the right border, above and below the arrow.
            int odd = 0;
            for (int x = image.width() - 5; x <= image.width() - 3; ++x)
                for (int y = 8; y < image.height() - 8; ++y)
                    odd += std::abs(luminance(image.pixelColor(x, y).name()) - luminance(ground.name())) > 0.05;
            EXPECT_EQ(odd, 0) << theme.name << (editable ? " editable" : "");
        }
    }
    qApp->setStyleSheet(before);
}

namespace {
QStringList g_style_warnings;
void keep_style_warnings(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains("style", Qt::CaseInsensitive)) g_style_warnings << text;
}
}  // namespace

TEST(Themes, QtAcceptsBothSheets) {
    const QString before = qApp->styleSheet();
    const QtMessageHandler previous = qInstallMessageHandler(keep_style_warnings);
    g_style_warnings.clear();
    for (const Theme& theme : kThemes) {
        qApp->setStyleSheet(theme.sheet);
        QTabWidget tabs;
        tabs.addTab(new QTableWidget(3, 3), "one");
        auto* page = new QWidget;
        for (QWidget* w : std::initializer_list<QWidget*>{new QCheckBox("tick", page), new QComboBox(page),
                                                          new QDoubleSpinBox(page), new QPushButton("go", page)})
            w->ensurePolished();
        tabs.addTab(page, "two");
        tabs.show();
        QApplication::processEvents();
    }
    qInstallMessageHandler(previous);
    qApp->setStyleSheet(before);
    EXPECT_TRUE(g_style_warnings.isEmpty()) << g_style_warnings.join("\n").toStdString();
}

TEST(Themes, PlainWidgetRulesNeverOverrideAStyleClass) {
    // A type rule with a state ("QPushButton:hover") weighs as much as a style-class
    // rule ("QPushButton.nav-button-active"), so the later one wins: plain rules must
    // come first. Only the disabled look is meant to win over every class.
    static const QRegularExpression plain("^([A-Za-z]+)(:[a-z!-]+)*$");
    static const QRegularExpression classed("^([A-Za-z]+)\\.[a-z-]+$");
    for (const Theme& theme : kThemes) {
        const std::vector<SheetRule> rules = Sheet(theme.sheet).rules();
        for (size_t i = 0; i < rules.size(); ++i)
            for (const QString& p : rules[i].selectors) {
                const auto m = plain.match(p);
                if (!m.hasMatch() || p.contains(":disabled") || m.captured(1) == "QWidget") continue;
                for (size_t j = 0; j < i; ++j)
                    for (const QString& c : rules[j].selectors)
                        if (auto k = classed.match(c); k.hasMatch() && k.captured(1) == m.captured(1))
                            ADD_FAILURE() << theme.name << ": " << p.toStdString() << " comes after "
                                          << c.toStdString();
            }
    }
}

TEST(Themes, EveryPictureASheetNamesIsThere) {
    static const QRegularExpression url("url\\(([^)]+)\\)");
    for (const Theme& theme : kThemes) {
        int pictures = 0;
        for (auto it = url.globalMatch(theme.sheet); it.hasNext(); ++pictures) {
            const QString path = it.next().captured(1);
            EXPECT_FALSE(QImage(path).isNull()) << theme.name << " " << path.toStdString();
        }
        EXPECT_GE(pictures, 3) << theme.name;  // spin-box arrows, tick mark
    }
}
