// The questions the program asks: the hidden password entry (or the password
// on standard input), the y/N confirmation and the numbered choice. A question
// goes to standard output, or to the console itself when standard output is
// redirected and the answer comes from the console.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/system.h"
#include "util/error.h"
#include "util/secret.h"

namespace norvex::console {

// "Enter password: ", read without echo; a non-empty password or the complete error message.
Result<SecretString> ask_password(platform::System& sys);
// The password a script hands over on standard input: its first line without
// one trailing CR LF or LF, UTF-8. At a console it is typed as for ask_password.
Result<SecretString> read_password_from_stdin(platform::System& sys);
// One line from the console input device with echo off, line end removed; the
// unechoed Enter's line end goes where the prompt went.
Result<SecretString> read_hidden_line(platform::System& sys, bool prompt_on_console = false);
// Prints the question; true for an answer beginning with "y" (after trimming and lower-casing).
Result<bool> confirm_yes_no(platform::System& sys, std::string_view question);
// Prints the numbered-choice prompt for 1..k; the chosen number, or nullopt for quit or an invalid answer.
Result<std::optional<std::uint64_t>> ask_choice(platform::System& sys, std::uint64_t k);

}  // namespace norvex::console
