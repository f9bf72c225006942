// Characters in outside text (registry files, the profile's drive names, the
// command line) that must not reach a terminal or a log as they stand:
// - control characters (U+0000 to U+001F, U+007F to U+009F), which could forge
//   output lines or drive the terminal (clear the screen, set the window title);
// - the bidirectional embeddings, overrides and isolates (U+202A to U+202E,
//   U+2066 to U+2069) and the line and paragraph separators (U+2028, U+2029),
//   which reorder or break what is shown so that a listing can lie about it.
// Windows allows no control characters in user names or UNC paths, but it does
// allow the others, so only the former are refused there.
#pragma once

#include <string>
#include <string_view>

namespace norvex::text {

// Whether valid UTF-8 text holds a control character.
bool has_control_character(std::string_view utf8);

// The text with each control character, bidirectional control and line or
// paragraph separator shown as <U+XXXX> (four upper-case hexadecimal digits),
// everything else unchanged: one visible form everywhere.
std::string show_control_characters(std::string_view utf8);

// Serialised JSON (valid UTF-8) with the same characters, and DEL and C1, which
// JSON allows raw inside strings, written as \u escapes: the same JSON value,
// safe to show in a terminal or a log.
std::string escape_hidden_in_json(std::string_view json);

}  // namespace norvex::text
