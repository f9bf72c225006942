// Which function runs each command of the grammar: one table, checked against
// the grammar by a unit test, so that every command the parser accepts has
// its handler.
#pragma once

#include <span>
#include <string_view>

#include "cli/matches.h"
#include "platform/system.h"
#include "util/error.h"

namespace norvex::app {

using CommandHandler = Result<void> (*)(platform::System&, const cli::Matches&);

struct CommandEntry {
    std::string_view name;
    CommandHandler handler;
    // False for a command whose standard output is a document for another
    // program (a task definition, a script, completions): no banner before it.
    bool banner = true;
};

std::span<const CommandEntry> command_table();

// The handler of a command by its name; nullptr for a name the table lacks.
CommandHandler find_command(std::string_view name);
// Whether the banner precedes the command's output; true for a name the table lacks.
bool shows_banner(std::string_view name);

}  // namespace norvex::app
