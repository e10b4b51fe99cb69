#pragma once
// The foot of a form dialog: right-aligned "Cancel" (rejects) and the confirm
// button. The confirm button is the default, so Enter confirms once.
#include <QString>

class QBoxLayout;
class QDialog;
class QPushButton;

namespace medivane {

// Adds the row to the layout; gives the confirm button ("confirmButton") for
// the dialog to connect. Cancel is "cancelButton".
QPushButton* add_dialog_buttons(QDialog* dialog, QBoxLayout* layout, const QString& confirm_text);

}  // namespace medivane
