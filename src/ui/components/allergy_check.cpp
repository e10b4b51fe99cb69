#include "ui/components/allergy_check.h"

#include <QRegularExpression>
#include <QStringList>

#include "db/database.h"
#include "ui/components/prompts.h"

namespace medivane {

namespace {

// A word counts by its letters: "500mg" is a dose, not a drug name.
int letters(const QString& word) {
    int n = 0;
    for (const QChar c : word)
        if (c.isLetter()) ++n;
    return n;
}

}  // namespace

bool allergy_matches(const QString& allergies, const QString& med_name, const QString& med_code) {
    const QString text = allergies.trimmed().toCaseFolded();
    if (text.isEmpty() || text == QLatin1String("none") || text == QLatin1String("none known")) return false;
    auto appears = [&](const QString& s) {
        const QString needle = s.trimmed().toCaseFolded();
        return !needle.isEmpty() && text.contains(needle);
    };
    if (appears(med_name) || appears(med_code)) return true;
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    for (const QString& word : med_name.split(separators, Qt::SkipEmptyParts))
        if (letters(word) >= 4 && appears(word)) return true;
    return false;
}

bool confirm_allergy(QWidget* parent, Database& db, const QString& patient_id, const QString& med_id) {
    const OptRow patient = db.get_patient_by_id(patient_id.toStdString());
    const OptRow med = db.get_medication_by_id(med_id.toStdString());
    if (!patient || !med) return true;
    const QString allergies = QString::fromStdString(patient->text("allergies"));
    const QString name = QString::fromStdString(med->text("name"));
    if (!allergy_matches(allergies, name, QString::fromStdString(med->text("code")))) return true;
    return Prompts::get().question(parent, "Allergy Warning",
                                   QString::fromStdString(patient->text("name")) + " has recorded allergies: " +
                                       allergies + ". Add " + name + " anyway?");
}

}  // namespace medivane
