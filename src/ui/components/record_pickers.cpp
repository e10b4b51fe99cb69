#include "ui/components/record_pickers.h"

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

bool require_choice(QWidget* parent, const Picker* picker, const QString& what, const QString& none_text) {
    if (!picker->selected_id().isEmpty()) return true;
    Prompts::get().warning(parent, "Missing Data",
                           picker->is_empty() ? none_text : "Please choose a " + what + " from the list.");
    return false;
}

}  // namespace medivane
