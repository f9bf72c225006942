// Unicode character properties and full case mapping, from tables generated out
// of the Unicode Character Database (tools/gen_unicode_tables.py), so that
// Linux and Windows builds behave identically.
#pragma once

#include <string>
#include <string_view>

namespace norvex::text {

bool is_alphabetic(char32_t cp);       // derived property Alphabetic
bool is_number(char32_t cp);           // general category Nd, Nl or No
bool is_white_space(char32_t cp);      // property White_Space

// Full case mapping (SpecialCasing.txt's unconditional mappings included:
// "ß" upper-cases to "SS"). Input must be valid UTF-8; output is valid UTF-8.
std::string to_upper(std::string_view utf8);
std::string to_lower(std::string_view utf8);

// Whether two valid UTF-8 texts are equal when each code point is replaced by
// its simple (one-to-one) upper-case mapping: ordinal comparison without
// regard to case, as Windows compares user names, paths and credential names.
bool equal_ignore_case(std::string_view a, std::string_view b);
// Whether every byte is ASCII (below 0x80).
bool is_ascii(std::string_view s);

// Removes White_Space characters from both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace norvex::text
