/*
 * Runs command lines through the real grammar and parser and compares what comes back: the chosen
 * command with its values and flags, a usage error, or a help text. Arguments pass from words_of
 * to parse_norvex, which skips the command-line splitter, so each table entry is already one word.
 * The result is either Matches or an Exit, and each test checks which one it holds before reading
 * it. Error and help texts are mostly compared whole, so a changed word, space or blank line in
 * the grammar or the parser's layout shows up here.
 */
#include "cli/norvex_grammar.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/parser.h"

namespace norvex::cli {
namespace {

// "\xff" in a command line stands for a word that is not valid Unicode.
const std::string bad_word = "\xff";

// Builds the parser's input by hand, program name first. The program word is marked valid in every
// call; an argument is marked invalid only if it equals bad_word exactly, so other odd bytes, such
// as an escape character inside a word, still go in as valid text.
std::vector<Word> words_of(const std::vector<std::string>& args, std::string program = "norvex") {
    std::vector<Word> words{{std::move(program), true}};
    for (const std::string& arg : args) words.push_back({arg, arg != bad_word});
    return words;
}

// The words are local and gone by the time a test reads the result, so the tests rely on Matches
// and Exit holding their own text. Default styles are passed because the expected texts contain no
// escape sequences.
ParseResult parse_norvex(const std::vector<std::string>& args, std::string program = "norvex") {
    const std::vector<Word> words = words_of(args, std::move(program));
    return parse(norvex_grammar(), words, Styles{});
}

// Labels a case in failure output. Words are joined with single spaces and no quoting, so an empty
// argument shows up as a double space: store, -u, "", --remote-path= becomes "norvex store -u
// --remote-path=".
std::string describe(const std::vector<std::string>& args) {
    std::string text = "norvex";
    for (const std::string& arg : args) text += " " + arg;
    return text;
}

// An accepted command line and everything it should set. What is left out counts as well: an id
// missing from values must have no value at all, and one missing from flags must be off. An empty
// string is a value, so {"username", ""} differs from leaving username out.
struct Selection {
    std::vector<std::string> args;
    std::string command;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
};

// The table pins how words are taken apart. "--username=a=b" splits at the first '=' and gives
// "a=b"; "-r=X" drops the '='; "-pdZ:" sets -p, then -d takes the rest, "Z:". After "--" even "-h"
// is a password, and a lone "-" is one without it. The retry count stays text here, so "abc"
// passes, and so does "-5" when joined with '='; "-1" as a separate word is refused in the next
// test.
TEST(NorvexGrammarTest, SelectsCommandWithArguments) {
    const std::vector<Selection> cases = {
        {{"store", "-u", "domain\\user", "-r", "\\\\server\\share"},
         "store", {{"username", "domain\\user"}, {"remote-path", "\\\\server\\share"}}, {}},
        {{"store"}, "store", {}, {}},
        {{"store", "secret", "-u", "bob"}, "store", {{"password", "secret"}, {"username", "bob"}}, {}},
        {{"store", "-u", "bob", "secret"}, "store", {{"password", "secret"}, {"username", "bob"}}, {}},
        {{"store", "--username=a=b", "--remote-path", "\\\\s\\x"},
         "store", {{"username", "a=b"}, {"remote-path", "\\\\s\\x"}}, {}},
        {{"store", "-uCORP\\jdoe", "-r=\\\\s\\x"}, "store", {{"username", "CORP\\jdoe"}, {"remote-path", "\\\\s\\x"}}, {}},
        {{"store", "-u", "bob", "--", "-secret"}, "store", {{"username", "bob"}, {"password", "-secret"}}, {}},
        {{"store", "--", "-h"}, "store", {{"password", "-h"}}, {}},
        {{"store", "-"}, "store", {{"password", "-"}}, {}},
        {{"store", "-u", "", "--remote-path="}, "store", {{"username", ""}, {"remote-path", ""}}, {}},
        {{"store", "Grüße ✓"}, "store", {{"password", "Grüße ✓"}}, {}},
        {{"map", "-d", "Z:", "-p"}, "map", {{"local-drive", "Z:"}}, {"persistent"}},
        {{"map", "-d", "Z:", "--persistent"}, "map", {{"local-drive", "Z:"}}, {"persistent"}},
        {{"map", "-d", "Z:"}, "map", {{"local-drive", "Z:"}}, {}},
        {{"map", "-pdZ:"}, "map", {{"local-drive", "Z:"}}, {"persistent"}},
        {{"map", "--max-retries", "abc"}, "map", {{"max-retries", "abc"}}, {}},
        {{"map", "--max-retries=-5"}, "map", {{"max-retries", "-5"}}, {}},
        {{"check", "-u", "CORP\\Jdoe "}, "check", {{"username", "CORP\\Jdoe "}}, {}},
        {{"check", "-r", "\\\\s\\x", "--username", "u"}, "check", {{"username", "u"}, {"remote-path", "\\\\s\\x"}}, {}},
        {{"delete", "-u", "x", "-r", "y", "-y"}, "delete", {{"username", "x"}, {"remote-path", "y"}}, {"yes"}},
        {{"delete", "--yes", "-u", "x"}, "delete", {{"username", "x"}}, {"yes"}},
        {{"list"}, "list", {}, {}},
        {{"list", "--json"}, "list", {}, {"json"}},
        {{"check", "-u", "u", "--json"}, "check", {{"username", "u"}}, {"json"}},
        {{"store", "--password-stdin", "-u", "bob"}, "store", {{"username", "bob"}}, {"password-stdin"}},
        {{"cleanup"}, "cleanup", {}, {}},
        {{"unmap", "-d", "z"}, "unmap", {{"local-drive", "z"}}, {}},
        {{"unmap", "--force", "--local-drive=Z:"}, "unmap", {{"local-drive", "Z:"}}, {"force"}},
        {{"status"}, "status", {}, {}},
        {{"status", "--json"}, "status", {}, {"json"}},
        {{"reconnect"}, "reconnect", {}, {}},
        {{"reconnect", "--max-retries", "5"}, "reconnect", {{"max-retries", "5"}}, {}},
        {{"reconnect", "-q", "--retry-refused"}, "reconnect", {}, {"quiet", "retry-refused"}},
        {{"apply", "\\\\corp\\netlogon\\drives.json"}, "apply", {{"profile", "\\\\corp\\netlogon\\drives.json"}}, {}},
        {{"apply", "--what-if", "--json", "d.json", "--quiet", "--prompt"}, "apply", {{"profile", "d.json"}},
         {"what-if", "json", "quiet", "prompt"}},
        {{"doctor", "--json"}, "doctor", {}, {"json"}},
    };
    // The ids asked of every result, whatever its command. That is how a stray value is noticed,
    // and it needs value() to answer "none" for an option the command does not have, such as
    // password after list. An id that is not listed here is never looked at, even if a case
    // expects it, so a new option in the table needs its id here too.
    const std::vector<std::string> all_values = {"password",    "username",   "remote-path",
                                                 "local-drive", "max-retries", "profile"};
    // The same for switches: each is read after every case and must be on exactly when the case
    // names it. A switch used in a case but not listed here would go unchecked.
    const std::vector<std::string> all_flags = {"persistent", "yes",  "force",   "json",          "password-stdin",
                                                "what-if",    "quiet", "prompt", "retry-refused"};
    for (const Selection& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const ParseResult result = parse_norvex(c.args);
        // This has to stop the test, since std::get<Matches> below would throw on an Exit. The
        // Exit's text is fetched only when the assertion fails, which is when the result does hold
        // one, so the message shows why the parser refused.
        ASSERT_TRUE(std::holds_alternative<Matches>(result)) << std::get<Exit>(result).text;
        const Matches& matches = std::get<Matches>(result);
        EXPECT_EQ(matches.command(), c.command);
        for (const std::string& id : all_values) {
            const auto expected = c.values.find(id);
            if (expected == c.values.end()) {
                EXPECT_FALSE(matches.value(ArgId(id)).has_value()) << id;
            } else {
                // No check for presence is needed first: an empty optional equals no string, so a
                // missing value fails the comparison, even where the expected value is "".
                EXPECT_EQ(matches.value(ArgId(id)), expected->second) << id;
            }
        }
        for (const std::string& id : all_flags) EXPECT_EQ(matches.flag(ArgId(id)), c.flags.contains(id)) << id;
    }
}

// A refused command line and the pieces of its message. error_line may span several lines, and
// tip_line carries its own two-space indent. usage_line shows how far the parser got: the
// program's usage before a command is recognised, the command's own after that.
struct Refusal {
    std::vector<std::string> args;
    std::string error_line;
    std::string tip_line;  // empty: no tip
    std::string usage_line;
};

// Pairs of cases show the finer rules. Short and long spellings count as one argument, so "-u a
// --username b" is a repeat. When two arguments exclude each other, the later one is named first,
// so swapping password and --password-stdin swaps them in the message. "-secret" is read as a
// group of short options and fails on its first letter, which is why only '-s' is named. "map -d
// -p" does not take -p as the drive.
TEST(NorvexGrammarTest, RefusesWithUsageError) {
    const std::string program = "Usage: norvex <COMMAND>";
    const std::string store = "Usage: norvex store [OPTIONS] [PASSWORD]";
    const std::string map = "Usage: norvex map [OPTIONS]";
    const std::string check = "Usage: norvex check [OPTIONS] --username <USERNAME>";
    // Shared by check and delete, which both require a user name. The message takes two lines but
    // still fits error_line, because the blank line comes after the whole of it.
    const std::string missing_username =
        "error: the following required arguments were not provided:\n  --username <USERNAME>";
    const std::vector<Refusal> cases = {
        {{"lst"}, "error: unrecognized subcommand 'lst'", "  tip: a similar subcommand exists: 'list'", program},
        {{"frobnicate"}, "error: unrecognized subcommand 'frobnicate'", "", program},
        {{"-V"}, "error: unexpected argument '-V' found", "", program},
        {{"--version"}, "error: unexpected argument '--version' found", "", program},
        {{"--", "store"}, "error: unexpected argument 'store' found", "", program},
        {{bad_word}, "error: invalid UTF-8 was detected in one or more arguments", "", program},
        {{"store", "-secret"}, "error: unexpected argument '-s' found",
         "  tip: to pass '-s' as a value, use '-- -s'", store},
        {{"store", "--usernam", "bob"}, "error: unexpected argument '--usernam' found",
         "  tip: a similar argument exists: '--username'", store},
        {{"store", "a", "b"}, "error: unexpected argument 'b' found", "", store},
        {{"store", bad_word}, "error: invalid UTF-8 was detected in one or more arguments", "", store},
        {{"store", "-u", bad_word}, "error: invalid UTF-8 was detected in one or more arguments", "", store},
        {{"store", "-u", "a", "--username", "b"},
         "error: the argument '--username <USERNAME>' cannot be used multiple times", "", store},
        {{"store", "-r"}, "error: a value is required for '--remote-path <UNC_PATH>' but none was supplied", "", store},
        {{"map", "-m", "5"}, "error: unexpected argument '-m' found", "", map},
        {{"map", "-x"}, "error: unexpected argument '-x' found", "", map},
        {{"map", "--yes"}, "error: unexpected argument '--yes' found", "", map},
        {{"map", "-p", "--persistent"}, "error: the argument '--persistent' cannot be used multiple times", "", map},
        {{"map", "--persistent=yes"}, "error: unexpected value 'yes' for '--persistent' found; no more were expected",
         "", map},
        {{"map", "-d", "-p"}, "error: a value is required for '--local-drive <DRIVE>' but none was supplied", "", map},
        {{"map", "--max-retries"}, "error: a value is required for '--max-retries <COUNT>' but none was supplied", "",
         map},
        {{"map", "Z:"}, "error: unexpected argument 'Z:' found", "", map},
        // A negative count is named with what is wrong with it, not as a missing value.
        {{"map", "--max-retries", "-1"},
         "error: invalid value '-1' for '--max-retries <COUNT>': negative numbers are not accepted", "", map},
        {{"reconnect", "--max-retries", "-05"},
         "error: invalid value '-05' for '--max-retries <COUNT>': negative numbers are not accepted", "",
         "Usage: norvex reconnect [OPTIONS]"},
        // Words echoed from the command line cannot drive the terminal.
        {{"list", "--\x1b[2Jpwn"}, "error: unexpected argument '--<U+001B>[2Jpwn' found", "",
         "Usage: norvex list [OPTIONS]"},
        {{"store", "-\xe2\x80\xae"}, "error: unexpected argument '-<U+202E>' found",
         "  tip: to pass '-<U+202E>' as a value, use '-- -<U+202E>'", store},
        {{"l\x1bst"}, "error: unrecognized subcommand 'l<U+001B>st'", "  tip: a similar subcommand exists: 'list'",
         program},
        {{"map", "--persistent=\x07"}, "error: unexpected value '<U+0007>' for '--persistent' found; no more were expected",
         "", map},
        {{"check"}, missing_username, "", check},
        {{"check", "-r", "\\\\s\\x"}, missing_username, "", check},
        {{"delete", "-y"}, missing_username, "", "Usage: norvex delete [OPTIONS] --username <USERNAME>"},
        {{"store", "pw", "--password-stdin"}, "error: the argument '--password-stdin' cannot be used with '[PASSWORD]'",
         "", store},
        {{"store", "--password-stdin", "--", "-pw"},
         "error: the argument '[PASSWORD]' cannot be used with '--password-stdin'", "", store},
        {{"map", "--json"}, "error: unexpected argument '--json' found", "", map},
        {{"list", "-u", "x"}, "error: unexpected argument '-u' found", "", "Usage: norvex list [OPTIONS]"},
        {{"cleanup", "now"}, "error: unexpected argument 'now' found", "", "Usage: norvex cleanup"},
        {{"unmap", "--force"}, "error: the following required arguments were not provided:\n  --local-drive <DRIVE>",
         "", "Usage: norvex unmap [OPTIONS] --local-drive <DRIVE>"},
        {{"unmap", "-d", "Z:", "-f"}, "error: unexpected argument '-f' found", "",
         "Usage: norvex unmap [OPTIONS] --local-drive <DRIVE>"},
        {{"status", "-j"}, "error: unexpected argument '-j' found", "", "Usage: norvex status [OPTIONS]"},
        {{"reconnect", "-d", "Z:"}, "error: unexpected argument '-d' found", "", "Usage: norvex reconnect [OPTIONS]"},
        {{"apply", "a.json", "b.json"}, "error: unexpected argument 'b.json' found", "",
         "Usage: norvex apply [OPTIONS] [PROFILE]"},
        {{"help", "lst"}, "error: unrecognized subcommand 'lst'", "  tip: a similar subcommand exists: 'list'",
         "Usage: norvex help [COMMAND]"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const ParseResult result = parse_norvex(c.args);
        // Stops the test if the line was accepted, as std::get<Exit> would throw on Matches.
        ASSERT_TRUE(std::holds_alternative<Exit>(result));
        const Exit& exit = std::get<Exit>(result);
        EXPECT_EQ(exit.status, 2);
        EXPECT_EQ(exit.stream, Stream::Err);
        // The tip brings its own blank line, so without one the error and the usage stay a single
        // blank line apart. For "lst" the text is the error, a blank line, the tip for 'list', a
        // blank line, "Usage: norvex <COMMAND>", a blank line and the closing hint.
        const std::string tip = c.tip_line.empty() ? "" : c.tip_line + "\n\n";
        EXPECT_EQ(exit.text, c.error_line + "\n\n" + tip + c.usage_line + "\n\nFor more information, try '--help'.\n");
    }
}

// A way of asking for help, with the expected text given as another command line instead of a
// literal. Only the text of same_as is compared; status and stream belong to args alone, so the
// empty command line can share the text of -h and still be an error.
struct HelpCase {
    std::vector<std::string> args;
    int status;
    Stream stream;
    std::vector<std::string> same_as;  // the command line whose help this is
};

// The text after the program-level help, in short and long form alike.
const std::string examples = R"(EXAMPLES:
  Store credentials:
    norvex store -u domain\user -r \\server\share

  Map drive with stored credentials (temporary):
    norvex map -d Z: -u domain\user -r \\server\share

  Map drive persistently:
    norvex map -d Z: -u domain\user -r \\server\share --persistent

  Check all stored credentials for a user:
    norvex check -u domain\user

  Check specific stored credentials:
    norvex check -u domain\user -r \\server\share

  List all stored credentials:
    norvex list

  Clean up registry:
    norvex cleanup

  Delete specific credentials:
    norvex delete -u domain\user -r \\server\share --yes

  Delete credentials (interactive):
    norvex delete -u domain\user
)";

// Compared character by character, so the padding matters. Descriptions start two spaces after the
// longest name: "completion" has 10 letters, which with the two-space indent puts them after 14
// characters. A new command needs a row here and in the long help below.
const std::string program_short_help = R"(Usage: norvex <COMMAND>

Commands:
  store       Store credentials in Windows Credential Manager
  map         Map a network drive
  check       Check stored credentials for a user
  delete      Delete stored credentials
  list        List all stored credentials
  cleanup     Clean up the credential registry
  unmap       Disconnect a network drive
  status      Show the network drives and their stored credentials
  reconnect   Reconnect remembered drives with stored credentials
  apply       Apply a drive profile to this user's network drives
  doctor      Check this user's setup and say what to fix
  task        Print a scheduled task that runs reconnect or apply
  completion  Print the script that completes norvex's arguments in a shell
  complete    Print completions for a command line (used by the completion script)
  help        Print this message or the help of the given subcommand(s)

Options:
  -h, --help  Print help (see more with '--help')

)" + examples;

// The long form puts a description before the usage and moves the option's text to its own line,
// indented by ten spaces. The command list is the same as in the short form, and the examples
// follow both.
const std::string program_long_help = R"(A comprehensive utility for mapping network drives on Windows systems. Supports secure credential storage in Windows Credential Manager, persistent drive mappings, and flexible configuration options.

Usage: norvex <COMMAND>

Commands:
  store       Store credentials in Windows Credential Manager
  map         Map a network drive
  check       Check stored credentials for a user
  delete      Delete stored credentials
  list        List all stored credentials
  cleanup     Clean up the credential registry
  unmap       Disconnect a network drive
  status      Show the network drives and their stored credentials
  reconnect   Reconnect remembered drives with stored credentials
  apply       Apply a drive profile to this user's network drives
  doctor      Check this user's setup and say what to fix
  task        Print a scheduled task that runs reconnect or apply
  completion  Print the script that completes norvex's arguments in a shell
  complete    Print completions for a command line (used by the completion script)
  help        Print this message or the help of the given subcommand(s)

Options:
  -h, --help
          Print help (see a summary with '-h')

)" + examples;

