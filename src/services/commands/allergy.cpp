#include "services/commands/allergy.h"

#include <QRegularExpression>
#include <QStringList>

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

std::optional<AllergyClash> allergy_clash(const Row& patient, const Row& med) {
    const std::string allergies = patient.text("allergies");
    if (!allergy_matches(QString::fromStdString(allergies), QString::fromStdString(med.text("name")),
                         QString::fromStdString(med.text("code"))))
        return std::nullopt;
    return AllergyClash{patient.text("name"), allergies, med.text("name")};
}

Refused allergy_refusal(const AllergyClash& clash) {
    return conflict(clash.patient_name + " has recorded allergies: " + clash.allergies +
                    ". Confirm the allergy override to give " + clash.med_name + ".");
}

}  // namespace medivane
