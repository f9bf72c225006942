#include <cstddef>
#include <string>

#include "text/unicode.h"
#include "text/utf.h"
#include "vault/vault.h"

namespace norvex::vault {
namespace {

constexpr std::size_t kMaxBodyChars = 64;

bool keeps(char32_t cp) {
    if (cp < 0x80)
        return (cp >= U'0' && cp <= U'9') || (cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z');
    return text::is_alphabetic(cp) || text::is_number(cp);
}

}  // namespace

std::string sanitize_service_text(std::string_view text) {
    // Counted in characters, not bytes: a replaced "é" is one underscore, and the
    // cut never splits a character.
    auto cps = text::utf8_to_utf32(text);
    if (!cps) {
        // The program's texts are valid UTF-8; should one not be, each stray
        // byte becomes one underscore rather than the whole text vanishing.
        cps.emplace();
        for (unsigned char byte : text) cps->push_back(byte < 0x80 ? char32_t(byte) : U'_');
    }
    if (cps->size() > kMaxBodyChars) cps->resize(kMaxBodyChars);
    for (char32_t& cp : *cps)
        if (!keeps(cp)) cp = U'_';
    return text::utf32_to_utf8(*cps);
}

std::string make_service_name(std::string_view unc_path, std::string_view username) {
    std::string joined;
    joined.reserve(unc_path.size() + 1 + username.size());
    joined.append(unc_path).append("_").append(username);
    return "Norvex_" + sanitize_service_text(joined);
}

std::string make_target_name(std::string_view service_name, std::string_view username) {
    return std::string(username) + "." + std::string(service_name);
}

}  // namespace norvex::vault
