#pragma once
// Picker sources over the store's look-ups. Each view says how a record is
// shown; the look-up and its limit are shared.
#include <QString>
#include <functional>
#include <vector>

#include "core/row.h"
#include "ui/components/picker.h"

class QPushButton;

namespace medivane {

class Database;

using ItemText = std::function<QString(const Row&)>;

// "{name} ({mrn})", the usual way a patient is named in a list.
QString patient_item_text(const Row& patient);
// "{name} - {specialty} ({room})": two doctors of one name and specialty differ by room.
QString doctor_item_text(const Row& doctor);
// "{name} ({code}, {unit})": like-named medications differ by code and form.
QString medication_item_text(const Row& medication);

Picker::Source patient_source(Database& db, ItemText text = patient_item_text, bool without_bed = false);
Picker::Source doctor_source(Database& db, ItemText text);
Picker::Source medication_source(Database& db, ItemText text);

// Re-reads the picker's list unless the user is part-way through typing a
// name in it: a refresh must not swap what they typed for another record.
void reload_unless_typing(Picker* picker);

// True when the picker names a record; otherwise a "Missing Data" warning:
// none_text when the store offered no record at all, else "Please choose a
// {what} from the list."
bool require_choice(QWidget* parent, const Picker* picker, const QString& what, const QString& none_text);

// Empty when the picker names a record; else what is missing: none_text when
// the store offered no record at all, else "Choose a {what} from the list."
QString missing_choice(const Picker* picker, const QString& what, const QString& none_text);

struct RequiredChoice {
    const Picker* picker;
    QString what;       // "patient", "medication", ...
    QString none_text;  // why nothing can be chosen when the store offered no record
};
// Keeps the confirm button disabled until every picker names a record, and
// again whenever a choice is cleared; its tooltip says what is still missing.
// A disabled default button also keeps Enter from confirming.
void enable_when_chosen(QPushButton* confirm, std::vector<RequiredChoice> required);

}  // namespace medivane
