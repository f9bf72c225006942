#include "mapping/same_share.h"

#include <algorithm>

#include "text/unicode.h"

namespace norvex::mapping {
namespace {

std::string_view without_trailing_backslash(std::string_view path) {
    if (path.ends_with('\\')) path.remove_suffix(1);
    return path;
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool same_share(std::string_view a, std::string_view b) {
    a = without_trailing_backslash(a);
    b = without_trailing_backslash(b);
    // Status compares every drive with every record: most paths are ASCII, and
    // need no full case mapping.
    if (is_ascii(a) && is_ascii(b))
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
    return text::to_upper(a) == text::to_upper(b);
}

}  // namespace norvex::mapping
