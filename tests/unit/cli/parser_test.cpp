/*
 * Runs the command-line parser on small grammars and checks what comes back: either a Matches
 * holding the values, or an Exit holding text, status and stream. Most tests share one grammar:
 * parse_tool turns strings into words and parses them, and exit_of adds the demand that parsing
 * ended in an Exit. The conflict test builds a grammar of its own, and the test of the styling
 * decision calls styling_enabled with a lookup into a map instead of the real environment. The
 * last test compares styled output with plain output once its escapes are stripped.
 */
#include "cli/parser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace norvex::cli {
namespace {

// A grammar with what the norvex one lacks: a program description, required
// and multiple positionals, a short-only option, a required long-only option,
// a multi-line help text, and no long help anywhere.
Grammar tool_grammar() {
    Grammar grammar;
    grammar.name = "tool";
    grammar.description = "Moves files";
    Command copy{"copy", "Copy a file", "", {}};
    // The fields are id, short letter (0 for none), long name, value name, kind, required, help
    // and long help. The order of the entries matters: positionals are filled in it, and both the
    // help and the list of missing arguments follow it.
    copy.arguments = {
        {"source", 0, "", "SOURCE", ArgKind::Positional, true, "File to read", ""},
        {"target", 0, "", "TARGET", ArgKind::Positional, false, "Where to write\nDefaults to the current folder", ""},
        {"mode", 'm', "", "MODE", ArgKind::Option, false, "Copy mode", ""},
        {"level", 0, "level", "N", ArgKind::Option, true, "Level", ""},
        {"force", 'f', "force", "", ArgKind::Flag, false, "Overwrite", ""},
    };
    grammar.commands.push_back(copy);
    return grammar;
}

// The grammar is built on the first call and shared by later ones, so a test that needs another
// grammar has to call parse itself.
ParseResult parse_tool(const std::vector<std::string>& args, Styles styles = {}) {
    static const Grammar grammar = tool_grammar();
    std::vector<Word> words;
    for (const std::string& arg : args) words.push_back({arg, true});
    return parse(grammar, words, styles);
}

// ADD_FAILURE is used because GoogleTest's fatal assertions cannot be used in a function that
// returns a value. The empty Exit lets the caller's own checks go on after the failure is
// recorded.
Exit exit_of(const std::vector<std::string>& args, Styles styles = {}) {
    ParseResult result = parse_tool(args, styles);
    if (!std::holds_alternative<Exit>(result)) {
        ADD_FAILURE() << "parsed";
        return {};
    }
    return std::get<Exit>(result);
}

TEST(ParserTest, HelpLayoutForEveryKindOfArgument) {
    // The help column is set by the longest entry of its section: "      --level <N>" is 17
    // characters, so option texts start after 19. The second line of a help text is indented to
    // that column too. The usage line names the required option itself, while [OPTIONS] stands for
    // the optional ones.
    const std::string expected =
        "Copy a file\n"
        "\n"
        "Usage: tool copy [OPTIONS] --level <N> <SOURCE> [TARGET]\n"
        "\n"
        "Arguments:\n"
        "  <SOURCE>  File to read\n"
        "  [TARGET]  Where to write\n"
        "            Defaults to the current folder\n"
        "\n"
        "Options:\n"
        "  -m <MODE>        Copy mode\n"
        "      --level <N>  Level\n"
        "  -f, --force      Overwrite\n"
        "  -h, --help       Print help\n";
    EXPECT_EQ(exit_of({"tool", "copy", "-h"}).text, expected);
    // With no long text anywhere, --help shows the same.
    EXPECT_EQ(exit_of({"tool", "copy", "--help"}).text, expected);
    // 35 characters cover exactly the description, the blank line and the usage line with its line
    // break; the list of commands after them is not compared.
    EXPECT_EQ(exit_of({"tool", "-h"}).text.substr(0, 35), "Moves files\n\nUsage: tool <COMMAND>\n");
}

TEST(ParserTest, PositionalsFillInOrderAndRequiredOnesAreChecked) {
    // Options stand between the positionals on purpose: "3" belongs to --level, so "b" is still
    // the second positional. "-mfast" gives a short option its value without a space.
    const ParseResult parsed = parse_tool({"tool", "copy", "a", "--level", "3", "b", "-mfast", "-f"});
    ASSERT_TRUE(std::holds_alternative<Matches>(parsed));
    const Matches& m = std::get<Matches>(parsed);
    EXPECT_EQ(m.value(ArgId("source")), "a");
    EXPECT_EQ(m.value(ArgId("target")), "b");
    EXPECT_EQ(m.value(ArgId("level")), "3");
    EXPECT_EQ(m.value(ArgId("mode")), "fast");
    EXPECT_TRUE(m.flag(ArgId("force")));
    // An id the grammar does not define gives an empty optional, the same as an argument that was
    // not given.
    EXPECT_FALSE(m.value(ArgId("undefined")).has_value());

    // Both missing arguments are reported at once, in grammar order. The optional target and mode
    // are not listed, and the text is cut at the first blank line.
    const std::string missing = exit_of({"tool", "copy", "-f"}).text;
    EXPECT_EQ(missing.substr(0, missing.find("\n\n")),
              "error: the following required arguments were not provided:\n  <SOURCE>\n  --level <N>");
}

TEST(ParserTest, OddWordsAreRefusedNotMisread) {
    struct Case {
        std::vector<std::string> args;
        std::string first_line;
    };
    // An empty word counts as a subcommand name, but a bare "--" does not. "--=x" is split at the
    // equals sign, which leaves "--" as the name, while in "-=x" the sign itself is taken as the
    // short letter. In "-fé" the flag is accepted first, and the two bytes of é are then reported
    // as one character.
    const std::vector<Case> cases = {
        {{"tool", ""}, "error: unrecognized subcommand ''"},
        {{"tool", "--"}, "error: 'tool' requires a subcommand but one was not provided"},
        {{"tool", "copy", "--=x"}, "error: unexpected argument '--' found"},
        {{"tool", "copy", "-=x"}, "error: unexpected argument '-=' found"},
        {{"tool", "copy", "-f=no"}, "error: unexpected value 'no' for '--force' found; no more were expected"},
        {{"tool", "copy", "-fé"}, "error: unexpected argument '-é' found"},
        // A lead byte without its continuation must not be read past the word.
        {{"tool", "copy", "-f\xE2"}, "error: unexpected argument '-\xE2' found"},
        {{"tool", "copy", "-m"}, "error: a value is required for '-m <MODE>' but none was supplied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Exit exit = exit_of(c.args);
        EXPECT_EQ(exit.status, 2);
        EXPECT_EQ(exit.text.substr(0, exit.text.find('\n')), c.first_line);
    }
}

// Two ways to give one thing: a flag that conflicts with a positional and,
// declared only on the option's side, with a flag.
TEST(ParserTest, ConflictingArgumentsAreRefusedWhicheverComesFirst) {
    Grammar grammar;
    grammar.name = "tool";
    Command put{"put", "Put a value", "", {}};
    // The ninth field lists the ids an argument conflicts with. Here stdin names value and from
    // names stdin, so each pair is declared on one side only and must still be refused in both
    // orders.
    put.arguments = {
        {"value", 0, "", "VALUE", ArgKind::Positional, false, "The value", ""},
        {"stdin", 0, "stdin", "", ArgKind::Flag, false, "Read the value from standard input", "", {"value"}},
        {"from", 'f', "from", "FILE", ArgKind::Option, false, "Read the value from a file", "", {"stdin"}},
        {"quiet", 'q', "", "", ArgKind::Flag, false, "Say nothing", ""},
    };
    grammar.commands.push_back(put);
    auto run = [&](std::vector<std::string> args) {
        std::vector<Word> words{{"tool", true}, {"put", true}};
        for (auto& a : args) words.push_back({a, true});
        return parse(grammar, words, Styles{});
    };

    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: parsed
    };
    // The message names the later argument first: "x --stdin" complains about --stdin, "--stdin x"
    // about [VALUE]. After "--" the word "-x" is a plain value and conflicts like any other. The
    // last case passes because value and from do not name each other.
    const std::vector<Case> cases = {
        {{"x", "--stdin"}, "the argument '--stdin' cannot be used with '[VALUE]'"},
        {{"--stdin", "x"}, "the argument '[VALUE]' cannot be used with '--stdin'"},
        {{"--stdin", "--", "-x"}, "the argument '[VALUE]' cannot be used with '--stdin'"},
        {{"--stdin", "-fa"}, "the argument '--from <FILE>' cannot be used with '--stdin'"},
        {{"--from=a", "-q", "--stdin"}, "the argument '--stdin' cannot be used with '--from <FILE>'"},
        {{"--stdin", "-q"}, ""},
        {{"-q", "x", "-f", "a"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const ParseResult result = run(c.args);
        if (c.error.empty()) {
            EXPECT_TRUE(std::holds_alternative<Matches>(result));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Exit>(result));
        const Exit& exit = std::get<Exit>(result);
        EXPECT_EQ(exit.status, 2);
        EXPECT_EQ(exit.stream, Stream::Err);
        EXPECT_EQ(exit.text, "error: " + c.error +
                                 "\n\nUsage: tool put [OPTIONS] [VALUE]\n\nFor more information, try '--help'.\n");
    }
}

TEST(ParserTest, MissingProgramWordFallsBackToGrammarName) {
    // An empty list and an empty first word both leave the program without a name. Neither has a
    // subcommand, so the result is the help as an error, with the grammar's name in the usage
    // line.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
        const Exit exit = exit_of(args);
        EXPECT_EQ(exit.status, 2);
        EXPECT_EQ(exit.stream, Stream::Err);
        EXPECT_NE(exit.text.find("Usage: tool <COMMAND>\n"), std::string::npos);
    }
}

TEST(ParserTest, StylingDecisionFollowsEnvironmentInOrder) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        bool terminal;
        bool styled;
    };
    // The cases fix the precedence: NO_COLOR=1 beats CLICOLOR_FORCE=1, which beats both CLICOLOR=0
    // and the lack of a terminal. An empty NO_COLOR or CLICOLOR_FORCE counts as unset. TERM=dumb
    // turns styles off unless CI or CLICOLOR is there, and for CI an empty value is enough.
    const std::vector<Case> cases = {
        {{}, true, true},
        {{}, false, false},
        {{{"NO_COLOR", "1"}}, true, false},
        {{{"NO_COLOR", ""}}, true, true},
        {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, true, false},
        {{{"CLICOLOR_FORCE", "1"}}, false, true},
        {{{"CLICOLOR_FORCE", ""}}, false, false},
        {{{"CLICOLOR_FORCE", "1"}, {"CLICOLOR", "0"}}, false, true},
        {{{"CLICOLOR", "0"}}, true, false},
        {{{"CLICOLOR", "1"}}, false, false},
        {{{"CLICOLOR", "1"}}, true, true},
        {{{"TERM", "dumb"}}, true, false},
        {{{"TERM", "dumb"}, {"CI", ""}}, true, true},
        {{{"TERM", "dumb"}, {"CLICOLOR", "1"}}, true, true},
        {{{"TERM", "xterm-256color"}}, true, true},
    };
    for (const Case& c : cases) {
        std::string trace = c.terminal ? "terminal" : "not a terminal";
        for (const auto& [name, value] : c.env) trace += " " + name + "=" + value;
        SCOPED_TRACE(trace);
        // Unset gives nullopt and set-but-empty gives "", because the decision tells the two apart
        // for CI. The name is copied into a string since the map has no lookup by string_view.
        const auto getenv = [&](std::string_view name) -> std::optional<std::string> {
            const auto it = c.env.find(std::string(name));
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(styling_enabled(getenv, c.terminal), c.styled);
    }
}

// Drops each escape from ESC through its closing "m", so "\x1b[1mA\x1b[0m" becomes "A". An escape
// that is never closed drops the rest of the text.
std::string strip_styles(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b') {
            i = text.find('m', i);
            if (i == std::string::npos) break;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// No style may run on past the end of a line.
void expect_reset_on_every_line(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Looking at the last escape of the line is enough: if it is the reset, whatever was
        // switched on before it has ended. A line without escapes passes.
        const std::size_t last = line.rfind("\x1b[");
        if (last != std::string::npos) {
            EXPECT_EQ(line.substr(last, 4), "\x1b[0m") << line;
        }
        start = end + 1;
    }
}

TEST(ParserTest, StylesFollowTheTargetStream) {
    const Styles out_only{true, false};
    const Styles err_only{false, true};
    // One command line for each way of ending: help on standard output, a usage error, and help
    // printed as an error. The plain run tells which stream is the target, and so which of the two
    // flags must switch styles on.
    const std::vector<std::vector<std::string>> lines = {
        {"tool", "copy", "--help"},  // standard output
        {"tool", "copy", "--lvel", "1", "x"},  // usage error with a tip
        {"tool"},  // help shown as an error
    };
    for (const std::vector<std::string>& args : lines) {
        SCOPED_TRACE(args.size());
        const Exit plain = exit_of(args);
        EXPECT_EQ(plain.text.find('\x1b'), std::string::npos);
        const Exit styled = exit_of(args, plain.stream == Stream::Out ? out_only : err_only);
        EXPECT_NE(styled.text.find("\x1b["), std::string::npos);
        // Equality after stripping also shows that the padding of columns does not count the
        // escapes as visible width.
        EXPECT_EQ(strip_styles(styled.text), plain.text);
        expect_reset_on_every_line(styled.text);
        // The other stream's flag has no say.
        EXPECT_EQ(exit_of(args, plain.stream == Stream::Out ? err_only : out_only).text, plain.text);
    }
    // "--lvel" is close enough to "--level" to bring up the tip. The word "error:" is bold and
    // red, and the reset comes before the space that follows it.
    const std::string error = exit_of({"tool", "copy", "--lvel"}, err_only).text;
    EXPECT_TRUE(error.starts_with("\x1b[1m\x1b[31merror:\x1b[0m ")) << error;
    EXPECT_NE(error.find("\x1b[32mtip:\x1b[0m a similar argument exists"), std::string::npos);
}

}  // namespace
}  // namespace norvex::cli
