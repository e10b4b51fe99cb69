// The Basic-credential decoder: any header text is read without fault, and a
// header made from a user name and a password gives them back.
#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <string>

#include "core/text.h"
#include "services/basic_credentials.h"

namespace {

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    medivane::basic_credentials(raw);
    medivane::base64_decode(raw);

    FuzzedDataProvider in(data, size);
    std::string user = in.ConsumeRandomLengthString(64);
    const std::string password = in.ConsumeRemainingBytesAsString();
    for (char& c : user)
        if (c == ':') c = '_';  // a user name cannot hold the separator
    const auto decoded = medivane::base64_decode(base64(user + ":" + password));
    if (!decoded || *decoded != user + ":" + password) std::abort();
    const auto [name, pw] = medivane::basic_credentials("Basic " + base64(user + ":" + password));
    if (name != medivane::trim(user) || pw != password) std::abort();
    return 0;
}
