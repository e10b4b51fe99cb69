#pragma once
// Reading HTTP Basic credentials from an Authorization header.
#include <optional>
#include <string>
#include <utility>

namespace medivane {

// Standard Base64 with padding; nothing when the text is not a whole number
// of well-formed four-character groups.
std::optional<std::string> base64_decode(const std::string& text);

// (user name, password) from an HTTP Basic Authorization header; both empty
// when the header is missing or malformed. The user name is trimmed; the
// password is kept exactly, colons included.
std::pair<std::string, std::string> basic_credentials(const std::string& header);

}  // namespace medivane
