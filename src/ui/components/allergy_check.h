#pragma once
// The drug–allergy question asked before a medication reaches a patient, both
// when it is added to a prescription and when it is dispensed.
#include <QString>

class QWidget;

namespace medivane {

class Database;

// True when the allergies text names the medication: its name, its code, or
// a word of its name with four letters or more appears in the text (case-
// insensitive). "None" and "None known" name nothing.
bool allergy_matches(const QString& allergies, const QString& med_name, const QString& med_code);

// Asks "Allergy Warning" when the patient's stored allergies name the
// medication; true when there is no match or the user answers Yes.
bool confirm_allergy(QWidget* parent, Database& db, const QString& patient_id, const QString& med_id);

}  // namespace medivane
