/*
 * Builds the Patient resource and holds the text helpers for it: human_name splits the stored name
 * and gender_code maps the stored gender. listed is also what the allergy and condition resources
 * are split with, so a change to it changes their number and ids.
 */
#include <cctype>

#include "core/text.h"
#include "services/fhir/bundle.h"
#include "services/fhir/resources.h"

namespace medivane::fhir {

std::vector<std::string> listed(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    // The added comma closes the last part, which would otherwise be lost. Blank parts are
    // dropped: "Latex;; Penicillin," gives two.
    for (char c : text + ",") {
        if (c == ',' || c == ';') {
            std::string part = trim(current);
            if (!part.empty()) parts.push_back(std::move(part));
            current.clear();
        } else {
            current += c;
        }
    }
    return parts;
}

Json human_name(const std::string& name) {
    Json n{{"text", name}};
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, as the comma does in listed.
    for (char c : name + " ") {
        if (c == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (words.empty()) return n;
    // The last word is taken as the family name and those before it as given names. A single word
    // is a family name alone, and a blank name keeps just its text.
    n["family"] = words.back();
    words.pop_back();
    if (!words.empty()) n["given"] = words;
    return n;
}

std::string gender_code(const std::string& stored) {
    std::string g;
    for (char c : trim(stored)) g += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (g == "male" || g == "female" || g == "other") return g;
    if (g == "non-binary") return "other";
    // An empty result means the value has no FHIR code, and patient_resource then leaves gender
    // out.
    return "";
}

Json patient_resource(const Row& p) {
    Json r{{"resourceType", "Patient"}, {"id", p.text("id")}};
    set_last_updated(r, p.text("last_updated"));
    r["identifier"] = Json::array({Json{{"system", kMrnSystem}, {"value", p.text("mrn")}}});
    r["active"] = true;
    r["name"] = Json::array({human_name(p.text("name"))});
    Json telecom = Json::array();
    if (!trim(p.text("phone")).empty()) telecom.push_back(Json{{"system", "phone"}, {"value", trim(p.text("phone"))}});
    if (!trim(p.text("email")).empty()) telecom.push_back(Json{{"system", "email"}, {"value", trim(p.text("email"))}});
    if (!telecom.empty()) r["telecom"] = std::move(telecom);
    if (const std::string g = gender_code(p.text("gender")); !g.empty()) r["gender"] = g;
    return r;
}

}  // namespace medivane::fhir
