#pragma once
#include <QLabel>

namespace medivane {

// A label for a value from the store: plain text (never read as markup),
// selectable with the mouse, found by its object name.
inline QLabel* plain_label(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace medivane
