// How a credential is named in Credential Manager.
#include <cstddef>
#include <string>

#include "identity/credential_key.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace norvex::identity {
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

std::string CredentialKey::service_name() const {
    std::string joined;
    joined.reserve(remote_path_.size() + 1 + username_.size());
    joined.append(remote_path_).append("_").append(username_);
    return "Norvex_" + sanitize_service_text(joined);
}

std::string CredentialKey::target_name() const { return make_target_name(service_name(), username_); }

std::string make_target_name(std::string_view service_name, std::string_view username) {
    return std::string(username) + "." + std::string(service_name);
}

bool is_target_of(std::string_view target, std::string_view service_name, std::string_view username) {
    // ASCII case mapping keeps every byte where it is, so the name compares piece
    // by piece; other text may change length when mapped, and is compared whole.
    if (text::is_ascii(target) && text::is_ascii(service_name) && text::is_ascii(username)) {
        const std::size_t dot = username.size();
        return target.size() == dot + 1 + service_name.size() && target[dot] == '.' &&
               same_target(target.substr(0, dot), username) && same_target(target.substr(dot + 1), service_name);
    }
    return same_target(make_target_name(service_name, username), target);
}

}  // namespace norvex::identity
