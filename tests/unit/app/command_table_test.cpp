#include "app/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "cli/norvex_grammar.h"

namespace norvex::app {
namespace {

// Every command the parser accepts has a handler, and every handler a command.
TEST(CommandTable, HoldsExactlyTheGrammarsCommands) {
    const auto& commands = cli::norvex_grammar().commands;
    const auto table = command_table();
    ASSERT_EQ(table.size(), commands.size());
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        EXPECT_NE(find_command(command.name), nullptr);
        EXPECT_EQ(std::count_if(table.begin(), table.end(), [&](const auto& e) { return e.name == command.name; }), 1);
    }
    EXPECT_EQ(find_command("help"), nullptr);
}

}  // namespace
}  // namespace norvex::app
