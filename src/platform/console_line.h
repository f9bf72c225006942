// Assembling one line from a console's UTF-16 reads, for the hidden password
// entry and for standard input on a console alike.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "util/error.h"
#include "util/secret.h"

namespace norvex::platform {

// Reads up to buffer.size() units; 0 at end of input.
using ReadUnits = std::function<Result<std::size_t>(std::span<char16_t> buffer)>;

// Reads until `pending` holds a line feed or input ends, then moves the first
// line (line feed included; all of `pending` when input ended without one) into
// `line`. What was read beyond the line stays in `pending` for the next call.
// Both are secrets: either may hold a password.
Result<void> read_console_line(const ReadUnits& read, SecretU16& pending, SecretU16& line);

}  // namespace norvex::platform
