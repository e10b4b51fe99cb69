#pragma once
// The readings of one vital-signs recording as a nurse enters them: the five
// vitals, the oxygen the patient breathes and the level of consciousness
// (ACVPU). Every field starts blank, and a blank field was not measured;
// the command, not the form, says which values are possible.
#include <QWidget>

#include "services/commands/registry.h"

class QComboBox;
class QLineEdit;

namespace medivane {

class VitalsForm : public QWidget {
    Q_OBJECT
public:
    explicit VitalsForm(QWidget* parent = nullptr);

    // What the fields hold now, measured now, with no notes.
    VitalSigns recording() const;
    void clear();

private:
    QLineEdit* bp_;
    QLineEdit* pulse_;
    QLineEdit* spo2_;
    QLineEdit* temp_;
    QLineEdit* rr_;
    QComboBox* oxygen_;
    QLineEdit* o2_flow_;
    QComboBox* consciousness_;
};

}  // namespace medivane
