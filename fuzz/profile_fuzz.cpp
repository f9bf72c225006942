// Fuzzes the drive profile reader: any bytes give either a profile or the
// problems that refuse it, never both; every problem is text fit for a console
// (valid UTF-8, no control character); and a profile holds only what apply can
// act on: letters named once, a share for everything but a delete.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "profile/drive_profile.h"
#include "text/control_characters.h"
#include "text/utf.h"

using namespace norvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = profile::parse_drive_profile(text);
    require(parsed.profile.has_value() == parsed.problems.empty());
    for (const auto& problem : parsed.problems)
        require(text::is_valid_utf8(problem) && !text::has_control_character(problem) && !problem.empty());
    if (!parsed.profile) return 0;
    std::array<bool, identity::DriveLetter::kCount> named{};
    std::size_t number = 0;
    for (const auto& entry : parsed.profile->drives) {
        require(entry.number == ++number);
        if (entry.any_free_letter()) {
            require(entry.action != profile::Action::Delete);
        } else {
            bool& seen = named[entry.drive->index()];
            require(!seen);
            seen = true;
        }
        require(!entry.path.empty() || entry.action == profile::Action::Delete);
        if (!entry.path.empty()) require(entry.path.starts_with("\\\\") && !text::has_control_character(entry.path));
    }
    return 0;
}
