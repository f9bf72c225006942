// Completion of a norvex command line: the candidates for the word at the
// cursor, worked out from the grammar and from what is typed before it. What
// comes from the system (free letters, network drives, the registry's user
// names and shares) is asked of the sources, and only when the word needs it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/grammar.h"

namespace norvex::completion {

struct Sources {
    std::function<std::vector<std::string>()> free_drives;     // "Z:", ... for map
    std::function<std::vector<std::string>()> network_drives;  // for unmap
    std::function<std::vector<std::string>()> user_names;      // of the registry's records
    // The UNC paths of the records, of one user when given.
    std::function<std::vector<std::string>(std::optional<std::string_view> user)> shares;
};

// The text of `line` before the cursor at `position`, counted in UTF-16 units
// as PowerShell counts; the whole line when the position is past its end, and
// up to the character the position falls in when it splits one.
std::string_view before_cursor(std::string_view line, std::size_t position);

// The candidates for the word at the cursor, in the order to offer them, each
// once. `typed` is the command line up to the cursor, split into words as
// PowerShell does (spaces, quotes, backtick escapes); its last word is the one
// being completed unless it ends in a space. `word` is that word as the shell
// sees it, which takes precedence when given (quotes around it are dropped). Those that do not
// start with the word (compared without regard to case) are left out, and so
// is anything with a control character, which no one could type.
std::vector<std::string> complete(const cli::Grammar& grammar, std::string_view typed,
                                  std::optional<std::string_view> word, Sources& sources);

}  // namespace norvex::completion
