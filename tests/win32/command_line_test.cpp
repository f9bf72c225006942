// The program's own command-line splitter against the system's
// CommandLineToArgvW, over command lines chosen to exercise every rule.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace norvex::cli {
namespace {

// Readable in failure messages: ASCII as is, everything else as \uXXXX.
std::string shown(std::u16string_view w) {
    std::string out = "\"";
    for (char16_t c : w) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return out + "\"";
}

std::vector<std::string> shown(const std::vector<std::u16string>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(shown(w));
    return out;
}

std::vector<std::u16string> system_split(const std::u16string& line) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(reinterpret_cast<const wchar_t*>(line.c_str()), &argc);
    std::vector<std::u16string> words;
    if (!argv) return words;
    for (int i = 0; i < argc; ++i) words.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    LocalFree(argv);
    return words;
}

std::vector<std::u16string> own_split(const std::u16string& line) {
    std::vector<std::u16string> words;
    for (const SecretU16& w : split_command_line_utf16(line)) words.emplace_back(w.view());
    return words;
}

TEST(CommandLineSplit, AgreesWithTheSystem) {
    const std::u16string lines[] = {
        u"norvex",
        u"norvex list",
        u"norvex store -u CORP\\jdoe -r \\\\fileserver\\projects \"pass word\"",
        // Backslashes before a quote: even and odd counts.
        u"p a\\\"b c",
        u"p a\\\\\"b c\" d",
        u"p a\\\\\\\"b c",
        u"p a\\\\\\\\\"b c\" d",
        u"p a\\\"",
        u"p \"C:\\dir\\\\\" next",
        u"p \"C:\\dir\\\" next\"",
        // Backslashes elsewhere stay as they are.
        u"p \\\\srv\\share C:\\dir\\ a\\\\b \\",
        // Quotes inside and around words, "" inside quotes.
        u"p \"a b\" c",
        u"p \"a\"b\"c d\" e",
        u"p \"a\"\"b\" c",
        u"p \"a\"\"\" b",
        u"p \"\"\"a\"\"\" b",
        u"p a\"\"b",
        u"p \"\"\"\" x",
        u"p \"a b",
        u"p \"",
        // Tabs and other blanks, empty arguments, trailing blanks.
        u"p\ta\t\tb",
        u"p \"\" a \"\"",
        u"p \"\"",
        u"p a b   ",
        u"p a \t ",
        u"p a\vb\nc\rd",
        u"  p a",
        // The program name: spaces, quotes, no escapes.
        u"\"C:\\Program Files\\Norvex\\norvex.exe\" list",
        u"\"C:\\My Tools\\n.exe\"list x",
        u"\"C:\\dir\\\\\" list",
        u"C:\\x\\\"y\" z",
        u"C:\\a\"b c\"d e",
        u"\"unclosed name",
        u"\"\" list",
        u"\tp a",
        // Text beyond ASCII, and unpaired surrogates.
        u"p B\u00FCcher \u65E5\u672C \U0001F600",
        u"p\u3000a",
        std::u16string(u"p a") + char16_t(0xD800) + u"b " + char16_t(0xDC00),
        std::u16string(u"\"C:\\") + char16_t(0xDFFF) + u"\\n.exe\" x",
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(shown(line));
        EXPECT_EQ(shown(own_split(line)), shown(system_split(line)));
    }
}

// The system names the running program for an empty line; the splitter, which
// cannot know it, gives one empty program word (the parser then uses the
// program's own name).
TEST(CommandLineSplit, EmptyLineGivesOneProgramWord) {
    EXPECT_EQ(system_split(u"").size(), 1u);
    EXPECT_EQ(own_split(u""), std::vector<std::u16string>{u""});
}

TEST(CommandLineSplit, WordsWithUnpairedSurrogatesAreMarkedInvalid) {
    const std::u16string line = std::u16string(u"p ok a") + char16_t(0xD800) + u"b";
    const std::vector<Word> words = split_command_line(line);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_TRUE(words[1].valid);
    EXPECT_EQ(words[1].text, "ok");
    EXPECT_FALSE(words[2].valid);
    EXPECT_EQ(words[2].text, "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace norvex::cli
