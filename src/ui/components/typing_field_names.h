#pragma once
// An editable combo box hands the keyboard focus to its own line edit, and a
// screen reader announces that line edit, which has no name of its own.

class QComboBox;
class QWidget;

namespace medivane {

// Names the combo's typing field after the combo's accessible name, or else
// after the label whose buddy the combo is (without its colon and the
// required-field star). A field that already has a name keeps it.
void name_typing_field(QComboBox* combo);

// The same for every editable combo inside root, once its labels are set up.
void name_typing_fields(QWidget* root);

}  // namespace medivane
