#pragma once
// Texts of the translation table on screen. A keyed widget keeps its key and
// the fixed parts around it (an emoji, a trailing phrase), so one walk,
// retranslate(), shows every keyed text again in the active language.
//
// In English each screen keeps its own wording, which for a few keys differs
// from the table's English (the sidebar's shorter labels, the role codes);
// every other language shows the table's text. Texts without a key stay in
// English whatever the language.
#include <QString>
#include <string_view>

class QAbstractButton;
class QWidget;

namespace medivane {

// The text for now: before + (the English text, or the key's text in the
// active language) + after.
QString keyed_text(const char* key, const QString& english, const QString& before = {}, const QString& after = {});

// Shows keyed_text on the widget (a line edit's placeholder, a button's or a
// label's text) and keeps what it needs to show it again. A null key shows the
// plain text and forgets any key the widget had.
void set_keyed_text(QWidget* widget, const char* key, const QString& english, const QString& before = {},
                    const QString& after = {});

// The key whose English text is exactly this one, or null.
const char* key_of(const QString& english);

// The key of a role code (ADMIN, DOCTOR, NURSE, PHARMACIST, BILLING_CLERK), or null.
const char* role_key(std::string_view role);

// Shows every keyed text under root, root included, in the active language.
void retranslate(QWidget* root);

// The text engine does not mirror arrow signs, while a right-to-left layout
// turns the reading direction round: the "→" ending "View All Appointments →"
// would point back into the text. The text as written for left to right, its
// arrows turned round for a right-to-left direction.
QString pointed_text(const QString& left_to_right, Qt::LayoutDirection direction);

// Shows the text on the button with its arrows pointing along the button's
// layout direction, now and whenever that direction changes.
void set_pointed_text(QAbstractButton* button, const QString& left_to_right);

}  // namespace medivane
