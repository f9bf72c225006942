/*
 * Checks how a PowerShell command line is prepared for completion: before_cursor cuts the UTF-8
 * line at a cursor counted in UTF-16 units, and read_typed splits a line into the program, the
 * finished arguments and the word still being typed.
 */
#include "completion/candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvex::completion {
namespace {

TEST(Completion, CountsTheCursorInUtf16UnitsAsPowerShellDoes) {
    // The text before "été" takes 19 units, so cursor 22 falls right after it, at byte 24.
    const std::string line = "norvex map -r \\\\fs\\\xC3\xA9t\xC3\xA9 -d Z:";  // "été": 3 units, 5 bytes
    EXPECT_EQ(before_cursor(line, 10), "norvex map");
    EXPECT_EQ(before_cursor(line, 22), "norvex map -r \\\\fs\\\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(before_cursor("a\xF0\x9F\x98\x80" "b", 2), "a");  // inside a surrogate pair: before the character
    EXPECT_EQ(before_cursor("a\xF0\x9F\x98\x80" "b", 3), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(before_cursor(line, 999), line);
}

TEST(Completion, SplitsTheLineAsPowerShellDoes) {
    struct Case {
        std::string typed;
        std::optional<std::string> program;
        std::vector<std::string> arguments;
        std::string current;
    };
    // A doubled apostrophe gives one, a backtick makes the next quote or space literal, and a
    // trailing space ends the word, leaving `current` empty.
    const Case cases[] = {
        {"norvex map -d", "norvex", {"map"}, "-d"},
        {"& 'C:\\Program Files\\Norvex\\norvex.exe' map ", "C:\\Program Files\\Norvex\\norvex.exe", {"map"}, ""},
        {"&norvex -r 'it''s' \"a`\"b\" c` d x", "norvex", {"-r", "it's", "a\"b", "c d"}, "x"},
        {"& ", std::nullopt, {}, ""},
        {"norv", std::nullopt, {}, "norv"},
    };
    for (const auto& c : cases) {
        const TypedLine line = read_typed(c.typed, std::nullopt);
        EXPECT_EQ(line.program, c.program) << c.typed;
        EXPECT_EQ(line.arguments, c.arguments) << c.typed;
        EXPECT_EQ(line.current, c.current) << c.typed;
    }
}

}  // namespace
}  // namespace norvex::completion
