#include "platform/event_text.h"

namespace norvex::platform {
namespace {

// The length of the UTF-8 sequence that begins with `lead`.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

std::string event_string(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(utf8[i]));
        // A character outside the Basic Multilingual Plane takes two units.
        const std::size_t width = length == 4 ? 2 : 1;
        const bool joined = utf8[i] == '%' && i + 1 < utf8.size() && utf8[i + 1] >= '0' && utf8[i + 1] <= '9';
        if (units + width + (joined ? 1 : 0) > kEventStringKept) {
            out += kEventStringCut;
            return out;
        }
        out.append(utf8.substr(i, length));
        units += width;
        if (joined) {
            out += kEventPercentJoiner;
            ++units;
        }
        i += length;
    }
    return out;
}

}  // namespace norvex::platform
