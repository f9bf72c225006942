// Strict conversion between UTF-8, UTF-16 and code points. Invalid UTF-8
// (overlong forms, surrogates, truncated sequences) and unpaired surrogates are
// errors, never replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/secret.h"

namespace norvex::text {

inline constexpr std::string_view invalid_utf8_text = "stream did not contain valid UTF-8";

bool is_valid_utf8(std::string_view s);

// Decodes UTF-8 into code points; nullopt on invalid input.
std::optional<std::u32string> utf8_to_utf32(std::string_view s);
std::string utf32_to_utf8(std::u32string_view s);

// nullopt on invalid UTF-8 / unpaired surrogate.
std::optional<std::u16string> utf8_to_utf16(std::string_view s);
std::optional<std::string> utf16_to_utf8(std::u16string_view s);

// The same conversions for secrets: the output and every intermediate buffer are
// zeroed on release. Return false on invalid input (out is then empty).
bool utf8_to_utf16(std::string_view s, SecretU16& out);
bool utf16_to_utf8(std::u16string_view s, SecretString& out);

// Number of UTF-16 code units the valid UTF-8 text takes.
std::size_t utf16_length(std::string_view valid_utf8);

// Replaces every invalid sequence with U+FFFD: only for showing text that is
// already known to be invalid (say, a refused command-line word).
std::string utf16_to_utf8_lossy(std::u16string_view s);

}  // namespace norvex::text
