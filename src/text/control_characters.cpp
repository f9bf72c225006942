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

}  // namespace

bool has_control_character(std::string_view utf8) {
    unsigned code = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if (control_at(utf8, i, code)) return true;
    return false;
}

std::string show_control_characters(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned code = 0;
        if (std::size_t n = control_at(utf8, i, code)) {
            out += "<U+00";
            out += kHex[code >> 4];
            out += kHex[code & 0xF];
            out += '>';
            i += n;
        } else {
            out += utf8[i++];
        }
    }
    return out;
}

}  // namespace norvex::text
