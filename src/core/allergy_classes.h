#pragma once
// Whether a patient's recorded allergies name a drug. A record is free text
// ("Sulfa", "Penicillins", "Amoxicillin rash", "NKDA") and a drug is a
// catalogue name ("Sulfamethoxazole 400mg Tablets"), so the two are compared
// word by word, case- and accent-insensitively, in both directions, and
// through a small table of drug classes whose names people record instead of
// the drugs ("penicillin allergy" covers amoxicillin).
#include <string>
#include <string_view>
#include <vector>

namespace medivane {

struct AllergyClass {
    std::string_view name;                // as a clinician writes the class: "Penicillins"
    std::vector<std::string_view> words;  // folded words that record the class: "penicillin", "pcn"
    // Folded drug names and name stems of the class; a drug word that contains one belongs to it
    // ("cillin" covers flucloxacillin, "codeine" covers dihydrocodeine).
    std::vector<std::string_view> members;
};

const std::vector<AllergyClass>& allergy_classes();

// The words of a text that can name a drug: case-folded, accents removed,
// split at anything that is not a letter or a digit; strengths ("500mg"),
// forms ("tablets"), salts ("sulfate"), reactions ("rash") and other common
// words dropped, and a plural "s" taken off. Words of under four letters stay
// (a class word may be short) but never match a drug by themselves.
std::vector<std::string> drug_words(std::string_view text);

// True when the text records no allergy at all: empty, "NKDA" ("NKA", "No
// known allergies"), or the older "None" / "None known".
bool no_allergy_recorded(std::string_view recorded);

// True when the recorded allergies name the drug (its catalogue name, and its
// code if it has one):
//  - a recorded word of four letters or more lies inside a word of the drug's
//    name ("Sulfa" and "Sulfamethoxazole"), or a word of the name of four
//    letters or more lies inside a recorded word ("Amoxicillin rash" and
//    "Amoxicillin 250 Capsules", "Benzylpenicillin" and "Penicillin V");
//  - a recorded word is a class word and a word of the name is a member of
//    that class ("Penicillins" and "Amoxicillin");
//  - the code (three characters or more) stands as a word of the record.
// A drug recorded by name does not stand for its class: "Aspirin" does not
// name ibuprofen.
bool allergy_names_drug(std::string_view recorded, std::string_view drug_name, std::string_view drug_code = {});

}  // namespace medivane
