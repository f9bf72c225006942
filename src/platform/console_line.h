// Assembling one line from a console's UTF-16 reads, for the hidden password
// entry and for standard input on a console alike.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <span>

#include "util/error.h"
#include "util/secret.h"

namespace norvex::platform {

// Reads up to buffer.size() units; 0 at end of input.
using ReadUnits = std::function<Result<std::size_t>(std::span<char16_t> buffer)>;

// Reads until `pending` holds a line feed, input ends or more than `max_units`
// have arrived without one, then moves the first line (line feed included; all
// of `pending` when there is none) into `line`; a `line` longer than
// `max_units` may have been cut short. What was read beyond the line stays in
// `pending` for the next call. Both are secrets: either may hold a password.
// Each unit is looked at once, so a long line costs linear time.
Result<void> read_console_line(const ReadUnits& read, SecretU16& pending, SecretU16& line,
                               std::size_t max_units = std::numeric_limits<std::size_t>::max());

}  // namespace norvex::platform
