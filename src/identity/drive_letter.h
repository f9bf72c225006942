// Local device names: the drive letters A: to Z:, and any other name the
// system may list. Text that may name a drive (an option, a profile's entry, a
// name in the system's lists of connections) is read into a DriveLetter where
// it comes in, and the letter is what the program passes around from then on.
// Other names are kept as text: norvex shows them and forgets them on request.
#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace norvex::identity {

// A local device name in the form norvex compares names in and offers them to
// be typed back: upper case, as text::to_upper maps it ("z:" is "Z:", and "ı:"
// is "I:").
std::string device_name(std::string_view name);
// A local device name as typed ("z", "z:", "Z:", "1") in the form the system
// takes: device_name with its colon. Not validated: a command reads a letter
// from it (DriveLetter::from_device_name) or looks it up among the names listed.
std::string typed_device_name(std::string_view typed);

// How a profile entry, and the list of drives apply connected, write "the first
// free letter" in place of a drive letter.
inline constexpr std::string_view kFirstFreeDrive = "*";

class DriveLetter {
public:
    static constexpr std::size_t kCount = 26;

    // A drive as typed in an option or a profile: "p", "P", "p:" or "P:". Only
    // ASCII letters: one that upper-cases to A to Z from elsewhere ("ı") names
    // no drive here.
    static std::optional<DriveLetter> parse(std::string_view typed);
    // A local name as the system lists it or takes it: a letter and its colon,
    // in either case. Any other name ("1:", "P", "PP:") is no drive letter.
    static std::optional<DriveLetter> from_device_name(std::string_view name);
    // 0 is A:, 25 is Z:; `index` is below kCount.
    static DriveLetter from_index(std::size_t index);

    char letter() const { return letter_; }              // 'P'
    std::string text() const { return {letter_, ':'}; }  // "P:"
    std::size_t index() const { return static_cast<std::size_t>(letter_ - 'A'); }

    auto operator<=>(const DriveLetter&) const = default;

private:
    explicit DriveLetter(char upper) : letter_(upper) {}
    char letter_;  // 'A' to 'Z'
};

// Whether `path` names the same file whatever the current folder: a path from
// a drive's root ("C:\x", "C:/x") or a UNC path ("\\server\share\x"). A
// program started by a scheduled task or a policy does not run in the folder
// that a relative path meant.
bool is_full_path(std::string_view path);

}  // namespace norvex::identity
