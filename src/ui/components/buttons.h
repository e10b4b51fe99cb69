#pragma once
#include <QPushButton>
#include <QString>

namespace medivane {

// A push button wearing a style class of the shared sheets (none when the
// class is empty), with an object name and the pointing-hand cursor.
inline QPushButton* styled_button(QWidget* parent, const QString& text, const char* style_class, const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    if (*style_class) b->setProperty("class", style_class);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace medivane
