/*
 * Reads typed and listed names into drive letters. DriveLetter::parse has typed_device_name add a
 * missing colon, then from_device_name accepts exactly one ASCII letter and a colon; is_full_path
 * puts the start of a path to the same test.
 */
#include "identity/drive_letter.h"

#include "text/unicode.h"

namespace norvex::identity {
namespace {

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string device_name(std::string_view name) { return text::to_upper(name); }

std::string typed_device_name(std::string_view typed) {
    std::string name = device_name(typed);
    if (!name.ends_with(':')) name.push_back(':');
    return name;
}

std::optional<DriveLetter> DriveLetter::parse(std::string_view typed) {
    // Checked before the upper-casing, which would turn "ı" into a plain "I".
    if (typed.empty() || !ascii_letter(typed[0])) return std::nullopt;
    return from_device_name(typed_device_name(typed));
}

std::optional<DriveLetter> DriveLetter::from_device_name(std::string_view name) {
    if (name.size() != 2 || name[1] != ':' || !ascii_letter(name[0])) return std::nullopt;
    const char c = name[0];
    return DriveLetter(c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c);
}

DriveLetter DriveLetter::from_index(std::size_t index) { return DriveLetter(static_cast<char>('A' + index)); }

bool is_full_path(std::string_view path) {
    if (path.starts_with("\\\\")) return path.size() > 2;
    // "C:\x" passes; "C:" is too short, and "C:x" has no separator after the colon.
    return path.size() >= 3 && DriveLetter::from_device_name(path.substr(0, 2)) && (path[2] == '\\' || path[2] == '/');
}

}  // namespace norvex::identity
