/*
 * Gives the line edit inside an editable combo box an accessible name, borrowed from the combo or
 * its label.
 */
#include "ui/components/typing_field_names.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace medivane {

void name_typing_field(QComboBox* combo) {
    QLineEdit* field = combo->lineEdit();
    if (!field || !field->accessibleName().isEmpty()) return;
    QString name = combo->accessibleName();
    if (name.isEmpty()) {
        for (const QLabel* label : combo->window()->findChildren<QLabel*>())
            if (label->buddy() == combo) {
                name = label->text();
                break;
            }
        // Drops the shortcut marker and trailing punctuation: "Ward / Unit *:" loses ":", "*" and
        // the space, giving "Ward / Unit".
        name.remove('&');
        while (name.endsWith(':') || name.endsWith('*') || name.endsWith(' ')) name.chop(1);
    }
    field->setAccessibleName(name);
}

void name_typing_fields(QWidget* root) {
    for (QComboBox* combo : root->findChildren<QComboBox*>())
        if (combo->isEditable()) name_typing_field(combo);
}

}  // namespace medivane
