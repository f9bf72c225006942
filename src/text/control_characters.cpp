#include "text/control_characters.h"

namespace norvex::text {
namespace {

// The length of the control character at `i`, or 0. C1 controls are the
// two-byte sequences C2 80 to C2 9F; every other byte of a multi-byte sequence
// is at least 0x80 and so never mistaken for C0 or DEL.
std::size_t control_at(std::string_view s, std::size_t i, unsigned& code) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7F) {
        code = b;
        return 1;
    }
    if (b == 0xC2 && i + 1 < s.size()) {
        auto c = static_cast<unsigned char>(s[i + 1]);
        if (c >= 0x80 && c <= 0x9F) {
            code = c;
            return 2;
        }
    }
    return 0;
}

// The length of a character at `i` that is escaped wherever text is shown: a
// control character, or one of U+2028 to U+202E (E2 80 A8..AE) and U+2066 to
// U+2069 (E2 81 A6..A9). Only a lead byte matches, so a character is never
// entered in its middle.
std::size_t hidden_at(std::string_view s, std::size_t i, unsigned& code) {
    if (std::size_t n = control_at(s, i, code)) return n;
    if (static_cast<unsigned char>(s[i]) != 0xE2 || i + 2 >= s.size()) return 0;
    auto b1 = static_cast<unsigned char>(s[i + 1]);
    auto b2 = static_cast<unsigned char>(s[i + 2]);
    if ((b1 == 0x80 && b2 >= 0xA8 && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9)) {
        code = 0x2000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
        return 3;
    }
    return 0;
}

void append_hex4(std::string& out, unsigned code) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// The text with every character hidden_at() finds written as prefix, four
// hexadecimal digits, suffix.
std::string replace_hidden(std::string_view utf8, std::string_view prefix, std::string_view suffix) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned code = 0;
        if (std::size_t n = hidden_at(utf8, i, code)) {
            out += prefix;
            append_hex4(out, code);
            out += suffix;
            i += n;
        } else {
            out += utf8[i++];
        }
    }
    return out;
}

}  // namespace

bool has_control_character(std::string_view utf8) {
    unsigned code = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if (control_at(utf8, i, code)) return true;
    return false;
}

std::string show_control_characters(std::string_view utf8) { return replace_hidden(utf8, "<U+", ">"); }

std::string escape_hidden_in_json(std::string_view json) {
    // Outside strings JSON text is ASCII without controls, and a raw control
    // inside one is invalid JSON that a serialiser never writes: every match is
    // a character of a string, and its escape stands for that same character.
    return replace_hidden(json, "\\u", "");
}

}  // namespace norvex::text
