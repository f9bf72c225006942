// Splitting the Windows command line into words, by the rules Windows itself
// applies (CommandLineToArgvW and the C runtime), so that the program needs no
// shell library at start-up. Every copy of a word it makes is zeroed when it is
// released: one of the words may be a password.
#pragma once

#include <string_view>
#include <vector>

#include "cli/parser.h"
#include "util/secret.h"

namespace norvex::cli {

// The words of `line` as UTF-16. The first names the program and follows its
// own rule: up to the first space or tab, or between the first pair of quotes,
// with no escapes. The others honour quotes and backslashes before quotes.
// An empty line gives one empty program word.
std::vector<SecretU16> split_command_line_utf16(std::u16string_view line);

// The same words in UTF-8. A word that is not valid UTF-16 (an unpaired
// surrogate) is marked invalid and holds a rendering for messages only.
std::vector<Word> split_command_line(std::u16string_view line);

}  // namespace norvex::cli
