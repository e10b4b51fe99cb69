/*
 * Shows translated wording on widgets and lets one walk refresh it after a language change.
 * Setting a text stores its parts as dynamic properties on the widget itself, so no list of
 * widgets is kept and the stored parts go when the widget goes. The refresh reads those properties
 * back and builds the text by the same route as the first showing. Button texts with arrows take a
 * separate path: an event filter redraws them when the layout direction changes, not when the
 * language does.
 */
#include "ui/components/keyed_text.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

#include "services/i18n.h"

namespace medivane {

namespace {

// Where a keyed widget keeps its key and the fixed texts around it.
constexpr const char* kKey = "keyed_text_key";
constexpr const char* kEnglish = "keyed_text_english";
constexpr const char* kBefore = "keyed_text_before";
constexpr const char* kAfter = "keyed_text_after";

// The first matching type decides where the text goes; a widget of another type keeps its
// properties but shows nothing.
void show_text(QWidget* widget, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setPlaceholderText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        // "&&" keeps an ampersand from turning into a keyboard mnemonic.
        button->setText(QString(text).replace("&", "&&"));
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
}

void apply(QWidget* widget) {
    const QByteArray key = widget->property(kKey).toByteArray();
    // Widgets that were never keyed, or whose key was cleared, keep the text they have.
    if (key.isEmpty()) return;
    show_text(widget, keyed_text(key.constData(), widget->property(kEnglish).toString(),
                                 widget->property(kBefore).toString(), widget->property(kAfter).toString()));
}

// Where a button with pointed text keeps the text as written for left to right.
constexpr const char* kLeftToRight = "pointed_text_left_to_right";

// Turns a button's arrows round when its layout direction changes.
class ArrowsAlongLayout : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutDirectionChange)
            if (auto* button = qobject_cast<QAbstractButton*>(watched))
                button->setText(pointed_text(button->property(kLeftToRight).toString(), button->layoutDirection()));
        // The event goes on to the button, which still has its own work to do for the new
        // direction.
        return false;
    }
};

}  // namespace

QString keyed_text(const char* key, const QString& english, const QString& before, const QString& after) {
    // English never consults the table, so the caller's own wording wins even when the key has a
    // different English text.
    if (!key || i18n::get_current_language() == "en") return before + english + after;
    return before + QString::fromStdString(i18n::tr(key, english.toStdString())) + after;
}

void set_keyed_text(QWidget* widget, const char* key, const QString& english, const QString& before,
                    const QString& after) {
    // An invalid QVariant removes the property, which is how a null key makes later refreshes skip
    // this widget. The QByteArray copies the key, so the caller's pointer need not outlive the
    // call.
    widget->setProperty(kKey, key ? QVariant(QByteArray(key)) : QVariant());
    widget->setProperty(kEnglish, english);
    widget->setProperty(kBefore, before);
    widget->setProperty(kAfter, after);
    show_text(widget, keyed_text(key, english, before, after));
}

const char* key_of(const QString& english) {
    const std::string text = english.toStdString();
    // The pointer returned belongs to the table's own string, so it must not be freed. When
    // several keys share the text, the first one met wins.
    for (const auto& [key, value] : i18n::TRANSLATIONS.at("en"))
        if (value == text) return key.c_str();
    return nullptr;
}

const char* role_key(std::string_view role) {
    struct Role { std::string_view code; const char* key; };
    static constexpr Role kRoles[] = {
        {"ADMIN", "role_admin"},           {"DOCTOR", "role_doctor"},         {"NURSE", "role_nurse"},
        {"PHARMACIST", "role_pharmacist"}, {"BILLING_CLERK", "role_cashier"},
    };
    for (const Role& r : kRoles)
        if (r.code == role) return r.key;
    return nullptr;
}

void retranslate(QWidget* root) {
    apply(root);
    // findChildren searches all depths but leaves out root itself, hence the separate call above.
    for (QWidget* child : root->findChildren<QWidget*>()) apply(child);
}

QString pointed_text(const QString& left_to_right, Qt::LayoutDirection direction) {
    if (direction != Qt::RightToLeft) return left_to_right;
    // Each sign with its mirror image: arrows, triangles, skip-to-end signs.
    static const QString signs = QString::fromUtf8("→←⇒⇐▶◀⏭⏮");
    QString turned = left_to_right;
    // Mirror pairs sit at positions 0-1, 2-3 and so on, so flipping the lowest bit finds the
    // partner: "→" at 0 becomes 1, "←", and "⏮" at 7 becomes 6, "⏭". A new pair must start at an
    // even position.
    for (QChar& c : turned)
        if (const qsizetype at = signs.indexOf(c); at >= 0) c = signs[at ^ 1];
    return turned;
}

void set_pointed_text(QAbstractButton* button, const QString& left_to_right) {
    // Read before the property is set below, or the filter would never be installed. A second call
    // only replaces the text, so a button has one filter, which it owns as parent.
    const bool watched = button->property(kLeftToRight).isValid();
    button->setProperty(kLeftToRight, left_to_right);
    button->setText(pointed_text(left_to_right, button->layoutDirection()));
    if (!watched) button->installEventFilter(new ArrowsAlongLayout(button));
}

}  // namespace medivane
