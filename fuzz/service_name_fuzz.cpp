// Fuzzes the service name made from a UNC path and a user name (the input
// split at its first NUL byte; either part may be any bytes). Every name is
// "Norvex_" and a body of at most 64 characters, each an ASCII letter or digit,
// a non-ASCII letter or number, or "_"; it is valid UTF-8 and the same on
// every call. For valid UTF-8 the body is the joined text, character for
// character, with every other character turned into "_".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/unicode.h"
#include "text/utf.h"
#include "identity/credential_key.h"
#include "fuzz_check.h"

using namespace norvex;

namespace {

bool kept(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return text::is_alphabetic(c) || text::is_number(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view path = input.substr(0, split);
    const std::string_view user = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    const identity::CredentialKey key{std::string(user), std::string(path)};
    const std::string name = key.service_name();
    require(name == key.service_name());
    require(name.starts_with("Norvex_"));
    const auto body = text::utf8_to_utf32(std::string_view(name).substr(7));
    require(body.has_value());
    require(body->size() <= 64);
    for (char32_t c : *body) require(c == U'_' || kept(c));

    const auto joined = text::utf8_to_utf32(std::string(path) + "_" + std::string(user));
    if (joined) {
        require(body->size() == std::min<std::size_t>(joined->size(), 64));
        for (std::size_t i = 0; i < body->size(); ++i) require((*body)[i] == (kept((*joined)[i]) ? (*joined)[i] : U'_'));
    }
    return 0;
}