// An option without a short form, like --max-retries, is indented by four more spaces so that the
// long names line up. No examples follow a command's help.
const char* const map_short_help = R"(Map a network drive

Usage: norvex map [OPTIONS]

Options:
  -d, --local-drive <DRIVE>     Local drive letter to map to
  -r, --remote-path <UNC_PATH>  UNC path to the network share
  -u, --username <USERNAME>     Username for network authentication
  -p, --persistent              Create persistent mapping (survives reboots)
      --max-retries <COUNT>     Maximum number of connection attempts
  -h, --help                    Print help (see more with '--help')
)";

// In the long form a blank line separates the options, and each description stays on one line
// however long it is. As this is a raw string, the backslashes in the paths are exactly those the
// user sees.
const char* const map_long_help = R"(Map a network drive using stored credentials or provided parameters. The drive mapping can be temporary (session only) or persistent (survives reboots).

Usage: norvex map [OPTIONS]

Options:
  -d, --local-drive <DRIVE>
          Local drive letter to map to. Format: 'E:' or 'E' (colon is optional)

  -r, --remote-path <UNC_PATH>
          UNC path to the network share. Format: '\\server\share' or '\\server\share\subfolder'

  -u, --username <USERNAME>
          Username for network authentication. Format: 'domain\username' or 'username@domain'

  -p, --persistent
          Create a persistent drive mapping that will survive logout and reboot. By default, mappings are temporary (session only).

      --max-retries <COUNT>
          Maximum number of connection attempts before giving up. Default: 30

  -h, --help
          Print help (see a summary with '-h')
)";

