#pragma once
// Key texts of the interface in five languages, and the one active language.
// Only the interface thread reads or changes the active language.
#include <map>
#include <string>

namespace medivane::i18n {

// Language code to (key to text). Every language holds the same keys.
extern const std::map<std::string, std::map<std::string, std::string>> TRANSLATIONS;

// Makes a known code active; any other code is ignored.
void set_language(const std::string& code);
const std::string& get_current_language();

// The key's text in the active language, else in English, else default_text
// when it is not empty, else the key itself.
std::string tr(const std::string& key, const std::string& default_text = "");

}  // namespace medivane::i18n
