// Completion of a norvex command line, in plain data: the words typed before
// the cursor as PowerShell reads them, and the candidates for the word at the
// cursor once the caller has said what that word can be. What comes from the
// system (free letters, network drives, the registry's user names and shares)
// is asked of the sources, and only when the word needs it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A command line up to the cursor, split into words as PowerShell splits a
// command's arguments (spaces, quotes, backtick escapes), quotes removed.
struct TypedLine {
    // The command as typed: a name or a path, after the call operator `&` if
    // the line starts with it. None while the command itself is being typed.
    std::optional<std::string> program;
    std::vector<std::string> arguments;  // the words between the command and the cursor
    std::string current;                 // the word at the cursor; empty after a space
};

// `word` is the word at the cursor as the shell sees it, which takes
// precedence over the line's last word when given (quotes around it dropped).
TypedLine read_typed(std::string_view typed, std::optional<std::string_view> word);

enum class Source { None, FreeDrives, NetworkDrives, UserNames, Shares };

// What the word at the cursor can be.
struct Slot {
    std::vector<std::string> words;        // fixed words: commands, options, a value's choices
    Source source = Source::None;          // values asked of the system
    std::optional<std::string> user = {};  // for Shares: only this user's
    std::string prefix = {};               // put before each candidate ("--local-drive=" for a joined value)
};

// The candidates for `current` in `slot`, in the order to offer them, each
// once. Those that do not start with `current` (compared without regard to
// case) are left out, and so is anything with a control character, which no
// one could type.
std::vector<std::string> candidates(const Slot& slot, std::string_view current, Sources& sources);

}  // namespace norvex::completion