// Returns the Exit by value, since the parse result ends with this call. GoogleTest's fatal
// assertions work only in functions returning void, so an unexpected success is recorded as a
// failure and a default Exit is returned; the caller then carries on and may report a second
// mismatch.
Exit exit_of(const std::vector<std::string>& args, std::string program = "norvex") {
    const ParseResult result = parse_norvex(args, std::move(program));
    if (!std::holds_alternative<Exit>(result)) {
        ADD_FAILURE() << describe(args) << " parsed";
        return {};
    }
    return std::get<Exit>(result);
}

// Holds both help levels, in short and long form, against full literal texts. The next test
// compares help texts only with each other, so this is what ties them to actual wording.
TEST(NorvexGrammarTest, ProgramAndCommandHelpTexts) {
    EXPECT_EQ(exit_of({"-h"}).text, program_short_help);
    EXPECT_EQ(exit_of({"--help"}).text, program_long_help);
    EXPECT_EQ(exit_of({"map", "-h"}).text, map_short_help);
    EXPECT_EQ(exit_of({"map", "--help"}).text, map_long_help);
}

// The help command gives the long form, like --help, while -h gives the short one. Position
// decides whose help is shown: "-h store" answers for the program because -h comes before the
// command, and "map -ph" finds the h inside a group of short options. Only the empty command line
// gives status 2 on the error stream.
TEST(NorvexGrammarTest, EveryWayToAskForHelp) {
    const std::vector<HelpCase> cases = {
        {{}, 2, Stream::Err, {"-h"}},
        {{"help"}, 0, Stream::Out, {"--help"}},
        {{"-h", "store"}, 0, Stream::Out, {"-h"}},
        {{"help", "map"}, 0, Stream::Out, {"map", "--help"}},
        {{"map", "-p", "-h"}, 0, Stream::Out, {"map", "-h"}},
        {{"map", "-ph"}, 0, Stream::Out, {"map", "-h"}},
        // Help is answered before a missing required option is noticed, and
        // before anything to its right is looked at.
        {{"check", "--help"}, 0, Stream::Out, {"help", "check"}},
        {{"delete", "-h", "--bogus", bad_word}, 0, Stream::Out, {"delete", "-h"}},
    };
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const ParseResult result = parse_norvex(c.args);
        ASSERT_TRUE(std::holds_alternative<Exit>(result));
        const Exit& exit = std::get<Exit>(result);
        EXPECT_EQ(exit.status, c.status);
        EXPECT_EQ(exit.stream, c.stream);
        // Both sides come from the parser, so this proves that two requests agree, not that the
        // text itself is right.
        EXPECT_EQ(exit.text, exit_of(c.same_as).text);
    }
}

