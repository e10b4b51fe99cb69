/*
 * Holds the look of the user interface as data and turns it into Qt style sheets and colours. The
 * rule and tone tables are joined into two complete sheets once, at program start, so callers get
 * ready strings. Tones reach a widget through a dynamic property that the sheets select on, while
 * status, role and badge colours are worked out per call from words or an enum and handed back for
 * the caller to apply. The lookups fall back to a fixed choice when nothing matches, so an unknown
 * status, role or band still gets a colour.
 */
#include "ui/styles.h"

#include <QStringList>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace medivane {

namespace {

// One rule of both sheets: the declarations they share, then each sheet's own.
struct StyleRule {
    // Qt selector text, copied into the sheet as it stands. A # part matches the widget's object
    // name and a dotted part its dynamic property named class, so a name changed on one side only
    // makes the rule stop matching, without an error.
    const char* selector;
    // Written before the sheet's own part, so that a theme can refine it: the QHeaderView::section
    // rule clears the border here and then draws only the bottom edge per theme. In the other
    // order, border: none would erase that edge.
    const char* shared;
    // Declarations that end in semicolons, like the shared part. An empty string adds nothing; the
    // shared declarations then make up the whole rule, as for the success and danger buttons.
    const char* dark;
    // A property set for one theme only is left, in the other sheet, to the shared part or to
    // other matching rules: secondary-button:hover turns the text white in the dark sheet and
    // leaves it alone in this one.
    const char* light;
};

// The order matters wherever two selectors are equally specific, since the later rule then wins.
// QPushButton:hover ties with QPushButton.primary-button; placed below it, the plain hover rule
// would give a hovered primary button its own text colour, #0f172a in the light sheet.
// QPushButton:disabled ties with QPushButton.table-action-muted and wins because it comes later. A
// more specific selector wins from any place: QTableWidget QSpinBox names two types and keeps its
// 0px 4px padding, although the plain QSpinBox rule with 8px 10px follows it.
const StyleRule kRules[] = {
    {"QWidget",
     "font-family: Arial, Helvetica; font-size: 13px;",
     "background-color: #0b0f17; color: #f8fafc;",
     "background-color: #f1f5f9; color: #0f172a;"},
    // Labels sit on whatever card or strip holds them, unless a rule colours them.
    {"QLabel", "background-color: transparent;", "", ""},
    // Buttons without a style class: message boxes, the file dialog, button boxes.
    // First among the buttons, so that every style class overrides them.
    {"QPushButton, QToolButton",
     "font-weight: 600; border-radius: 6px; padding: 6px 14px;",
     "background-color: #1e293b; color: #f1f5f9; border: 1px solid #3b4d66;",
     "background-color: #ffffff; color: #0f172a; border: 1px solid #94a3b8;"},
    {"QPushButton:hover, QToolButton:hover",
     "",
     "background-color: #334155; color: #ffffff;",
     "background-color: #e2e8f0; color: #0f172a;"},
    {"#SidebarWidget",
     "min-width: 260px; max-width: 260px;",
     "background-color: #070a10; border-right: 1px solid #1e293b;",
     "background-color: #ffffff; border-right: 1px solid #cbd5e1;"},
    {"#SidebarTitle",
     "font-size: 18px; font-weight: bold; padding: 16px 12px 4px 12px;",
     "color: #38bdf8;",
     "color: #0369a1;"},
    {"#SidebarSubtitle",
     "font-size: 10px; font-weight: 700; text-transform: uppercase; letter-spacing: 1px; padding: 12px 16px 4px 16px;",
     "color: #94a3b8;",
     "color: #475569;"},
    {"QPushButton.nav-button",
     "background-color: transparent; text-align: left; padding: 10px 16px; border-radius: 8px; font-weight: 600; font-size: 13px; border: none; margin: 2px 10px;",
     "color: #cbd5e1;",
     "color: #1e293b;"},
    {"QPushButton.nav-button:hover",
     "",
     "background-color: #1e293b; color: #ffffff;",
     "background-color: #e2e8f0; color: #0f172a;"},
    {"QPushButton.nav-button-active",
     "color: #ffffff; font-weight: bold; border: none; padding: 10px 16px; border-radius: 8px; margin: 2px 10px;",
     "background-color: #2563eb;",
     "background-color: #0369a1;"},
    {"#SidebarFooter",
     "border-radius: 8px; padding: 10px; margin: 0 10px;",
     "background-color: #121a29; border: 1px solid #23324a;",
     "background-color: #f8fafc; border: 1px solid #cbd5e1;"},
    {"#FooterUserName",
     "font-weight: bold; font-size: 12px;",
     "color: #ffffff;",
     "color: #0f172a;"},
    {"#FooterUserRole",
     "font-size: 11px; font-weight: bold;",
     "color: #34d399;",
     "color: #0369a1;"},
    {"#BtnLogout",
     "border-radius: 4px; font-size: 11px; font-weight: bold;",
     "background: #1e1b24; color: #fca5a5; border: 1px solid #7f1d1d; padding: 4px 8px;",
     "background: #ffffff; color: #dc2626; border: 1px solid #fca5a5; padding: 5px; margin-top: 4px;"},
    {"#BtnLogout:hover",
     "background: #b91c1c; color: #ffffff;",
     "",
     "border-color: #b91c1c;"},
    {"#HeaderWidget",
     "padding: 8px 20px; min-height: 54px; max-height: 54px;",
     "background-color: #0f172a; border-bottom: 1px solid #1e293b;",
     "background-color: #ffffff; border-bottom: 1px solid #cbd5e1;"},
    {"#HeaderTitle",
     "font-size: 16px; font-weight: bold;",
     "color: #ffffff;",
     "color: #0f172a;"},
    {"#HeaderTime",
     "font-size: 12px; font-weight: 600;",
     "color: #cbd5e1;",
     "color: #334155;"},
    {"#SyncBadge",
     "padding: 4px 10px; border-radius: 12px; font-size: 11px; font-weight: bold;",
     "",
     ""},
    {"QLabel.panel-title",
     "font-size: 15px; font-weight: bold;",
     "color: #38bdf8;",
     "color: #0369a1;"},
    {"QLabel.section-header",
     "font-size: 14px; font-weight: bold;",
     "color: #f8fafc;",
     "color: #0f172a;"},
    {"QLabel.section-subheader",
     "font-size: 12px;",
     "color: #94a3b8;",
     "color: #475569;"},
    {"QFrame.metric-card",
     "border-radius: 12px; padding: 16px;",
     "background-color: #121a29; border: 1px solid #23324a;",
     "background-color: #ffffff; border: 1px solid #cbd5e1;"},
    {"QFrame.content-card",
     "border-radius: 12px; padding: 18px;",
     "background-color: #121a29; border: 1px solid #23324a;",
     "background-color: #ffffff; border: 1px solid #cbd5e1;"},
    {"QLabel.card-title",
     "font-size: 11px; font-weight: 700; text-transform: uppercase; letter-spacing: 0.5px;",
     "color: #cbd5e1;",
     "color: #475569;"},
    {"QLabel.card-value",
     "font-size: 26px; font-weight: bold; margin-top: 4px;",
     "color: #ffffff;",
     "color: #0f172a;"},
    {"QLabel.card-subtext",
     "font-size: 11px; font-weight: 600;",
     "color: #34d399;",
     "color: #047857;"},
    {"#POSCalcBox",
     "border-radius: 8px; padding: 12px;",
     "background-color: #0b111e; border: 1px solid #1e293b;",
     "background-color: #f8fafc; border: 1px solid #cbd5e1;"},
    {"#VitalsBox",
     "border-radius: 8px; padding: 12px;",
     "background-color: #0b111e; border: 1px solid #1e293b;",
     "background-color: #f8fafc; border: 1px solid #cbd5e1;"},
    {"#VitalsHeader",
     "font-size: 11px; font-weight: bold; letter-spacing: 0.5px;",
     "color: #34d399;",
     "color: #047857;"},
    {"#VitalsText",
     "font-size: 13px; font-weight: bold;",
     "color: #f8fafc;",
     "color: #0f172a;"},
    {"QFrame.bed-card",
     "border-radius: 12px; padding: 14px;",
     "background-color: #121a29; border: 1px solid #23324a;",
     "background-color: #ffffff; border: 1px solid #cbd5e1;"},
    {"QTableWidget, QTableView, QTreeView, QListView",
     "border-radius: 8px; selection-color: #ffffff; outline: none;",
     "background-color: #121a29; color: #f8fafc; border: 1px solid #23324a; gridline-color: #1e293b; selection-background-color: #2563eb;",
     "background-color: #ffffff; color: #0f172a; border: 1px solid #cbd5e1; gridline-color: #e2e8f0; selection-background-color: #0369a1;"},
    {"QHeaderView::section",
     "font-weight: 700; font-size: 12px; padding: 10px 8px; border: none;",
     "background-color: #0b101a; color: #93c5fd; border-bottom: 2px solid #23324a;",
     "background-color: #f1f5f9; color: #1e293b; border-bottom: 2px solid #cbd5e1;"},
    {"QTableWidget::item, QTableView::item",
     "padding: 2px 6px;",
     "border-bottom: 1px solid #1a2538;",
     "border-bottom: 1px solid #e2e8f0;"},
    {"QTableWidget::item:hover, QTableView::item:hover, QTreeView::item:hover, QListView::item:hover",
     "",
     "background-color: #1c283d; color: #f8fafc;",
     "background-color: #f0f9ff; color: #0f172a;"},
    // After the hover rule, so the row under the pointer keeps its selected look.
    {"QTableWidget::item:selected, QTableView::item:selected, QTreeView::item:selected, QListView::item:selected",
     "color: #ffffff;",
     "background-color: #2563eb;",
     "background-color: #0369a1;"},
    {"QTableWidget QSpinBox, QTableWidget QDoubleSpinBox, QTableWidget QLineEdit, QTableWidget QComboBox",
     "border-radius: 4px; padding: 0px 4px; margin: 0px; min-height: 24px; font-size: 12px;",
     "background-color: #080c14; border: 1px solid #3b4d66; color: #ffffff;",
     "background-color: #ffffff; border: 1px solid #94a3b8; color: #0f172a;"},
    {"QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QTextEdit",
     "border-radius: 6px; padding: 8px 10px; font-size: 13px;",
     "background-color: #080c14; border: 1px solid #3b4d66; color: #ffffff;",
     "background-color: #ffffff; border: 1px solid #94a3b8; color: #0f172a;"},
    {"QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus, QTextEdit:focus, QTableWidget QSpinBox:focus, QTableWidget QDoubleSpinBox:focus, QTableWidget QLineEdit:focus, QTableWidget QComboBox:focus",
     "",
     "border: 1px solid #38bdf8; background-color: #0b111e;",
     "border: 1px solid #0369a1;"},
    {"QPushButton.primary-button",
     "color: #ffffff; font-weight: bold; border-radius: 6px; padding: 8px 16px; border: none;",
     "background-color: #2563eb;",
     "background-color: #0369a1;"},
    {"QPushButton.primary-button:hover",
     "",
     "background-color: #1d4ed8;",
     "background-color: #075985;"},
    {"QPushButton.secondary-button",
     "font-weight: 600; border-radius: 6px; padding: 8px 16px;",
     "background-color: #1e293b; color: #f1f5f9; border: 1px solid #3b4d66;",
     "background-color: #ffffff; color: #0f172a; border: 1px solid #cbd5e1;"},
    {"QPushButton.secondary-button:hover",
     "",
     "background-color: #334155; color: #ffffff;",
     "background-color: #e2e8f0;"},
    {"QPushButton.success-button",
     "background-color: #047857; color: #ffffff; font-weight: bold; border-radius: 6px; padding: 8px 14px; border: none;",
     "",
     ""},
    {"QPushButton.success-button:hover",
     "background-color: #065f46;",
     "",
     ""},
    {"QPushButton.danger-button",
     "background-color: #b91c1c; color: #ffffff; font-weight: bold; border-radius: 6px; padding: 8px 14px; border: none;",
     "",
     ""},
    {"QPushButton.danger-button:hover",
     "background-color: #991b1b;",
     "",
     ""},
    {"QPushButton.table-action-btn",
     "border-radius: 4px; padding: 2px 6px; margin: 0px; font-size: 11px; font-weight: bold;",
     "background-color: #1e293b; color: #38bdf8; border: 1px solid #3b4d66;",
     "background-color: #f1f5f9; color: #0369a1; border: 1px solid #cbd5e1;"},
    {"QPushButton.table-action-btn:hover",
     "color: #ffffff;",
     "background-color: #2563eb; border-color: #2563eb;",
     "background-color: #0369a1; border-color: #0369a1;"},
    {"QPushButton.table-action-success",
     "background-color: #047857; color: #ffffff; border: 1px solid #065f46; border-radius: 4px; padding: 2px 6px; margin: 0px; font-size: 11px; font-weight: bold;",
     "",
     ""},
    {"QPushButton.table-action-success:hover",
     "background-color: #065f46;",
     "",
     ""},
    {"QPushButton.table-action-danger",
     "background-color: #b91c1c; color: #ffffff; border: 1px solid #991b1b; border-radius: 4px; padding: 2px 6px; margin: 0px; font-size: 11px; font-weight: bold;",
     "",
     ""},
    {"QPushButton.table-action-danger:hover",
     "background-color: #991b1b;",
     "",
     ""},
    {"QPushButton.table-action-primary",
     "color: #ffffff; border-radius: 4px; padding: 2px 6px; margin: 0px; font-size: 11px; font-weight: bold;",
     "background-color: #2563eb; border: 1px solid #1d4ed8;",
     "background-color: #0369a1; border: 1px solid #075985;"},
    {"QPushButton.table-action-primary:hover",
     "",
     "background-color: #1d4ed8;",
     "background-color: #075985;"},
    // Looks out of use (flat, plain weight) yet stays readable.
    {"QPushButton.table-action-muted",
     "border-radius: 4px; padding: 2px 6px; margin: 0px; font-size: 11px;",
     "background-color: #1e293b; color: #94a3b8; border: 1px solid #334155;",
     "background-color: #f1f5f9; color: #475569; border: 1px solid #e2e8f0;"},
    {"QLabel.pagination-info",
     "font-size: 12px;",
     "color: #cbd5e1;",
     "color: #334155;"},
    {"QLabel.pagination-label",
     "font-size: 12px; font-weight: 600;",
     "color: #94a3b8;",
     "color: #475569;"},
    {"QLabel.pagination-page-label",
     "font-size: 12px; font-weight: bold; padding: 0 4px;",
     "color: #cbd5e1;",
     "color: #0f172a;"},
    {"QPushButton.pagination-btn",
     "border-radius: 4px; padding: 4px; font-weight: bold; font-size: 11px;",
     "background-color: #1e293b; color: #f8fafc; border: 1px solid #3b4d66;",
     "background-color: #ffffff; color: #0f172a; border: 1px solid #cbd5e1;"},
    {"QPushButton.pagination-btn:hover:enabled",
     "color: #ffffff;",
     "background-color: #2563eb; border-color: #2563eb;",
     "background-color: #0369a1; border-color: #0369a1;"},
    // A button that cannot be pressed drops its colour and gets a dashed edge, so it
    // reads as out of use while its text stays readable.
    {"QPushButton:disabled, QToolButton:disabled, QPushButton.primary-button:disabled, "
     "QPushButton.secondary-button:disabled, QPushButton.success-button:disabled, "
     "QPushButton.danger-button:disabled, QPushButton.table-action-btn:disabled, "
     "QPushButton.table-action-success:disabled, QPushButton.table-action-danger:disabled, "
     "QPushButton.table-action-primary:disabled, QPushButton.pagination-btn:disabled",
     "border-style: dashed; border-width: 1px;",
     "background-color: #141c2b; color: #94a3b8; border-color: #3b4d66;",
     "background-color: #e2e8f0; color: #475569; border-color: #64748b;"},
    // A view that could not load says so above its content.
    {"QLabel#load_error_notice",
     "border-radius: 8px; padding: 8px 12px; font-weight: bold; font-size: 12px;",
     "background-color: #3b1114; color: #fca5a5; border: 1px solid #7f1d1d;",
     "background-color: #fef2f2; color: #b91c1c; border: 1px solid #fca5a5;"},
    {"QCheckBox::indicator, QRadioButton::indicator",
     "width: 16px; height: 16px; border-width: 2px; border-style: solid;",
     "background-color: #080c14; border-color: #94a3b8;",
     "background-color: #ffffff; border-color: #64748b;"},
    {"QCheckBox::indicator", "border-radius: 4px;", "", ""},
    {"QRadioButton::indicator", "border-radius: 10px;", "", ""},
    {"QCheckBox::indicator:checked, QRadioButton::indicator:checked",
     "",
     "background-color: #38bdf8; border-color: #38bdf8;",
     "background-color: #0369a1; border-color: #0369a1;"},
    {"QCheckBox::indicator:checked",
     "",
     "image: url(:/images/tick-dark.png);",
     "image: url(:/images/tick-light.png);"},
    {"QCheckBox::indicator:disabled, QRadioButton::indicator:disabled",
     "border-style: dashed;",
     "",
     ""},
    {"QTabWidget::pane",
     "border-radius: 8px; top: -1px;",
     "background-color: #121a29; border: 1px solid #23324a;",
     "background-color: #ffffff; border: 1px solid #cbd5e1;"},
    {"QTabBar::tab",
     "padding: 8px 16px; margin-right: 2px; border-top-left-radius: 6px; border-top-right-radius: 6px; font-weight: 600;",
     "background-color: #0f172a; color: #cbd5e1; border: 1px solid #23324a;",
     "background-color: #e2e8f0; color: #334155; border: 1px solid #cbd5e1;"},
    {"QTabBar::tab:hover",
     "",
     "background-color: #1e293b; color: #ffffff;",
     "background-color: #f8fafc; color: #0f172a;"},
    {"QTabBar::tab:selected",
     "font-weight: bold;",
     "background-color: #121a29; color: #38bdf8; border-bottom: 2px solid #38bdf8;",
     "background-color: #ffffff; color: #0369a1; border-bottom: 2px solid #0369a1;"},
    {"QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button",
     "subcontrol-origin: border; width: 18px; border-width: 0px 0px 0px 1px; border-style: solid;",
     "background-color: #1e293b; border-color: #3b4d66;",
     "background-color: #f1f5f9; border-color: #94a3b8;"},
    {"QSpinBox::up-button, QDoubleSpinBox::up-button",
     "subcontrol-position: top right; border-top-right-radius: 6px;",
     "",
     ""},
    {"QSpinBox::down-button, QDoubleSpinBox::down-button",
     "subcontrol-position: bottom right; border-bottom-right-radius: 6px;",
     "",
     ""},
    {"QSpinBox::up-arrow, QDoubleSpinBox::up-arrow",
     "width: 10px; height: 6px;",
     "image: url(:/images/arrow-up-dark.png);",
     "image: url(:/images/arrow-up-light.png);"},
    {"QSpinBox::down-arrow, QDoubleSpinBox::down-arrow",
     "width: 10px; height: 6px;",
     "image: url(:/images/arrow-down-dark.png);",
     "image: url(:/images/arrow-down-light.png);"},
    {"QSpinBox::up-button:hover, QSpinBox::down-button:hover, QDoubleSpinBox::up-button:hover, "
     "QDoubleSpinBox::down-button:hover",
     "",
     "background-color: #334155;",
     "background-color: #e2e8f0;"},
    // Styled here rather than left to the platform style, whose sunken button
    // would draw a dark edge inside the box's own rounded border.
    {"QComboBox::drop-down",
     "subcontrol-origin: padding; subcontrol-position: center right; width: 24px; border: none; "
     "background-color: transparent;",
     "",
     ""},
    {"QComboBox::down-arrow",
     "width: 10px; height: 6px;",
     "image: url(:/images/arrow-down-dark.png);",
     "image: url(:/images/arrow-down-light.png);"},
    {"QComboBox QAbstractItemView",
     "outline: none; padding: 2px;",
     "background-color: #080c14; color: #f8fafc; border: 1px solid #3b4d66; "
     "selection-background-color: #2563eb; selection-color: #ffffff;",
     "background-color: #ffffff; color: #0f172a; border: 1px solid #94a3b8; "
     "selection-background-color: #0369a1; selection-color: #ffffff;"},
    {"QMenu",
     "padding: 4px;",
     "background-color: #121a29; color: #f8fafc; border: 1px solid #3b4d66;",
     "background-color: #ffffff; color: #0f172a; border: 1px solid #94a3b8;"},
    {"QMenu::item:selected",
     "color: #ffffff;",
     "background-color: #2563eb;",
     "background-color: #0369a1;"},
    {"QToolTip",
     "padding: 4px 6px; border-radius: 4px;",
     "background-color: #1e293b; color: #f8fafc; border: 1px solid #3b4d66;",
     "background-color: #ffffff; color: #0f172a; border: 1px solid #94a3b8;"},
    {"QScrollBar:vertical",
     "width: 8px; margin: 0;",
     "background: #0b0f17;",
     "background: #f1f5f9;"},
    {"QScrollBar:horizontal",
     "height: 8px; margin: 0;",
     "background: #0b0f17;",
     "background: #f1f5f9;"},
    {"QScrollBar::handle:vertical",
     "min-height: 24px; border-radius: 4px;",
     "background: #475569;",
     "background: #94a3b8;"},
    {"QScrollBar::handle:horizontal",
     "min-width: 24px; border-radius: 4px;",
     "background: #475569;",
     "background: #94a3b8;"},
    {"QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover",
     "",
     "background: #64748b;",
     "background: #64748b;"},
    {"QScrollBar::add-page, QScrollBar::sub-page",
     "background: none;",
     "",
     ""},
    {"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical",
     "height: 0px;",
     "",
     ""},
    {"QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal",
     "width: 0px;",
     "",
     ""},
    {"QAbstractScrollArea::corner",
     "border: none;",
     "background: #0b0f17;",
     "background: #f1f5f9;"},
};

// One tone with its name and a text colour per theme. The name serves both build_sheet, which
// writes it into the selectors, and tone_name, which supplies the property value, so the two
// cannot drift apart.
struct ToneColours {
    Tone tone;
    const char* name;
    // The lighter shade belongs to the dark sheet and the deeper one to the light sheet, to stand
    // out from the background: accent is #38bdf8 on dark and #0369a1 on light.
    const char* dark;
    const char* light;
};
// A new Tone needs a row here; without one, tone_colours gives it the name and colours of the
// first row. The status palettes further down are separate: success is #10b981 here and #34d399
// there in the dark theme, so a change to one does not reach the other.
const ToneColours kTones[] = {
    {Tone::Accent, "accent", "#38bdf8", "#0369a1"},  {Tone::Success, "success", "#10b981", "#047857"},
    {Tone::Warning, "warning", "#f59e0b", "#b45309"}, {Tone::Danger, "danger", "#f87171", "#b91c1c"},
    {Tone::Muted, "muted", "#94a3b8", "#475569"},     {Tone::Violet, "violet", "#c084fc", "#7c3aed"},
};

// Finds the row by its tone member, so the order of the table need not follow the enum. The
// reference points into a constant table and stays valid for the whole run.
const ToneColours& tone_colours(Tone tone) {
    for (const ToneColours& t : kTones)
        if (t.tone == tone) return t;
    // Reached only by a Tone without a row; the accent row then gives the reference something to
    // point to.
    return kTones[0];
}

// Writes one sheet as text: the rules in table order, each with its shared and then its themed
// declarations one to a line, and after them the tone rules. The QLabel rule, whose themed parts
// are empty, comes out the same in both sheets, with background-color: transparent as its single
// declaration.
QString build_sheet(bool dark) {
    QString sheet;
    for (const StyleRule& r : kRules) {
        sheet += QString::fromUtf8(r.selector) + " {\n";
        for (const char* part : {r.shared, dark ? r.dark : r.light}) {
            // The text is cut at every semicolon, so a value must not contain one itself. An empty
            // part gives an empty list, and the loop below adds nothing.
            const QStringList decls = QString::fromUtf8(part).split(';', Qt::SkipEmptyParts);
            // The pieces after the first start with the space that followed the semicolon, hence
            // the trim. A piece of blanks alone is skipped, so a trailing space does not leave a
            // stray semicolon in the sheet.
            for (const QString& d : decls)
                if (!d.trimmed().isEmpty()) sheet += "    " + d.trimmed() + ";\n";
        }
        sheet += "}\n\n";
    }
    // Last, so that a tone wins over the colour of a label's or button's style class.
    for (const ToneColours& t : kTones)
        sheet += QString("QLabel[tone=\"%1\"], QPushButton[tone=\"%1\"] {\n    color: %2;\n}\n\n")
                     .arg(QLatin1String(t.name), QLatin1String(dark ? t.dark : t.light));
    // The tone rules just added weigh the same as a rule such as QLabel.card-title, which is why
    // their place at the end decides. A rule by object name, such as #HeaderTitle, is more
    // specific and keeps its own colour whatever the tone.
    return sheet;
}

// A pair of colours for code that needs the colour itself rather than a sheet rule. The caller
// passes the theme, as nothing here remembers which one is in force.
struct Palette {
    const char* dark;
    const char* light;
    QString pick(bool is_dark) const { return QString::fromLatin1(is_dark ? dark : light); }
};

// The four possible results of get_status_colors, which tests for them in the order unpaid,
// success, pending, alert, and gives neutral to the rest. get_role_color falls back to the neutral
// pair as well.
const Palette kSuccess{"#34d399", "#15803d"};
const Palette kPending{"#fbbf24", "#b45309"};
const Palette kAlert{"#f87171", "#b91c1c"};
const Palette kNeutral{"#cbd5e1", "#334155"};

// True when a word occurs anywhere in the text, inside a longer word too. The comparison is
// case-sensitive and the words passed are lower case, so the caller lowers the text first.
bool contains_any(const QString& text, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (text.contains(QLatin1String(w))) return true;
    return false;
}

}  // namespace

