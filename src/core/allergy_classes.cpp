/*
 * Decides whether a free-text allergy record names a catalogue drug. allergy_names_drug first lets
 * no_allergy_recorded rule out records that state no allergy, then cuts record and drug name into
 * words with words_of and tries three matches in turn: word inside word, drug class, and the
 * drug's code in the whole record. Both sides pass through folded before they are compared, so
 * entries in the tables here must be written in lower case and without accents. The tables are
 * built on first use and only read afterwards.
 */
#include "core/allergy_classes.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace medivane {

const std::vector<AllergyClass>& allergy_classes() {
    // The second list of each entry is compared with whole recorded words after words_of has taken
    // a plural "s" off, so it must hold singulars: "Penicillins" arrives as "penicillin". A class
    // word that also stood in ignored_words would never match. The third list is searched for
    // inside drug words, so a short stem there reaches many names.
    static const std::vector<AllergyClass> classes = {
        {"Penicillins",
         {"penicillin", "pcn"},
         {"cillin", "amoxiclav", "amoxicillin", "ampicillin", "penicillin", "cloxacillin", "flucloxacillin",
          "dicloxacillin", "piperacillin", "ticarcillin", "nafcillin", "oxacillin"}},
        {"Sulfonamides",
         {"sulfa", "sulpha", "sulfonamide", "sulphonamide"},
         {"sulfa", "sulpha", "trimoxazole", "sulfamethoxazole", "sulfadiazine", "sulfasalazine", "sulfacetamide",
          "sulfadoxine"}},
        {"Cephalosporins",
         {"cephalosporin"},
         {"cefalexin", "cephalexin", "cefadroxil", "cefazolin", "cefaclor", "cefuroxime", "cefoxitin", "cefprozil",
          "cefixime", "cefdinir", "cefpodoxime", "ceftriaxone", "cefotaxime", "ceftazidime", "cefoperazone",
          "cefepime", "ceftaroline", "cefradine", "cephradine"}},
        {"NSAIDs",
         {"nsaid"},
         {"profen", "coxib", "fenac", "ibuprofen", "aspirin", "acetylsalicylic", "diclofenac", "aceclofenac",
          "naproxen", "ketoprofen", "ketorolac", "indometacin", "indomethacin", "meloxicam", "piroxicam",
          "celecoxib", "etoricoxib", "mefenamic", "nimesulide", "etodolac", "nabumetone"}},
        {"Opioids",
         {"opioid", "opiate", "narcotic"},
         {"morphine", "codeine", "codamol", "tramadol", "fentanyl", "oxycodone", "hydrocodone", "hydromorphone",
          "pethidine", "meperidine", "methadone", "buprenorphine", "tapentadol", "diamorphine"}},
        {"Macrolides",
         {"macrolide"},
         {"thromycin", "azithromycin", "erythromycin", "clarithromycin", "roxithromycin"}},
    };
    return classes;
}

