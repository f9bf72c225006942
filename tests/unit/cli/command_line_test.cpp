// The command-line splitter's rules. The Win32 tests hold it against the
// system's own splitter over a larger table; these cases keep the rules
// checked on every native build.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvex::cli {
namespace {

std::vector<std::string> texts(std::u16string_view line) {
    std::vector<std::string> out;
    for (const Word& w : split_command_line(line)) out.push_back(w.valid ? w.text : "<invalid>");
    return out;
}

TEST(CommandLineTest, SplitsByTheWindowsRules) {
    const struct {
        std::u16string_view line;
        std::vector<std::string> words;
    } cases[] = {
        {u"", {""}},
        {u"norvex  list\t", {"norvex", "list"}},
        {u"\"C:\\Program Files\\n.exe\"list x", {"C:\\Program Files\\n.exe", "list", "x"}},
        {u"C:\\a\"b c\"d e", {"C:\\a\"b", "cd e"}},  // the program name knows no quotes inside
        {u"p a\\\\\"b c\" d", {"p", "a\\b c", "d"}},       // even backslashes: the quote quotes
        {u"p a\\\\\\\"b c", {"p", "a\\\"b", "c"}},         // odd: the quote is literal
        {u"p \\\\srv\\dir\\ \"C:\\dir\\\\\"", {"p", "\\\\srv\\dir\\", "C:\\dir\\"}},
        {u"p \"a\"\"b\" c", {"p", "a\"b c"}},              // "" inside quotes: a quote, and quoting ends
        {u"p \"\" \"unclosed x", {"p", "", "unclosed x"}},
        {u"p B\u00FCcher \U0001F600", {"p", "B\xC3\xBC" "cher", "\xF0\x9F\x98\x80"}},
        {u"p a\xD800", {"p", "<invalid>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
        EXPECT_EQ(texts(c.line), c.words);
    }
}

}  // namespace
}  // namespace norvex::cli