// Both sheets are built during static initialisation, from constant tables defined above them.
// Static initialisers in other source files must not read them, because the order between files is
// not fixed and the strings could still be empty.
const QString DARK_THEME = build_sheet(true);
const QString LIGHT_THEME = build_sheet(false);

// Turns a status text into a colour by looking for known words; the first group that matches wins.
// "Low Stock" is lowered to "low stock", matches neither the success nor the pending words, and
// gets the alert colour, #f87171 in the dark theme.
QString get_status_colors(const QString& status, bool is_dark) {
    const QString s = status.toLower();
    // "unpaid" contains "paid", so it is settled before the success words.
    if (s.contains(QLatin1String("unpaid"))) return kPending.pick(is_dark);
    // Words match as fragments, so before adding one, check which longer statuses contain it. A
    // text with words from two groups takes the colour of the group tested earlier.
    if (contains_any(s, {"active", "paid", "completed", "adequate", "vacant", "outpatient", "connected", "synced",
                         "sellable"}))
        return kSuccess.pick(is_dark);
    // "Expiring" ends here while "Expired" goes on to the alert words, since neither contains the
    // other. In the same way "Syncing" ends here, and "Synced" has already matched above.
    if (contains_any(s, {"pending", "admitted", "consultation", "checked-in", "booked", "unpaid", "syncing",
                         "occupied", "expiring"}))
        return kPending.pick(is_dark);
    // "Sync failed" gets this far because it contains neither "synced" nor "syncing", and then
    // matches on "failed".
    if (contains_any(s, {"emergency", "error", "failed", "disabled", "low stock", "critical", "cancelled",
                         "expired"}))
        return kAlert.pick(is_dark);
    // An empty status, or one with none of the words, ends here.
    return kNeutral.pick(is_dark);
}

