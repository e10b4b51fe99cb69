/*
 * Builds the column once in the constructor and refills its module list whenever set_user() stores
 * a user. rebuild_nav() filters module_table() by the user's role, puts a caption where the group
 * changes and records the buttons in buttons_. A click marks its button active and then emits
 * navigate_signal; switching the page is left to whoever listens. Clearing and refilling both rely
 * on the stretch that ends the list's layout.
 */
#include "ui/components/sidebar.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <iterator>

#include "ui/components/keyed_text.h"
#include "ui/styles.h"

namespace medivane {

namespace {

// A captioned run of view indexes, both ends included.
struct Group {
    int first;
    int last;
    const char* caption;
};

const Group kGroups[] = {
    {0, 4, "CLINICAL OPERATIONS"},
    {5, 7, "HOSPITAL & FINANCIAL"},
    {8, 12, "ADMINISTRATION & OPS"},
};

// Gives a reference into kGroups, so callers can tell groups apart by address. Index 6 falls in 5
// to 7, HOSPITAL & FINANCIAL; an index outside the ranges, such as 13, falls back to the first
// group.
const Group& group_of(int index) {
    for (const Group& g : kGroups)
        if (index >= g.first && index <= g.last) return g;
    return kGroups[0];
}

// The translation key of each module's name, by view index; the audit log has none.
const char* const kModuleKeys[] = {"dashboard", "patients", "appointments", "beds",   "ehr",      "pharmacy",
                                   "pos",       "billing",  "staff",        "sync",   "settings", nullptr,
                                   "reports"};
// rebuild_nav() reads kModuleKeys by view index without a check, so a view added without an entry
// must stop the build.
static_assert(std::size(kModuleKeys) == kViewCount);

}  // namespace

Sidebar::Sidebar(QWidget* parent) : QWidget(parent) {
    setObjectName("SidebarWidget");
    // The sheet's background and border on a plain QWidget need this.
    setAttribute(Qt::WA_StyledBackground, true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(2);

    auto* brand = new QVBoxLayout();
    brand->setContentsMargins(16, 16, 16, 8);
    brand->setSpacing(2);
    auto* title = new QLabel(QString::fromUtf8("⚡ Orvanta"), this);
    title->setObjectName("SidebarTitle");
    auto* edition = new QLabel("ENTERPRISE HMS v1.0", this);
    edition->setObjectName("sidebar_edition");
    edition->setStyleSheet("font-size: 10px; font-weight: bold; letter-spacing: 1px;");
    set_tone(edition, Tone::Accent);
    brand->addWidget(title);
    brand->addWidget(edition);
    layout->addLayout(brand);

    // On a short window the module list scrolls rather than squeezing its
    // buttons until their names lose the bottom of their letters.
    nav_area_ = new QScrollArea(this);
    nav_area_->setObjectName("SidebarNav");
    nav_area_->setWidgetResizable(true);
    nav_area_->setFrameShape(QFrame::NoFrame);
    nav_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    nav_area_->setStyleSheet("#SidebarNav, #SidebarNavList { background: transparent; }");
    auto* nav_list = new QWidget(nav_area_);
    nav_list->setObjectName("SidebarNavList");
    nav_layout_ = new QVBoxLayout(nav_list);
    nav_layout_->setContentsMargins(0, 0, 0, 0);
    nav_layout_->setSpacing(2);
    // Stays the last item: it pushes the buttons to the top, and rebuild_nav() inserts in front of
    // it.
    nav_layout_->addStretch(1);
    nav_area_->setWidget(nav_list);
    nav_area_->viewport()->setAutoFillBackground(false);
    // The list alone has a stretch factor, so it takes the spare height and the footer stays at
    // the bottom.
    layout->addWidget(nav_area_, 1);

    auto* footer = new QFrame(this);
    footer->setObjectName("SidebarFooter");
    auto* footer_layout = new QVBoxLayout(footer);
    footer_layout->setContentsMargins(10, 10, 10, 10);
    footer_layout->setSpacing(6);
    user_name_ = new QLabel("Administrator", footer);
    user_name_->setObjectName("FooterUserName");
    user_role_ = new QLabel("Role: ADMIN", footer);
    user_role_->setObjectName("FooterUserRole");
    auto* logout = new QPushButton(QString::fromUtf8("🚪 Sign Out / Switch User"), footer);
    logout->setObjectName("BtnLogout");
    logout->setMinimumHeight(28);
    logout->setCursor(Qt::PointingHandCursor);
    footer_layout->addWidget(user_name_);
    footer_layout->addWidget(user_role_);
    footer_layout->addWidget(logout);
    layout->addWidget(footer);

    set_keyed_text(logout, "logout", "Sign Out / Switch User", QString::fromUtf8("🚪 "));

    connect(logout, &QPushButton::clicked, this, &Sidebar::logout_signal);
}

void Sidebar::set_user(const Row& user) {
    current_user_ = user;
    rebuild_nav();
}

// Without a user the list is left empty and the footer keeps its earlier text.
void Sidebar::rebuild_nav() {
    // Deferred deletion: the button whose click led here may still be on the call stack.
    while (nav_layout_->count() > 1) {
        QLayoutItem* item = nav_layout_->takeAt(0);
        if (QWidget* w = item->widget()) {
            // The widget lives on until the event loop deletes it, so it is hidden at once to keep
            // it from showing among the new buttons.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting that does not delete its widget.
        delete item;
    }
    buttons_.clear();
    if (!current_user_) return;

    user_name_->setText(QString::fromStdString(current_user_->text("full_name")));
    const std::string role = current_user_->text("role");
    set_keyed_text(user_role_, role_key(role), QString::fromStdString(role), "Role: ");

    const Group* captioned = nullptr;
    for (const Module& m : module_table()) {
        if (!role_may_use(role, m.roles)) continue;
        const Group& g = group_of(m.index);
        // The caption waits for the first allowed module of its group, so a group the role may not
        // use shows none. Modules of one group must be adjacent in the table, or the caption would
        // repeat.
        if (&g != captioned) {
            auto* caption = new QLabel(g.caption, this);
            caption->setObjectName("SidebarSubtitle");
            nav_layout_->insertWidget(nav_layout_->count() - 1, caption);
            captioned = &g;
        }
        // The label is an emoji, two blanks, then the module's name.
        const QString label = QString::fromUtf8(m.label);
        // With an emoji of two UTF-16 units the blanks start at 2, so name_at is 4: left(4) is the
        // prefix with its blanks, mid(4) the bare name.
        const qsizetype name_at = label.indexOf("  ") + 2;
        auto* button = new QPushButton(this);
        set_keyed_text(button, kModuleKeys[m.index], label.mid(name_at), label.left(name_at));
        button->setObjectName(QString("nav_button_%1").arg(m.index));
        button->setProperty("class", "nav-button");
        button->setCursor(Qt::PointingHandCursor);
        const int index = m.index;
        const QString title = QString::fromUtf8(m.title);
        // Captures copies, since the click comes long after this loop. The button is marked first,
        // so listeners already read the new current_index().
        connect(button, &QPushButton::clicked, this, [this, index, title] {
            set_active_button(index);
            emit navigate_signal(index, title);
        });
        nav_layout_->insertWidget(nav_layout_->count() - 1, button);
        buttons_.push_back({button, index, title});
    }
    // Marks the first allowed module without emitting navigate_signal, so a rebuild by itself
    // announces no page.
    if (!buttons_.empty()) set_active_button(buttons_.front().index);
}

// An index that has no button is still stored, and then no button is shown as active.
void Sidebar::set_active_button(int index) {
    current_index_ = index;
    for (const NavButton& b : buttons_) {
        b.button->setProperty("class", b.index == index ? "nav-button-active" : "nav-button");
        // The sheet selects on the property, so it must be applied again.
        b.button->style()->unpolish(b.button);
        b.button->style()->polish(b.button);
        // On a short window the chosen module stays in sight.
        if (b.index == index) nav_area_->ensureWidgetVisible(b.button, 0, 8);
    }
}

}  // namespace medivane