namespace {

// Words that say nothing about which drug: strengths and forms in catalogue
// names, the salt a drug comes as ("Morphine Sulfate" is no sulfonamide), how
// a reaction went, and the common words around them in a record.
const QSet<QString>& ignored_words() {
    // A word left in on both sides would count as a match: without "tablet" here, "rash after
    // tablet" would name every drug sold as tablets. Words are looked up as written and without a
    // final "s", so singulars are enough; "allergie" is what "allergies" becomes.
    static const QSet<QString> words = {
        // forms and routes
        "tablet", "tab", "caplet", "capsule", "cap", "syrup", "suspension", "solution", "injection", "inj",
        "infusion", "cream", "ointment", "gel", "drop", "spray", "inhaler", "oral", "topical", "chewable",
        "dispersible", "effervescent", "extended", "modified", "release", "retard", "film", "coated", "powder",
        "sachet", "vial", "ampoule", "ampule", "patch", "suppository", "lozenge", "elixir", "liquid", "forte",
        "plus", "junior", "paediatric", "pediatric", "adult", "unit", "dose", "strength", "sr", "er", "xr", "mr",
        "cr", "ec", "iv", "im", "po", "mg", "mcg", "ml", "iu",
        // salts and the like
        "sodium", "potassium", "hydrochloride", "hcl", "sulfate", "sulphate", "phosphate", "acetate", "citrate",
        "maleate", "tartrate", "succinate", "besylate", "besilate", "mesylate", "mesilate", "fumarate", "bromide",
        "chloride", "hyclate", "hydrate", "trihydrate", "monohydrate", "dihydrate", "acid", "base",
        // what a record says around the drug
        "allergy", "allergie", "allergic", "reaction", "reacted", "rash", "hive", "itch", "itching", "swelling",
        "severe", "mild", "moderate", "anaphylaxis", "anaphylactic", "shock", "intolerance", "intolerant",
        "sensitivity", "sensitive", "history", "family", "class", "group", "drug", "medication", "medicine",
        "with", "from", "after", "when", "since", "year", "last", "took", "taken", "also", "only", "that", "this",
        "have", "been", "none", "known", "unknown", "nkda", "nka", "nil",
    };
    return words;
}

// Case-folded, accents taken off.
QString folded(std::string_view text) {
    // The decomposition splits an accented letter into its base letter and a combining mark, and
    // the loop below drops the mark: "Pénicilline" becomes "penicilline". Punctuation and spaces
    // stay, which names_code relies on.
    const QString decomposed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                                   .normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (!c.isMark()) out.append(c);
    return out.toCaseFolded();
}

bool is_word_char(QChar c) { return c.isLetter() || c.isDigit(); }

// Walks the folded text from one run of letters and digits to the next, keeping order and repeats.
// "Amoxicillin 500mg Tablets" gives only "amoxicillin": "500mg" holds a digit and "tablet" is an
// ignored word.
QStringList words_of(std::string_view text) {
    const QString f = folded(text);
    QStringList words;
    const QSet<QString>& ignored = ignored_words();
    qsizetype i = 0;
    while (i < f.size()) {
        if (!is_word_char(f[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        bool digits = false;
        while (j < f.size() && is_word_char(f[j])) digits |= f[j++].isDigit();
        const QString w = f.mid(i, j - i);
        i = j;
        // One digit drops the whole run, so a code such as "AMX500" leaves no word at all. That is
        // why names_code searches the text itself.
        if (digits) continue;  // a strength or a number, not a name
        QString singular = w;
        // The "ss" test keeps words such as "abscess" whole.
        if (w.size() >= 4 && w.endsWith('s') && !w.endsWith(QLatin1String("ss"))) singular.chop(1);
        if (ignored.contains(w) || ignored.contains(singular)) continue;
        // A kept word of four letters or fewer stays as written; the singular served only for the
        // lookup above. Record and drug name get the same cut, so a name that really ends in "s"
        // still equals itself.
        words.append(w.size() >= 5 ? singular : w);
    }
    return words;
}

// The least letters a word needs to match a drug by itself.
constexpr qsizetype kStem = 4;

// Both halves must hold for the same class. With "penicillin" recorded and the drug word
// "amoxicillin", the first equals a class word and the second contains "cillin". Recorded words
// are compared whole, so a short one such as "pcn" can count without matching inside longer words.
bool names_class_member(const AllergyClass& cls, const QStringList& recorded, const QStringList& drug) {
    bool recorded_class = false;
    for (const QString& r : recorded)
        for (std::string_view w : cls.words)
            if (r == QLatin1String(w.data(), static_cast<qsizetype>(w.size()))) recorded_class = true;
    if (!recorded_class) return false;
    for (const QString& d : drug)
        for (std::string_view m : cls.members)
            if (d.contains(QLatin1String(m.data(), static_cast<qsizetype>(m.size())))) return true;
    return false;
}

// The code as a word of the record: "IBU-400" in "reacted to IBU-400 last year".
bool names_code(const QString& recorded, std::string_view drug_code) {
    // recorded must already be folded by the caller; only the code is folded here.
    const QString code = folded(drug_code).trimmed();
    qsizetype significant = 0;
    for (const QChar c : code) significant += is_word_char(c) ? 1 : 0;
    // Only letters and digits count: "A-1" has two and is refused, "IBU-400" has six. A drug
    // without a code also stops here.
    if (significant < 3) return false;
    // A hit inside a longer word does not end the search. In "xibu-400 ibu-400" the hit at 1
    // follows a letter and is passed over, and the one at 9 is accepted. "ibu-4000" does not
    // match, as a digit follows the code.
    for (qsizetype at = recorded.indexOf(code); at >= 0; at = recorded.indexOf(code, at + 1)) {
        const qsizetype end = at + code.size();
        const bool starts = at == 0 || !is_word_char(recorded[at - 1]);
        const bool ends = end == recorded.size() || !is_word_char(recorded[end]);
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> drug_words(std::string_view text) {
    std::vector<std::string> out;
    for (const QString& w : words_of(text)) out.push_back(w.toStdString());
    return out;
}

bool no_allergy_recorded(std::string_view recorded) {
    // Outer spaces go and inner runs shrink to one, so " No  known allergies. " matches once its
    // full stop is cut. The whole text must match: "NKDA, penicillin" goes on to the word
    // matching, where "nkda" is ignored.
    QString said = folded(recorded).simplified();
    if (said.endsWith('.')) said.chop(1);
    static const QSet<QString> nothing = {"", "nkda", "nka", "none", "none known", "no known allergies",
                                          "no known drug allergies"};
    return nothing.contains(said);
}

bool allergy_names_drug(std::string_view recorded, std::string_view drug_name, std::string_view drug_code) {
    if (no_allergy_recorded(recorded)) return false;
    const QStringList said = words_of(recorded);
    const QStringList drug = words_of(drug_name);
    for (const QString& r : said) {
        // Short words are skipped for this direct match only; they stay in said, so "pcn" can
        // still name its class below.
        if (r.size() < kStem) continue;
        // The length test on d guards the second direction: without it the "d" of "Vitamin D"
        // would lie inside a recorded "codeine" and match.
        for (const QString& d : drug)
            if (d.contains(r) || (d.size() >= kStem && r.contains(d))) return true;
    }
    for (const AllergyClass& cls : allergy_classes())
        if (names_class_member(cls, said, drug)) return true;
    // Takes the folded record, not said, because words_of has already dropped the digits and
    // punctuation a code may consist of.
    return names_code(folded(recorded), drug_code);
}

}  // namespace medivane