// Gives a role its colour by a fragment search in upper case: "Head Nurse" becomes "HEAD NURSE",
// contains NURSE and gets #34d399 in the dark theme.
QString get_role_color(const QString& role, bool is_dark) {
    // Searched from top to bottom, so a role that contains two of these words takes the upper row.
    // Being static, the table is set up once and not on each call.
    static const std::pair<const char*, Palette> kRoles[] = {
        {"DOCTOR", {"#38bdf8", "#0369a1"}}, {"ADMIN", {"#c084fc", "#7c3aed"}},
        {"NURSE", {"#34d399", "#15803d"}},  {"PHARMACIST", {"#fbbf24", "#b45309"}},
        {"BILLING", {"#60a5fa", "#2563eb"}},
    };
    const QString r = role.toUpper();
    for (const auto& [word, palette] : kRoles)
        if (r.contains(QLatin1String(word))) return palette.pick(is_dark);
    // A role that contains none of the words, or an empty one, gets the neutral pair.
    return kNeutral.pick(is_dark);
}

// For code that needs a tone's colour as a value. It reads the same row as the sheets, so the two
// agree, but the result is fixed at the time of the call: unlike a widget marked by set_tone,
// whatever was coloured with it must be coloured again when the theme changes.
QString tone_colour(Tone tone, bool is_dark) {
    const ToneColours& t = tone_colours(tone);
    return QString::fromLatin1(is_dark ? t.dark : t.light);
}

