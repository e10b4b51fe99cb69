/*
 * Checks when a recorded allergy warns about a drug, when a record counts as saying nothing, and
 * whether the class table agrees with both the matcher and the word splitter. The first two tests
 * are tables that set hits beside near misses, so loosening a rule to gain one warning shows up
 * where it raises a wrong one. The last test walks allergy_classes() itself, so a class added
 * there is checked without writing a new case.
 */
#include <gtest/gtest.h>

#include "core/allergy_classes.h"

using namespace medivane;

// The two halves of the table hold each other in check. "Sulfa" must warn for Sulfamethoxazole but
// not for Morphine Sulfate, so a plain substring search fails. "Penicillins" must warn for
// Amoxicillin, which shares no such word, but not for Penicillamine, which looks much closer.
TEST(AllergyClasses, RecordedAllergiesAgainstDrugs) {
    struct Case {
        const char* recorded;
        const char* drug;
        // Counts when it stands as a word in the record: "Reacted to IBU-400 last year" warns for
        // code IBU-400 but not for PCM. A two-letter code is too little, so "Zn deficiency" does
        // not match ZN, while "zinc oxide" matches through the drug's name.
        const char* code;
        bool warns;
    } cases[] = {
        // the record's word inside the drug's name
        {"Sulfa", "Sulfamethoxazole 400mg", "SMX-400", true},
        {"sulpha drugs", "Sulphadiazine Tablets", "SDZ", true},
        {"Penicillin", "Benzylpenicillin 1.2g Injection", "BPN", true},
        {"codeine", "Dihydrocodeine 30mg", "DHC-30", true},
        // the drug's active ingredient inside the record
        {"Amoxicillin rash", "Amoxicillin 250 Capsules", "AMX-250", true},
        {"Benzylpenicillin", "Penicillin V 250mg Tablets", "PV-250", true},
        {"hives after AMOXICILLIN-clavulanate (2019)", "Amoxicillin 500mg", "AMX", true},
        // the class named, a member given
        {"Penicillins", "Amoxicillin 250 Capsules", "AMX-250", true},
        {"PCN", "Flucloxacillin 500mg", "FLX", true},
        {"penicillin allergy", "Piperacillin / Tazobactam 4.5g", "PTZ", true},
        {"Sulfonamides", "Co-trimoxazole 960mg", "CTX", true},
        {"sulfa", "Sulfasalazine 500mg", "SSZ", true},
        {"Cephalosporins", "Ceftriaxone 1g Injection", "CRO", true},
        {"cephalosporin", "Cefalexin 500mg Capsules", "CFX", true},
        {"NSAIDs", "Ibuprofen 400mg Tablets", "IBU-400", true},
        {"nsaid", "Aspirin 75mg", "ASA-75", true},
        {"NSAID intolerance", "Diclofenac Sodium 50mg", "DCF", true},
        {"Opiates", "Morphine Sulfate 10mg/ml", "MOR", true},
        {"opioid", "Tramadol 50mg Capsules", "TRM", true},
        {"Macrolides", "Clarithromycin 500mg", "CLR", true},
        {"macrolide", "Azithromycin 250mg", "AZM", true},
        // case and accents
        {"ÉTHAMBUTOL rash", "éthambutol", "ETB", true},
        {"Céfalexine", "CEFALEXIN 250MG", "CFX", true},
        {"SULFA", "sulfaméthoxazole", "SMX", true},
        // the code as a word of the record
        {"Reacted to IBU-400 last year", "Ibuprofen", "IBU-400", true},
        {"zinc oxide", "Zinc Tablets", "ZN", true},

        // nothing recorded
        {"", "Amoxicillin 500mg", "AMX", false},
        {"   ", "Anything", "A", false},
        {"NKDA", "Amoxicillin 500mg", "AMX", false},
        {"None", "None", "NONE", false},
        {"None known", "Known Drug", "KD", false},
        {"No known allergies.", "Amoxicillin 500mg", "AMX", false},
        // a salt, a strength or a form is not the drug
        {"Sulfa", "Morphine Sulfate 10mg", "MOR", false},
        {"sulpha", "Ferrous Sulphate 200mg", "FES", false},
        {"500mg", "Amoxicillin 500mg", "AMX", false},
        {"capsules", "Amoxicillin 500mg Capsules", "AMX", false},
        {"Sodium valproate", "Diclofenac Sodium 50mg", "DCF", false},
        {"Mefenamic acid", "Folic Acid 5mg", "FA-5", false},
        // short words do not match by themselves
        {"tea", "Tea Tree Oil", "TTO", false},
        {"Peanut oil", "Clove Oil", "CLO", false},
        {"Reacted to IBU-400 last year", "Paracetamol", "PCM", false},
        // a drug recorded by name does not stand for its class or its neighbours
        {"Aspirin", "Ibuprofen Capsules", "IBU-400", false},
        {"Amoxicillin", "Cefalexin 500mg", "CFX", false},
        {"Penicillins", "Penicillamine 250mg", "PNA", false},
        {"Penicillins", "Ceftriaxone 1g", "CRO", false},
        {"Sulfa", "Furosemide 40mg", "FUR", false},
        {"Macrolides", "Gentamicin 80mg", "GEN", false},
        {"Opioids", "Paracetamol 500mg", "PCM", false},
        {"latex, shellfish", "Amoxicillin 500mg", "AMX", false},
        // a code too short to be a word of its own
        {"Zn deficiency", "Zinc Tablets", "ZN", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(allergy_names_drug(c.recorded, c.drug, c.code), c.warns) << '"' << c.recorded << "\" / " << c.drug;
}

// Case, a closing full stop and repeated blanks make no difference, but the text as a whole has to
// say that there is nothing. "None to penicillin? check" starts with "None" and still counts as a
// record, and so does "Not recorded".
TEST(AllergyClasses, NothingRecordedIsTheEmptyTextNkdaOrTheOlderNone) {
    struct Case { const char* recorded; bool nothing; } cases[] = {
        {"", true}, {"  ", true}, {"NKDA", true}, {"nkda.", true}, {"None", true}, {"None known", true},
        {"none  KNOWN", true}, {"No known drug allergies", true},
        {"Not recorded", false}, {"Penicillin", false}, {"None to penicillin? check", false},
    };
    for (const Case& c : cases) EXPECT_EQ(no_allergy_recorded(c.recorded), c.nothing) << c.recorded;
}

TEST(AllergyClasses, EveryClassCoversItsOwnNameAndTheMembersItLists) {
    for (const AllergyClass& cls : allergy_classes()) {
        const std::string name(cls.name);
        for (std::string_view member : cls.members) {
            // A five-letter member is skipped and a six-letter one is tested.
            if (member.size() < 6) continue;  // a stem, not a drug
            // The class name plays the recorded allergy and the member the drug, with a strength
            // added as on a label. No code is passed, so the warning has to come from the names.
            EXPECT_TRUE(allergy_names_drug(name, std::string(member) + " 100mg")) << name << " / " << member;
        }
        // A class word must already be in the form drug_words() produces. A word that it would
        // split, change or drop fails here.
        for (std::string_view word : cls.words)
            EXPECT_EQ(drug_words(word), std::vector<std::string>{std::string(word)}) << word;
    }
}
