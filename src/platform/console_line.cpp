/*
 * Gathers console reads in `pending` until a line feed appears, then splits off the first line, so
 * leftover units are used before the console is read again.
 */
#include "platform/console_line.h"

#include <string_view>

namespace norvex::platform {
namespace {

constexpr std::size_t kReadUnits = 4096;

}  // namespace

Result<void> read_console_line(const ReadUnits& read, SecretU16& pending, SecretU16& line, std::size_t max_units) {
    SecretU16 buffer;
    buffer.str().resize(kReadUnits);
    std::size_t searched = 0;  // units of `pending` known to hold no line feed
    auto lf = pending.view().find(u'\n');
    // Exactly `max_units` without a line feed still allows another read, which may overshoot by up
    // to kReadUnits.
    while (lf == std::u16string_view::npos && pending.size() <= max_units) {
        searched = pending.size();
        auto n = read(std::span<char16_t>(buffer.str().data(), buffer.size()));
        // Units from earlier reads stay in `pending`; `line` is untouched.
        RETURN_IF_ERROR(n);
        if (*n == 0) break;
        pending.str().append(buffer.str().data(), *n);
        lf = pending.view().find(u'\n', searched);
    }
    // "ab\ncd" gives 3, leaving "cd".
    std::size_t n = lf == std::u16string_view::npos ? pending.size() : lf + 1;
    line.str().assign(pending.str().data(), n);
    pending.str().erase(0, n);
    return {};
}

}  // namespace norvex::platform
