/*
 * Checks the command that turns a task name and an optional profile into a Task Scheduler XML
 * document, and the quoting of single command-line words. A test sets up a fake system, passes
 * option values through the fixture's run, then compares the printed text, the written file or the
 * error. The XML is printed unless an output path is given; then the file gets it and the output
 * says how to register it.
 */
#include <gtest/gtest.h>

#include <string>

#include "command_test_support.h"
#include "task/task_xml.h"

namespace norvex::commands {
namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// Googletest builds a new fixture for each test, so no state passes between tests. Within a test
// the fake keeps its settings from one run to the next.
struct TaskCommand : ::testing::Test {
    fakes::FakeSystem fake;

    // Sets the option values directly, with no command-line parsing, so a bad value reaches
    // run_task as written in the test.
    Result<void> run(const Values& values) {
        cli::Matches args("task");
        for (const auto& [id, value] : values) args.set_value(id, value);
        return run_task(fake.sys, args);
    }
};

TEST_F(TaskCommand, PrintsTheTaskThatRunsThisExecutableAsThisUser) {
    // Account and executable both hold characters that XML reserves, so the checks below fail if
    // either is copied in unescaped.
    fake.session.account = "CORP\\R&D <ops>";
    fake.env.executable = "C:\\Tools & Co\\norvex.exe";
    ASSERT_TRUE(run({{"task", "apply"}, {"profile", "\\\\corp\\netlogon\\drive's \"profile\".json"}}));
    const std::string& xml = fake.out.text;
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\"?>\n<Task version=\"1.2\" "
                                "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"))
        << xml;
    EXPECT_NE(xml.find("<UserId>CORP\\R&amp;D &lt;ops&gt;</UserId>"), std::string::npos);
    EXPECT_NE(xml.find("<Command>C:\\Tools &amp; Co\\norvex.exe</Command>"), std::string::npos);
    // The profile is one word of the task's command line, quotes escaped for it and then for XML.
    EXPECT_NE(xml.find("<Arguments>apply &quot;\\\\corp\\netlogon\\drive&apos;s \\&quot;profile\\&quot;.json&quot; "
                       "--quiet</Arguments>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(fake.err.text, "");
}

TEST_F(TaskCommand, RunsReconnectOrApplyQuietly) {
    const std::pair<Values, std::string> cases[] = {
        {{{"task", "reconnect"}}, "<Arguments>reconnect --quiet</Arguments>"},
        {{{"task", "apply"}}, "<Arguments>apply --quiet</Arguments>"},
        {{{"task", "apply"}, {"profile", "C:\\ProgramData\\Norvex\\drives.json"}},
         "<Arguments>apply C:\\ProgramData\\Norvex\\drives.json --quiet</Arguments>"},
    };
    for (const auto& [values, arguments] : cases) {
        // Keeps the search below to the XML of its own case.
        fake.out.text.clear();
        ASSERT_TRUE(run(values));
        EXPECT_NE(fake.out.text.find(arguments), std::string::npos) << fake.out.text;
    }
}

TEST_F(TaskCommand, RefusesWhatTheTaskCouldNotRun) {
    // The profiles fail for different reasons: drives.json has no folder, C:drives.json is still
    // relative to the current folder of drive C:, and the control character U+0001 is invalid and
    // appears escaped in the message.
    const std::pair<Values, std::string> cases[] = {
        {{{"task", "mount"}}, "Unknown task 'mount': expected reconnect or apply"},
        {{{"task", "reconnect"}, {"profile", "C:\\d.json"}},
         "'norvex task reconnect' takes no profile: 'C:\\d.json'. For a task that applies a drive profile, run: "
         "norvex task apply PROFILE"},
        {{{"task", "apply"}, {"profile", "drives.json"}},
         "The drive profile 'drives.json' is not a full path, and the task does not run in this folder: give a path "
         "such as C:\\ProgramData\\Norvex\\drives.json or \\\\server\\share\\drives.json"},
        {{{"task", "apply"}, {"profile", "C:drives.json"}},
         "The drive profile 'C:drives.json' is not a full path, and the task does not run in this folder: give a "
         "path such as C:\\ProgramData\\Norvex\\drives.json or \\\\server\\share\\drives.json"},
        {{{"task", "apply"}, {"profile", "C:\\a\x01.json"}}, "Invalid drive profile path: 'C:\\a<U+0001>.json'"},
    };
    for (const auto& [values, message] : cases) {
        auto result = run(values);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, message);
    }
    // The output is not cleared between the cases, so this one check covers all five refusals.
    EXPECT_EQ(fake.out.text, "");
}

