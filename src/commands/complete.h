// What Tab offers for a norvex command line: the words typed before the
// cursor read by the program's own grammar and parser, and the candidates for
// the word at the cursor that follow from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "completion/candidates.h"

namespace norvex::commands {

// `typed` is the command line up to the cursor, from the command's name or
// path (after a leading `&`) on; `word` is the word at the cursor as the shell
// gives it, when it does.
std::vector<std::string> complete_line(std::string_view typed, std::optional<std::string_view> word,
                                       completion::Sources& sources);

}  // namespace norvex::commands
