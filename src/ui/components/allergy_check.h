#pragma once
// The drug–allergy question asked before a medication reaches a patient, both
// when it is added to a prescription and when it is dispensed. The rule itself
// is the commands' (services/commands/allergy.h), which refuse a clash that the
// user did not confirm.
#include <QString>
#include <optional>

#include "services/commands/allergy.h"

class QWidget;

namespace medivane {

class Database;

// Asks "Allergy Warning" when the patient's stored allergies name the
// medication. The allergy override to hand the command: false when nothing
// clashes, true when the user answered Yes; nothing when the user answered No.
std::optional<bool> ask_allergy_override(QWidget* parent, Database& db, const QString& patient_id,
                                         const QString& med_id);

}  // namespace medivane