TEST_F(TaskCommand, SaysWhichPartOfTheTaskCannotBeNamed) {
    fake.session.account_error = Error{"No mapping between account names and security IDs was done. (os error 1332)"};
    auto result = run({{"task", "reconnect"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text,
              "Cannot name the current user: No mapping between account names and security IDs was done. (os error 1332)");
    EXPECT_EQ(fake.out.text, "");
}

// Task Scheduler refuses a <Command> over 260 characters when the task is
// registered: the task is not made for an exe whose path is longer.
TEST_F(TaskCommand, RefusesAnExecutablePathLongerThanATasksCommandHolds) {
    const std::string folder = "C:\\" + std::string(240, 'f') + "\\";  // 244 characters
    const std::string e_acute = "\xC3\xA9", emoji = "\xF0\x9F\x98\x80";  // one UTF-16 unit, two
    // The limit counts UTF-16 units: 244 + 16 = 260 is taken, 244 + 17 = 261 is not. Three emoji
    // give 244 + 6 + 11 = 261 units, which a count of code points (258) would let through.
    const std::pair<std::string, bool> cases[] = {
        {folder + "bin\\norvex12.exe", true},                      // 260
        {folder + "bin\\norvex123.exe", false},                    // 261
        {folder + e_acute + e_acute + "\\norvex.exe", true},       // 257 units in 259 bytes
        {folder + emoji + emoji + emoji + "\\norvex.exe", false},  // 261 units in 258 code points
    };
    for (const auto& [executable, taken] : cases) {
        fake.env.executable = executable;
        fake.out.text.clear();
        auto result = run({{"task", "reconnect"}});
        EXPECT_EQ(bool(result), taken) << executable;
        if (taken) {
            EXPECT_NE(fake.out.text.find("<Command>" + executable + "</Command>"), std::string::npos);
            continue;
        }
        EXPECT_EQ(fake.out.text, "");
        // Both refused cases measure 261 units, so one fixed number serves them; a refused case of
        // another length would need its own.
        EXPECT_EQ(result.error().text,
                  "The path of this norvex.exe is 261 characters long, and a task's Command holds at most 260 (the "
                  "task schema's limit): " + executable +
                  ". Put norvex.exe in a folder with a shorter path (such as C:\\Tools) and make the task from there");
    }
}

// schtasks reads the file by its declaration: UTF-16 it says, UTF-16 it is.
TEST_F(TaskCommand, WritesTheFileInTheEncodingItsDeclarationNames) {
    fake.env.executable = "C:\\Outils\\\xC3\xA9t\xC3\xA9\\norvex.exe";
    ASSERT_TRUE(run({{"task", "reconnect"}, {"output", "C:\\Temp\\reconnect.xml"}}));
    const std::string& bytes = fake.files.files.at("C:\\Temp\\reconnect.xml");
    ASSERT_TRUE(bytes.starts_with("\xFF\xFE"));
    ASSERT_EQ(bytes.size() % 2, 0u);
    std::string ascii;  // the low bytes; é is 0xE9 0x00
    // Starts at 2 to skip the byte order mark FF FE, then keeps the low byte of each little-endian
    // unit: '<' is 3C 00 and gives 3C. This loses nothing only while the text stays below U+0100.
    for (std::size_t i = 2; i < bytes.size(); i += 2) ascii += bytes[i];
    EXPECT_TRUE(ascii.starts_with("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task ")) << ascii;
    EXPECT_NE(ascii.find("<Command>C:\\Outils\\\xE9t\xE9\\norvex.exe</Command>"), std::string::npos);
    EXPECT_EQ(fake.out.text,
              "[SUCCESS] Task written to C:\\Temp\\reconnect.xml\n"
              "  Register it (as this user, no elevation needed): schtasks /Create /TN \"Norvex reconnect\" /XML "
              "C:\\Temp\\reconnect.xml\n");

    fake.files.write_errors["C:\\Temp\\x.xml"] = Error{"Access is denied. (os error 5)", ErrorKind::AccessDenied, 5};
    auto refused = run({{"task", "reconnect"}, {"output", "C:\\Temp\\x.xml"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "Cannot write the task to C:\\Temp\\x.xml: Access is denied. (os error 5)");
}

TEST(QuoteArgument, QuotesAWordAsTheProgramWillSplitIt) {
    // Backslashes are literal except before a double quote, where each must be doubled. In the
    // third word the last backslash becomes two, or it would escape the closing quote. In the
    // fifth, a backslash and a quote become three backslashes and a quote: two for the backslash,
    // one to escape the quote.
    const std::pair<const char*, const char*> cases[] = {
        {R"(C:\plain\path.json)", R"(C:\plain\path.json)"},
        {R"(\\fs\my share\drives.json)", R"("\\fs\my share\drives.json")"},
        {R"(\\fs\my share\)", R"("\\fs\my share\\")"},
        {R"(a"b)", R"("a\"b")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {"", R"("")"},
    };
    for (const auto& [word, quoted] : cases) EXPECT_EQ(task::quote_argument(word), quoted) << word;
}

}  // namespace
}  // namespace norvex::commands
