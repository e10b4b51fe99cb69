/*
 * Follows translation from the table of texts, through single widgets, up to a complete window. A
 * widget is tied to a key by set_keyed_text and rewritten by retranslate; in the window tests,
 * picking an entry in the header's language box sets that off and also saves the choice to the
 * store. The active language and the layout direction are shared by the whole process, so the
 * tests that change them hold a LanguageReset. LanguageBox tests that look at the window must call
 * start() before choose() or the reading helpers, which use the window without checking for it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <arpa/inet.h>

#include "services/commands/settings.h"
#include "services/desk_session.h"
#include "services/i18n.h"
#include "services/network.h"
#include "support/fake_prompts.h"
#include "support/temp_store.h"
#include "ui/components/header.h"
#include "ui/components/keyed_text.h"
#include "ui/components/pagination.h"
#include "ui/components/sidebar.h"
#include "ui/main_window.h"

using namespace medivane;

namespace {
// Leaves the active language as English, left to right, whatever a test chose.
struct LanguageReset {
    // Done in a destructor so that it also happens when a failed ASSERT leaves the test early.
    ~LanguageReset() {
        i18n::set_language("en");
        qApp->setLayoutDirection(Qt::LeftToRight);
    }
};
}  // namespace

// Equal sizes together with every English key being present prove that the key sets are identical:
// a language with one extra key would have to lack another. A new text therefore needs an entry in
// all five languages and a new count here.
TEST(Translations, EveryLanguageHoldsTheSameThirtySevenKeys) {
    ASSERT_EQ(i18n::TRANSLATIONS.size(), 5u);
    const auto& english = i18n::TRANSLATIONS.at("en");
    EXPECT_EQ(english.size(), 37u);
    for (const char* code : {"es", "fr", "hi", "ar"}) {
        const auto& lang = i18n::TRANSLATIONS.at(code);
        ASSERT_EQ(lang.size(), english.size()) << code;
        for (const auto& [key, text] : english) EXPECT_TRUE(lang.count(key)) << code << " " << key;
    }
}

TEST(Translations, LookupFollowsTheActiveLanguage) {
    LanguageReset reset;
    // Holds only if earlier tests put English back.
    EXPECT_EQ(i18n::get_current_language(), "en");
    i18n::set_language("fr");
    EXPECT_EQ(i18n::tr("dashboard"), "Tableau de Bord");
    i18n::set_language("de");  // unknown: ignored
    EXPECT_EQ(i18n::get_current_language(), "fr");
    i18n::set_language("en");
    EXPECT_EQ(i18n::tr("dashboard"), "Overview Dashboard");

    // The currency sign is looked up like any other text. Arabic shares the dollar sign with
    // English, so that row alone could not tell a real lookup from a fallback to English.
    struct Case { const char* code; const char* currency; } cases[] = {
        {"en", "$"}, {"es", "€"}, {"fr", "€"}, {"hi", "₹"}, {"ar", "$"},
    };
    for (const auto& c : cases) {
        i18n::set_language(c.code);
        EXPECT_EQ(i18n::tr("currency"), c.currency) << c.code;
    }
}

// A given default wins over the key; without a usable one the key itself comes back, so a missing
// translation shows up on screen as its key and not as a blank.
TEST(Translations, UnknownKeysFallBackToTheDefaultOrTheKey) {
    LanguageReset reset;
    i18n::set_language("hi");
    EXPECT_EQ(i18n::tr("no_such_key", "Fallback"), "Fallback");
    EXPECT_EQ(i18n::tr("no_such_key", ""), "no_such_key");
    EXPECT_EQ(i18n::tr("no_such_key"), "no_such_key");
}

TEST(LocalAddress, IsAnIpv4AddressOrLoopback) {
    in_addr parsed{};
    // inet_pton returns 1 only for a well-formed dotted address, which also rules out an IPv6
    // address or a host name.
    EXPECT_EQ(inet_pton(AF_INET, get_local_ip().c_str(), &parsed), 1) << get_local_ip();
    // Without a route out (an address that is not one, or one the loopback
    // interface reaches) the answer is this computer's first LAN address, and
    // loopback only when it has none.
    const std::vector<std::string> lan = get_lan_addresses();
    // The order of the list matters: with several LAN addresses, get_local_ip must settle on the
    // first.
    const std::string fallback = lan.empty() ? "127.0.0.1" : lan.front();
    EXPECT_EQ(get_local_ip("not an address"), fallback);
    EXPECT_EQ(get_local_ip("127.0.0.1"), fallback);
}

TEST(KeyedTexts, ShowTheActiveLanguageAroundTheirFixedParts) {
    LanguageReset reset;
    // Owns the four widgets below, and is the root that retranslate walks from.
    QWidget root;
    auto* button = new QPushButton(&root);
    auto* label = new QLabel(&root);
    auto* search = new QLineEdit(&root);
    auto* plain = new QLabel(&root);
    // The sidebar's own English wording differs from the table's; the ampersand is no mnemonic.
    set_keyed_text(button, "beds", "Beds & IPD Wards", "X  ");
    // The last two arguments are a fixed prefix and suffix. They are not translated, which is why
    // " & Print" stays English after the Spanish text. The label's ampersand is not doubled,
    // unlike the button's, where a single one would mark a shortcut letter.
    set_keyed_text(label, "checkout", "Complete Checkout", "", " & Print");
    // A line edit carries its keyed text as the placeholder, so what the user types is left alone.
    set_keyed_text(search, "search_patient", "Search...", "? ");
    set_keyed_text(plain, "dashboard", "Overview Dashboard");
    set_keyed_text(plain, nullptr, "Not in the table");  // a later plain text drops the key
    EXPECT_EQ(button->text(), "X  Beds && IPD Wards");

    struct Case { const char* code; const char* button; const char* label; const char* search; };
    // English comes last to show that each widget returns to the wording it was given, "Search..."
    // for example, after two other languages have replaced it.
    const Case cases[] = {
        {"es", "X  Camas y Hospitalización", "Completar Cobro & Print", "? Buscar por Nombre, Historia Clínica o Teléfono..."},
        {"fr", "X  Lits && Hospitalisation", "Encaisser la Vente & Print", "? Rechercher par Nom, Dossier ou Téléphone..."},
        {"en", "X  Beds && IPD Wards", "Complete Checkout & Print", "? Search..."},
    };
    for (const Case& c : cases) {
        i18n::set_language(c.code);
        // There is no header here to react to the new language, so the test refreshes the widgets
        // itself.
        retranslate(&root);
        EXPECT_EQ(button->text(), QString::fromUtf8(c.button)) << c.code;
        EXPECT_EQ(label->text(), QString::fromUtf8(c.label)) << c.code;
        EXPECT_EQ(search->placeholderText(), QString::fromUtf8(c.search)) << c.code;
        EXPECT_EQ(plain->text(), "Not in the table") << c.code;
    }
}

// The search goes by the whole English text and respects case: "Patient Registry" finds a key,
// "Patient registry" does not. "Dashboard" finds none either, although a key of that name exists,
// because its English text is "Overview Dashboard".
TEST(KeyedTexts, FindKeysByEnglishTextAndByRole) {
    EXPECT_STREQ(key_of("TOTAL PATIENTS"), "total_patients");
    EXPECT_STREQ(key_of("Patient Registry"), "patients");
    EXPECT_EQ(key_of("Patient registry"), nullptr);
    EXPECT_EQ(key_of("Dashboard"), nullptr);

    // Keys cannot be derived by lower-casing the role: BILLING_CLERK maps to role_cashier. A role
    // that is unknown or in the wrong case gives a null pointer, which callers must expect.
    struct Case { const char* role; const char* key; } cases[] = {
        {"ADMIN", "role_admin"}, {"DOCTOR", "role_doctor"}, {"NURSE", "role_nurse"},
        {"PHARMACIST", "role_pharmacist"}, {"BILLING_CLERK", "role_cashier"},
        {"admin", nullptr}, {"SUPERADMIN", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) {
        const char* key = role_key(c.role);
        if (c.key)
            EXPECT_STREQ(key, c.key) << c.role;
        else
            EXPECT_EQ(key, nullptr) << c.role;
    }
}

namespace {

// The user the window and the desk session are given. Her name and role are what the footer and
// the role badge are checked against.
Row nurse() {
    return Row::make({{"id", std::string("usr-1")}, {"username", std::string("nina")},
                      {"full_name", std::string("Nina Nurse")}, {"role", std::string("NURSE")}});
}

}  // namespace

// A whole window on a store of its own: what a nurse sees when she changes the language.
class LanguageBox : public medivane::testing::TempStore {
protected:
    void TearDown() override {
        // The window was built on the store, so it has to go before the base class tears the store
        // down.
        window_.reset();
        TempStore::TearDown();
    }
    MainWindow& start() {
        // The old window goes first, so that it is not around to react when the language is set
        // back to English.
        window_.reset();
        i18n::set_language("en");  // a new start knows only what the store says
        window_ = std::make_unique<MainWindow>(store(), nurse());
        return *window_;
    }
    void choose(const char* code) {
        auto* box = window_->header()->findChild<QComboBox*>("language_box");
        // Finds the entry by its language code, so the tests do not depend on the order of the
        // box.
        box->setCurrentIndex(box->findData(QString(code)));
        // Widgets dropped with deleteLater() remain in the tree until this event is delivered, and
        // no event loop runs here. Without it, findChildren could still return pieces the language
        // change has replaced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Matches the entry's own index, not its place in the list, so a role that sees fewer entries
    // can still be checked. An index that is absent gives an empty string and a failed comparison,
    // not a crash.
    QString nav_text(int index) const {
        for (const auto& b : window_->sidebar()->buttons())
            if (b.index == index) return b.button->text();
        return {};
    }
    // Tries a label, then a button, then a line edit's placeholder. The last lookup is not
    // checked, so the name must belong to one of the three.
    QString text_of(const char* name) const {
        if (auto* label = window_->findChild<QLabel*>(name)) return label->text();
        if (auto* button = window_->findChild<QPushButton*>(name)) return button->text();
        return window_->findChild<QLineEdit*>(name)->placeholderText();
    }
    QStringList card_titles() const {
        QStringList out;
        for (auto* l : window_->view(0)->findChildren<QLabel*>())
            if (l->property("class").toString() == "card-title") out << l->text();
        return out;
    }

    // Members are destroyed in reverse order, so the language is reset last, after the prompts
    // guard and any window are gone. The guard is in place before start() can build a window.
    LanguageReset reset_;
    medivane::testing::FakePrompts::Guard prompts_ = medivane::testing::FakePrompts::install();
    std::unique_ptr<MainWindow> window_;
};

TEST_F(LanguageBox, ChoosingSpanishChangesTheKeyedTextsAtOnceAndNothingElse) {
    start();
    choose("es");
    EXPECT_EQ(i18n::get_current_language(), "es");
    // The icon is a fixed prefix and stays while the words after it change.
    EXPECT_EQ(nav_text(1), QString::fromUtf8("👥  Registro de Pacientes"));
    EXPECT_EQ(nav_text(3), QString::fromUtf8("🛏️  Camas y Hospitalización"));
    EXPECT_EQ(card_titles(), (QStringList{"PACIENTES TOTALES", QString::fromUtf8("OCUPACIÓN DE CAMAS"), "CITAS DE HOY",
                                          "ALERTAS DE FARMACIA", "INGRESOS FACTURADOS", "PACIENTES EN RIESGO"}));
    EXPECT_EQ(text_of("EmergencyIntakeButton"), QString::fromUtf8("🚨 Ingreso de Urgencias"));
    EXPECT_EQ(text_of("RegisterPatientButton"), QString::fromUtf8("➕ Registrar Nuevo Paciente"));
    EXPECT_EQ(text_of("PatientSearch"), QString::fromUtf8("🔍 Buscar por Nombre, Historia Clínica o Teléfono..."));
    EXPECT_EQ(text_of("addBedButton"), QString::fromUtf8("➕ Añadir Nueva Cama"));
    EXPECT_EQ(text_of("role_badge"), "Enfermero/a");
    // Only the role is translated; "Role: " is a fixed part.
    EXPECT_EQ(text_of("FooterUserRole"), "Role: Enfermero/a");
    EXPECT_EQ(text_of("BtnLogout"), QString::fromUtf8("🚪 Cerrar Sesión"));
    // Texts the table does not hold stay in English.
    QStringList captions;
    for (auto* l : window_->sidebar()->findChildren<QLabel*>("SidebarSubtitle")) captions << l->text();
    EXPECT_EQ(captions, QStringList{"CLINICAL OPERATIONS"});
    EXPECT_EQ(text_of("FooterUserName"), "Nina Nurse");
    EXPECT_EQ(qApp->layoutDirection(), Qt::LeftToRight);

    // Going back must restore the original wording, including the doubled ampersand that the
    // Spanish text did not have and the role as it is stored.
    choose("en");
    EXPECT_EQ(nav_text(1), QString::fromUtf8("👥  Patient Registry"));
    EXPECT_EQ(nav_text(3), QString::fromUtf8("🛏️  Beds && IPD Wards"));
    EXPECT_EQ(card_titles().front(), "TOTAL PATIENTS");
    EXPECT_EQ(text_of("role_badge"), "NURSE");
    EXPECT_EQ(text_of("FooterUserRole"), "Role: NURSE");
}

TEST_F(LanguageBox, ArabicTurnsTheWindowRightToLeftAndBack) {
    MainWindow& w = start();
    choose("ar");
    EXPECT_EQ(qApp->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(w.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(nav_text(1), QString::fromUtf8("👥  سجل المرضى"));
    // The paging strips turn their arrows with the layout: "previous" now points right.
    const auto arrows = [&w] {
        QStringList signs;
        for (auto* pager : w.findChildren<PaginationWidget*>())
            signs << pager->findChild<QPushButton*>("previous_page")->text() +
                         pager->findChild<QPushButton*>("next_page")->text();
        signs.removeDuplicates();
        return signs;
    };
    EXPECT_EQ(arrows(), QStringList{QString::fromUtf8("▶◀")});
    // Every arrow in a text points the way the user reads: onwards is to the left.
    const auto texts_with = [&w](const char* sign) {
        QStringList found;
        for (auto* button : w.findChildren<QAbstractButton*>())
            if (button->text().contains(QString::fromUtf8(sign))) found << button->objectName() + ": " + button->text();
        for (auto* label : w.findChildren<QLabel*>())
            if (label->text().contains(QString::fromUtf8(sign))) found << label->objectName() + ": " + label->text();
        return found;
    };
    // This caption keeps its English words, yet its arrow turns: direction is handled apart from
    // translation.
    EXPECT_EQ(text_of("ViewAllAppointmentsButton"), QString::fromUtf8("View All Appointments ←"));
    EXPECT_EQ(texts_with("→"), QStringList{});
    // SCREEN_FIT_SHOTS=folder saves the right-to-left window, to look at by eye.
    if (const QString shots = qEnvironmentVariable("SCREEN_FIT_SHOTS"); !shots.isEmpty()) {
        w.resize(1366, 768);
        w.grab().save(shots + "/arabic-1366x768.png");
    }
    for (const char* code : {"hi", "fr", "en"}) {
        // Returns to Arabic before each language, so that every round makes the turn from
        // right-to-left. Going straight from Hindi to French would start from left-to-right and
        // prove nothing.
        choose("ar");
        choose(code);
        EXPECT_EQ(w.layoutDirection(), Qt::LeftToRight) << code;
        EXPECT_EQ(arrows(), QStringList{QString::fromUtf8("◀▶")}) << code;
        EXPECT_EQ(texts_with("←"), QStringList{}) << code;
        EXPECT_EQ(text_of("ViewAllAppointmentsButton"), QString::fromUtf8("View All Appointments →")) << code;
    }
}

TEST_F(LanguageBox, TheChoiceIsKeptForTheNextStart) {
    start();
    choose("ar");
    EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'language'"), "ar");
    // One choice leaves one audit entry, the figure that the last line of this test compares
    // again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'save_language'"), 1);

    // Closes the window before the store under it is opened again.
    window_.reset();
    open();  // the program starts again on the same file
    MainWindow& again = start();
    // start() has just set English, so Arabic can only have come from the stored setting.
    EXPECT_EQ(i18n::get_current_language(), "ar");
    EXPECT_EQ(again.header()->findChild<QComboBox*>("language_box")->currentData().toString(), "ar");
    EXPECT_EQ(again.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(nav_text(1), QString::fromUtf8("👥  سجل المرضى"));
    EXPECT_EQ(text_of("role_badge"), QString::fromUtf8("ممرض(ة)"));
    // Showing the kept choice is not a new choice.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'save_language'"), 1);
}

TEST_F(LanguageBox, AStoredCodeOutsideTheTableStartsInEnglish) {
    // Written straight to the store, because save_language refuses a code outside the table. Such
    // a value has to be survived at start: the box falls back to index 0, English.
    store().set_settings({{"language", "de"}});
    MainWindow& w = start();
    EXPECT_EQ(i18n::get_current_language(), "en");
    EXPECT_EQ(w.header()->findChild<QComboBox*>("language_box")->currentIndex(), 0);
    EXPECT_EQ(nav_text(1), QString::fromUtf8("👥  Patient Registry"));
    EXPECT_EQ(w.layoutDirection(), Qt::LeftToRight);
}

// Needs no window, just the store and a signed-in nurse, who stands for a role without
// administrator standing.
TEST_F(LanguageBox, AnyRoleMaySaveALanguageButOnlyOneOfTheTable) {
    DeskSession::sign_in(nurse());
    CommandContext ctx = desk_context(store());
    EXPECT_TRUE(save_language(ctx, "hi"));
    EXPECT_EQ(store().get_setting("language", ""), "hi");
    // The code must match exactly: wrong case, as in "EN", or a trailing blank, as in "es ", is
    // refused and not tidied up.
    for (const char* code : {"de", "", "EN", "es "}) {
        const auto r = save_language(ctx, code);
        EXPECT_FALSE(r) << code;
    }
    // A refused code leaves the earlier choice in place.
    EXPECT_EQ(store().get_setting("language", ""), "hi");
}
