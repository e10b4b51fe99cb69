/*
 * Appends a Cancel and confirm row to the caller's layout and wires only Cancel, so the confirm
 * button does nothing until the caller connects it.
 */
#include "ui/components/dialog_buttons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

namespace medivane {

QPushButton* add_dialog_buttons(QDialog* dialog, QBoxLayout* layout, const QString& confirm_text) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new QPushButton("Cancel", dialog);
    cancel->setObjectName("cancelButton");
    cancel->setProperty("class", "secondary-button");
    cancel->setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default, so Enter with the focus on Cancel would press
    // Cancel instead of the confirm button.
    cancel->setAutoDefault(false);
    auto* confirm = new QPushButton(confirm_text, dialog);
    confirm->setObjectName("confirmButton");
    confirm->setProperty("class", "primary-button");
    confirm->setCursor(Qt::PointingHandCursor);
    confirm->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirm);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return confirm;
}

}  // namespace medivane
