/*
 * Reads the user name and password out of an HTTP Basic authorization header; a missing space,
 * another scheme, bad base64 or a missing colon all give a pair of empty strings.
 */
#include "services/basic_credentials.h"

#include <openssl/evp.h>

#include <cctype>
#include <string_view>

#include "core/text.h"

namespace medivane {

std::optional<std::string> base64_decode(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    // For "YWI=" the block decodes to 3 bytes, one of them padding, which leaves "ab".
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

std::pair<std::string, std::string> basic_credentials(const std::string& header) {
    const auto space = header.find(' ');
    if (space == std::string::npos) return {};
    std::string scheme = header.substr(0, space);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "basic") return {};
    auto decoded = base64_decode(trim(std::string_view(header).substr(space + 1)));
    if (!decoded) return {};
    const auto colon = decoded->find(':');
    if (colon == std::string::npos) return {};
    // Split at the first colon, so the password may contain more: "ann:a:b" gives "ann" and "a:b".
    // Only the name is trimmed; spaces in the password count.
    return {trim(std::string_view(*decoded).substr(0, colon)), decoded->substr(colon + 1)};
}

}  // namespace medivane
