#pragma once
// Picker sources over the store's look-ups. Each view says how a record is
// shown; the look-up and its limit are shared.
#include <QString>
#include <functional>

#include "core/row.h"
#include "ui/components/picker.h"

namespace medivane {

class Database;

using ItemText = std::function<QString(const Row&)>;

// "{name} ({mrn})", the usual way a patient is named in a list.
QString patient_item_text(const Row& patient);

Picker::Source patient_source(Database& db, ItemText text = patient_item_text, bool without_bed = false);
Picker::Source doctor_source(Database& db, ItemText text);
Picker::Source medication_source(Database& db, ItemText text);

// True when the picker names a record; otherwise a "Missing Data" warning:
// none_text when the store offered no record at all, else "Please choose a
// {what} from the list."
bool require_choice(QWidget* parent, const Picker* picker, const QString& what, const QString& none_text);

}  // namespace medivane
