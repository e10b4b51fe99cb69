/*
 * Turns the store's patient, doctor and medication look-ups into picker sources, and holds the
 * checks a form makes on its pickers. A source is a closure: given the typed text and a limit, it
 * queries the database at that moment and returns each row as its id plus the text the given
 * ItemText makes of it. The checks share one reading of a picker: an empty selected_id means no
 * record is chosen, and is_empty then decides which message is given.
 */
#include "ui/components/record_pickers.h"

#include <QPushButton>

#include "db/database.h"
#include "ui/components/prompts.h"

namespace medivane {

namespace {

std::vector<PickerItem> items(const Rows& rows, const ItemText& text) {
    std::vector<PickerItem> out;
    out.reserve(rows.size());
    for (const Row& r : rows) out.push_back({QString::fromStdString(r.text("id")), text(r)});
    return out;
}

}  // namespace

QString patient_item_text(const Row& patient) {
    return QString::fromStdString(patient.text("name") + " (" + patient.text("mrn") + ")");
}

QString doctor_item_text(const Row& doctor) {
    const std::string room = doctor.text("room");
    return QString::fromStdString(doctor.text("name") + " - " + doctor.text("specialty") +
                                  (room.empty() ? "" : " (" + room + ")"));
}

QString medication_item_text(const Row& medication) {
    return QString::fromStdString(medication.text("name") + " (" + medication.text("code") + ", " +
                                  medication.text("unit") + ")");
}

// The closure owns its text function but holds the database by reference, so the Database must
// outlive the source.
Picker::Source patient_source(Database& db, ItemText text, bool without_bed) {
    return [&db, text = std::move(text), without_bed](const QString& typed, int limit) {
        return items(db.find_patients(typed.toStdString(), limit, without_bed), text);
    };
}

Picker::Source doctor_source(Database& db, ItemText text) {
    return [&db, text = std::move(text)](const QString& typed, int limit) {
        return items(db.find_doctors(typed.toStdString(), limit), text);
    };
}

Picker::Source medication_source(Database& db, ItemText text) {
    return [&db, text = std::move(text)](const QString& typed, int limit) {
        return items(db.find_medications(typed.toStdString(), limit), text);
    };
}

void reload_unless_typing(Picker* picker) {
    // Text with no selected id is a half-typed name; an empty box or a made choice is reloaded.
    if (!picker->currentText().isEmpty() && picker->selected_id().isEmpty()) return;
    picker->reload();
}

bool require_choice(QWidget* parent, const Picker* picker, const QString& what, const QString& none_text) {
    if (!picker->selected_id().isEmpty()) return true;
    Prompts::get().warning(parent, "Missing Data",
                           picker->is_empty() ? none_text : "Please choose a " + what + " from the list.");
    return false;
}

QString missing_choice(const Picker* picker, const QString& what, const QString& none_text) {
    if (!picker->selected_id().isEmpty()) return {};
    return picker->is_empty() ? none_text : "Choose a " + what + " from the list.";
}

void enable_when_chosen(QPushButton* confirm, std::vector<RequiredChoice> required) {
    // Copies are captured because update runs long after this call returns; the pickers themselves
    // are only pointed to.
    auto update = [confirm, required] {
        QString missing;
        // The first gap in list order wins, so with patient and medication both missing the
        // tooltip names the patient.
        for (const RequiredChoice& r : required)
            if (missing.isEmpty()) missing = missing_choice(r.picker, r.what, r.none_text);
        confirm->setEnabled(missing.isEmpty());
        confirm->setToolTip(missing);
    };
    for (const RequiredChoice& r : required) QObject::connect(r.picker, &Picker::selection_changed, confirm, update);
    update();
}

}  // namespace medivane