// The pointer leads to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* tone_name(Tone tone) { return tone_colours(tone).name; }

namespace {
// Stores the tone in the dynamic property that the sheets' tone selectors test, then has the
// widget styled again. The colour itself comes from the sheet in force, so another sheet recolours
// the widget without a new call. The widget must not be null.
void set_tone_property(QWidget* widget, const QVariant& value) {
    // An unset property reads as an invalid QVariant, so clearing a widget that has no tone also
    // stops here. An unchanged tone is spared the restyling below.
    if (widget->property("tone") == value) return;
    // An invalid QVariant, as clear_tone passes, removes a dynamic property. No tone rule matches
    // after that, and the colour comes from the widget's other rules again.
    widget->setProperty("tone", value);
    // A changed property takes effect only when the style looks at the widget again.
    widget->style()->unpolish(widget);
    // This has to follow unpolish: the first call drops the styling worked out with the old value,
    // and this one applies the rules that match the new value.
    widget->style()->polish(widget);
}
}  // namespace

// The sheets have tone rules for labels and push buttons only; on another kind of widget the
// property is set but changes no colour. Tone::Danger, for example, is stored as "danger".
void set_tone(QWidget* widget, Tone tone) { set_tone_property(widget, QString::fromLatin1(tone_name(tone))); }

