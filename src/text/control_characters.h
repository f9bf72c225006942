// Control characters (U+0000 to U+001F, U+007F to U+009F) in text that reaches
// the terminal. Windows allows none in user names or UNC paths; text read from
// a file may hold any, and written as it stands it could forge output lines or
// drive the terminal (clear the screen, set the window title).
#pragma once

#include <string>
#include <string_view>

namespace norvex::text {

// Whether valid UTF-8 text holds a control character.
bool has_control_character(std::string_view utf8);

// The text with each control character shown as <U+XXXX> (four upper-case
// hexadecimal digits), everything else unchanged: one visible form everywhere.
std::string show_control_characters(std::string_view utf8);

}  // namespace norvex::text