// The help of check is compared whole; for delete and store a fragment is enough to show the
// layout. Because check requires --username, its usage line spells that option out beside
// [OPTIONS].
TEST(NorvexGrammarTest, CommandHelpDescribesItsOwnArguments) {
    const std::string check = exit_of({"check", "-h"}).text;
    EXPECT_EQ(check,
              "Check stored credentials for a user\n\n"
              "Usage: norvex check [OPTIONS] --username <USERNAME>\n\n"
              "Options:\n"
              "  -u, --username <USERNAME>     Username to check credentials for\n"
              "  -r, --remote-path <UNC_PATH>  Specific UNC path to check (optional)\n"
              "      --json                    Write one JSON document to standard output (for scripts)\n"
              "  -h, --help                    Print help (see more with '--help')\n");
    // Arguments without a long help fall back to their short one in --help.
    const std::string delete_long = exit_of({"delete", "--help"}).text;
    EXPECT_NE(delete_long.find("  -y, --yes\n          Skip confirmation prompt\n"), std::string::npos);
    const std::string store_long = exit_of({"store", "--help"}).text;
    // The fragment stops in the middle of the description, so the rest of that wording can change
    // without failing here.
    EXPECT_NE(store_long.find("Arguments:\n  [PASSWORD]\n          Password for the network account. If not provided,"),
              std::string::npos);
    // The examples belong to the program level only.
    EXPECT_EQ(delete_long.find("EXAMPLES"), std::string::npos);
}

// The name shown is what follows the last separator, with slash and backslash both counting, even
// mixed: "..\\bin/norvex" gives "norvex". An extension is kept, so "norvex.exe" stays as it is.
TEST(NorvexGrammarTest, UsageNamesTheProgramAsStarted) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\Program Files\\Norvex\\norvex.exe", "norvex.exe"},
        {"norvex.exe", "norvex.exe"},
        {"/opt/tools/nx", "nx"},
        {"..\\bin/norvex", "norvex"},
    };
    for (const auto& [path, name] : cases) {
        SCOPED_TRACE(path);
        // check without a user name is refused, so this looks at the usage line in an error
        // message; the --help request below covers the one in a help text.
        EXPECT_NE(exit_of({"check"}, path).text.find("Usage: " + name + " check [OPTIONS]"), std::string::npos);
        const std::string help = exit_of({"--help"}, path).text;
        EXPECT_NE(help.find("Usage: " + name + " <COMMAND>\n"), std::string::npos);
        // The examples keep naming the program norvex.
        EXPECT_NE(help.find("    norvex list\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace norvex::cli