void clear_tone(QWidget* widget) { set_tone_property(widget, QVariant()); }

// There is no theme argument: a badge keeps its dark ground and lighter text in both themes. The
// switch has no default, so a compiler that warns about unhandled enumerators can point out a new
// Badge that was not given colours here.
BadgeColours badge_colours(Badge which) {
    switch (which) {
        case Badge::Local: return {"#1e293b", "#94a3b8", "#64748b"};
        case Badge::Online: return {"#064e3b", "#34d399", "#059669"};
        case Badge::Syncing: return {"#451a03", "#fbbf24", "#d97706"};
        case Badge::Offline:
        // These two share one set of colours, which News2High repeats, so the text of the badge
        // has to tell them apart.
        case Badge::BackupFailed: return {"#450a0a", "#f87171", "#dc2626"};
        case Badge::Lan: return {"#082f49", "#38bdf8", "#0284c7"};
        // From here the text colours go from green through yellow and orange to red as the band
        // rises; a band put in between should keep that order.
        case Badge::News2Low: return {"#052e16", "#4ade80", "#16a34a"};
        case Badge::News2LowMedium: return {"#422006", "#facc15", "#ca8a04"};
        case Badge::News2Medium: return {"#431407", "#fb923c", "#ea580c"};
        case Badge::News2High: return {"#450a0a", "#f87171", "#dc2626"};
    }
    // An enum variable can hold a value outside its enumerators, so the function still needs a
    // result after the switch; such a badge is drawn in slate.
    return {"#1e293b", "#cbd5e1", "#64748b"};
}

// Gives bare declarations without a selector. Set as a widget's own style sheet they apply to that
// widget and take precedence over the sheet of its window. Padding, radius and font repeat the
// #SyncBadge rule, so a change of shape belongs in both places. Badge::Online gives the ground
// #064e3b, the text #34d399 and the border #059669.
QString badge_style(Badge which) {
    const BadgeColours c = badge_colours(which);
    return QString("background: %1; color: %2; border: 1px solid %3; padding: 4px 10px; border-radius: 12px; "
                   "font-weight: bold; font-size: 11px;")
        .arg(c.background, c.text, c.border);
}

// The comparison is exact, upper and lower case included, so the caller must pass the band as it
// is spelled here.
Badge news2_badge(const QString& band) {
    if (band == "high") return Badge::News2High;
    if (band == "medium") return Badge::News2Medium;
    if (band == "low-medium") return Badge::News2LowMedium;
    // Reached by "low" and also by any other text, an empty one included, so this result alone
    // does not prove that the band was low.
    return Badge::News2Low;
}

}  // namespace medivane
