#pragma once
#include <QFrame>

namespace medivane {

// The framed panel the views group their content in.
inline QFrame* content_card(QWidget* parent = nullptr) {
    auto* frame = new QFrame(parent);
    frame->setProperty("class", "content-card");
    return frame;
}

}  // namespace medivane
