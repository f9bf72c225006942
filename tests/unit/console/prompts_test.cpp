/*
 * Runs the console prompts against a FakeSystem whose input and failures are scripted in memory. A
 * test loads the script, calls a prompt function with f.sys, then compares the result with what
 * reached standard output, standard error and the console's records. Hidden passwords arrive from
 * the console device as UTF-16 chunks, yes/no answers and choices as lines of standard input, and
 * a script's password as bytes of standard input. The script must be in place before the call,
 * because an exhausted one reads as end of input.
 */
#include "console/prompts.h"

#include <gtest/gtest.h>

#include "fakes/fake_system.h"

namespace norvex::console {
namespace {

using fakes::FakeSystem;

using Changes = std::vector<std::string>;
const Changes kHiddenThenRestored = {"hidden", "restored"};

struct HiddenCase {
    const char* name;
    std::deque<std::u16string> chunks;
    const char* expected;  // the password, or the complete error when `fails`
    bool fails = false;
};

class HiddenEntry : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(HiddenEntry, FixesTheLineAndRestoresTheMode) {
    const auto& c = GetParam();
    FakeSystem f;
    f.console.input.chunks = c.chunks;

    auto result = ask_password(f.sys);

    if (c.fails) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.expected);
    } else {
        ASSERT_TRUE(result) << result.error().text;
        EXPECT_EQ(result->view(), c.expected);
    }
    // The line feed is expected on failures too: with echo off, the user's Enter does not move the
    // cursor, so the prompt has to end its own line.
    EXPECT_EQ(f.out.text, "Enter password: \n");
    EXPECT_EQ(f.console.input.mode_changes, kHiddenThenRestored);
    EXPECT_FALSE(f.console.input.open);
}

// Ctrl+U (\x15) discards what was typed before it, so "abc^Udef^Uxyz" leaves "xyz". One CR at most
// belongs to the line end, hence "secret\r\r\n" keeps a CR. The halves D83D and DE00 from two
// reads must be joined before conversion to give the four UTF-8 bytes F0 9F 98 80. Input that
// stops without a line feed is an error, not a short password.
INSTANTIATE_TEST_SUITE_P(
    Lines, HiddenEntry,
    ::testing::Values(
        HiddenCase{"CrLf", {u"secret\r\n"}, "secret"},
        HiddenCase{"PasswordEndingInCr", {u"secret\r\r\n"}, "secret\r"},
        HiddenCase{"BareLf", {u"secret\n"}, "secret"},
        HiddenCase{"CtrlUKeepsWhatFollowsTheLast", {u"abc\x15" u"def\x15xyz\r\n"}, "xyz"},
        HiddenCase{"SpacesKept", {u"  pass word  \r\n"}, "  pass word  "},
        HiddenCase{"NonAscii", {u"Passw\u00f6rt\r\n"}, "Passw\xc3\xb6rt"},
        HiddenCase{"SplitAcrossReads", {u"pa", u"ss\r\n"}, "pass"},
        HiddenCase{"SurrogatePairSplitAcrossReads", {u"\xD83D", u"\xDE00\r\n"}, "\xF0\x9F\x98\x80"},
        HiddenCase{"RestOfBufferAfterLineEndDropped", {u"one\r\ntwo\r\n"}, "one"},
        HiddenCase{"EnterAlone", {u"\r\n"}, "Password cannot be empty", true},
        HiddenCase{"CtrlUAlone", {u"abc\x15\r\n"}, "Password cannot be empty", true},
        HiddenCase{"EndBeforeLineFeed", {u"secret"}, "Failed to read password: unexpected end of file", true},
        HiddenCase{"NoInputAtAll", {}, "Failed to read password: unexpected end of file", true},
        HiddenCase{"UnpairedSurrogate", {u"ab\xD800\r\n"},
                   "Failed to read password: stream did not contain valid UTF-8", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HiddenEntryTest, LineLongerThanOneBufferIsReadWhole) {
    FakeSystem f;
    std::u16string typed(20000, u'x');
    f.console.input.chunks = {typed + u"\r\n"};
    auto result = read_hidden_line(f.sys);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->view(), std::string(20000, 'x'));
}

TEST(HiddenEntryTest, FailedReadIsReportedAndEchoRestored) {
    struct Case {
        const char* name;
        // A plain function pointer accepts only lambdas without captures, which is why the error
        // is passed in as a parameter.
        void (*arrange)(fakes::FakeConsole&, const Error&);
        const char* out;
        Changes modes;
    };
    const Error e{"The handle is invalid. (os error 6)"};
    const Case cases[] = {
        {"open", [](fakes::FakeConsole& c, const Error& e) { c.open_error = e; }, "Enter password: ", {}},
        {"get mode", [](fakes::FakeConsole& c, const Error& e) { c.input.get_mode_error = e; }, "Enter password: ", {}},
        {"set mode", [](fakes::FakeConsole& c, const Error& e) { c.input.set_mode_error = e; }, "Enter password: ", {}},
        {"read",
         [](fakes::FakeConsole& c, const Error& e) {
             // The read error is returned once the chunks run out, so this failure strikes after
             // "sec" was read. By then echo is off, so this case alone expects the line feed and
             // the mode changes; the other three fail before any change is recorded.
             c.input.chunks = {u"sec"};
             c.input.read_error = e;
         },
         "Enter password: \n", kHiddenThenRestored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem f;
        c.arrange(f.console, e);
        auto result = ask_password(f.sys);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, "Failed to read password: " + e.text);
        EXPECT_EQ(f.out.text, c.out);
        EXPECT_EQ(f.err.text, "\nError reading password: " + e.text + "\n");
        // Counts calls to the console's own restore_echo, which is separate from the restore
        // recorded in mode_changes. It is expected once per failure, even when the console could
        // not be opened.
        EXPECT_EQ(f.console.echo_restores, 1);
        EXPECT_EQ(f.console.input.mode_changes, c.modes);
        EXPECT_FALSE(f.console.input.open);
    }
}

TEST(HiddenEntryTest, FailedFlushReturnsItsTextAndTouchesNothing) {
    FakeSystem f;
    f.out.flush_error = Error{"The pipe is being closed. (os error 232)"};
    f.console.input.chunks = {u"secret\r\n"};
    auto result = ask_password(f.sys);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "The pipe is being closed. (os error 232)");
    EXPECT_EQ(f.err.text, "");
    EXPECT_EQ(f.console.echo_restores, 0);
    EXPECT_TRUE(f.console.input.mode_changes.empty());
    // The chunk is still queued, which shows that the flush failure ended the call before anything
    // was read.
    EXPECT_EQ(f.console.input.chunks.size(), 1u);
}

struct AnswerCase {
    std::string line;
    bool yes;
};

TEST(ConfirmYesNoTest, AnswersBeginningWithYMeanYes) {
    // White space is trimmed in the Unicode sense (U+3000, U+2028), then the first letter decides;
    // U+0178 is a different letter from Y. At the limit, 1 + 65534 + 1 = 65536 bytes are accepted;
    // one more space makes 65537, and the refused line counts as a no.
    const AnswerCase cases[] = {
        {"y\n", true},          {"Y\r\n", true},         {"yes\n", true},   {"YES\n", true},
        {"yeah\n", true},       {"  y  \r\n", true},     {"   yes\n", true}, {"\u3000yes\u2028", true},
        {"", false},            {"\n", false},           {"n\n", false},    {"no\n", false},
        {"ok\n", false},        {"ny\n", false},         {"x yes\n", false}, {"\u0178\n", false},
        // An answer of up to 64 KiB is read; a longer line is refused unread.
        {"y" + std::string(64 * 1024 - 2, ' ') + "\n", true},
        {"y" + std::string(64 * 1024 - 1, ' ') + "\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        FakeSystem f;
        f.console.stdin_lines = {c.line};
        auto answer = confirm_yes_no(f.sys, "Are you sure? (y/N): ");
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.yes);
        EXPECT_EQ(f.out.text, c.yes ? "Are you sure? (y/N): " : "Are you sure? (y/N): Operation cancelled.\n");
    }
}

// Standard output redirected while the answer comes from the console: the
// question goes to the console device and standard output stays free of it.
// Anywhere else, or without a console to write to, it goes to standard output.
TEST(PromptDeviceTest, QuestionsGoToTheConsoleWhenOnlyStandardOutputIsRedirected) {
    struct Case {
        const char* name;
        bool out_terminal, stdin_console, has_console;
        // The two expectations differ in one case, both streams redirected with a console present:
        // the password is still typed at the console device, so its prompt goes there, while the
        // other answers come from standard input and their questions stay on standard output.
        bool on_console;  // for the questions answered from standard input
        bool password_on_console;
    };
    const Case cases[] = {
        {"all on the console", true, true, true, false, false},
        {"standard output redirected", false, true, true, true, true},
        {"both redirected, console present", false, false, true, false, true},
        {"no console at all", false, false, false, false, false},
        {"console device cannot be written", false, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each prompt a fresh system, on the heap so that its address stays fixed: sys works
        // on the sibling members, which the test goes on changing. An empty console_output means a
        // console with nothing written yet; nullopt makes writing to it fail.
        auto world = [&] {
            auto f = std::make_unique<FakeSystem>();
            f->out.terminal = c.out_terminal;
            f->console.stdin_console = c.stdin_console;
            if (c.has_console) f->console.console_output = "";
            return f;
        };
        const std::string question = "Are you sure? (y/N): ";
        auto f = world();
        f->console.stdin_lines = {"y\n"};
        ASSERT_TRUE(confirm_yes_no(f->sys, question).value());
        EXPECT_EQ(f->out.text, c.on_console ? "" : question);
        EXPECT_EQ(f->console.console_output.value_or(""), c.on_console ? question : "");

        f = world();
        f->console.stdin_lines = {"q\n"};
        ASSERT_FALSE(ask_choice(f->sys, 2).value());
        const std::string choice = "Enter the number of the credential to delete (1-2), or 'q' to quit: ";
        // Only the question moves to the console; the outcome message stays on standard output.
        EXPECT_EQ(f->out.text, (c.on_console ? "" : choice) + "Operation cancelled.\n");
        EXPECT_EQ(f->console.console_output.value_or(""), c.on_console ? choice : "");

        f = world();
        f->console.input.chunks = {u"pw\r\n"};
        ASSERT_TRUE(ask_password(f->sys));
        EXPECT_EQ(f->out.text, c.password_on_console ? "" : "Enter password: \n");
        EXPECT_EQ(f->console.console_output.value_or(""), c.password_on_console ? "Enter password: \n" : "");
    }
}

struct ChoiceCase {
    std::string line;
    // Empty both for quitting and for an invalid answer; after_prompt tells the two apart.
    std::optional<std::uint64_t> choice;
    const char* after_prompt;
};

TEST(AskChoiceTest, ReadsOneNumberInRange) {
    constexpr const char* cancelled = "Operation cancelled.\n";
    constexpr const char* invalid = "Invalid choice. Operation cancelled.\n";
    // The range includes both ends, 1 to 3 here. End of input counts as invalid, not as quitting.
    // The length limit is applied before the content is looked at: "2" with 65534 spaces and a
    // line feed is 65536 bytes and passes, while "q" with 65536 spaces is 65537 bytes and so is
    // invalid instead of a cancellation.
    const ChoiceCase cases[] = {
        {"2\n", 2, ""},
        {"+2\n", 2, ""},
        {"002\n", 2, ""},
        {"  2  \r\n", 2, ""},
        {"1", 1, ""},
        {"3\n", 3, ""},
        {"q\n", std::nullopt, cancelled},
        {"Q\n", std::nullopt, cancelled},
        {"  q \r\n", std::nullopt, cancelled},
        {"", std::nullopt, invalid},
        {"\n", std::nullopt, invalid},
        {"0\n", std::nullopt, invalid},
        {"4\n", std::nullopt, invalid},
        {"-1\n", std::nullopt, invalid},
        {"+\n", std::nullopt, invalid},
        {"-\n", std::nullopt, invalid},
        {"++2\n", std::nullopt, invalid},
        {"2.0\n", std::nullopt, invalid},
        {"1 2\n", std::nullopt, invalid},
        {"two\n", std::nullopt, invalid},
        {"qq\n", std::nullopt, invalid},
        {"\xef\xbc\x92\n", std::nullopt, invalid},               // fullwidth digit two
        {"18446744073709551615\n", std::nullopt, invalid},       // fits, but out of range
        {"18446744073709551618\n", std::nullopt, invalid},       // 2^64 + 2: must not wrap to 2
        {"99999999999999999999999\n", std::nullopt, invalid},
        {"2" + std::string(64 * 1024 - 2, ' ') + "\n", 2, ""},
        {"2" + std::string(64 * 1024 - 1, ' ') + "\n", std::nullopt, invalid},
        {"q" + std::string(64 * 1024, ' '), std::nullopt, invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        FakeSystem f;
        f.console.stdin_lines = {c.line};
        auto choice = ask_choice(f.sys, 3);
        ASSERT_TRUE(choice);
        EXPECT_EQ(*choice, c.choice);
        EXPECT_EQ(f.out.text, std::string("Enter the number of the credential to delete (1-3), or 'q' to quit: ") +
                                  c.after_prompt);
    }
}

TEST(StdinPromptsTest, ReadAndFlushFailuresAreReturnedWithoutAMessage) {
    const Error e{"stream did not contain valid UTF-8"};
    // The injected error stays set, so one system serves both prompts. The queued "y" would let
    // confirm_yes_no succeed if it ignored a failed flush.
    for (bool flush_fails : {false, true}) {
        SCOPED_TRACE(flush_fails ? "flush" : "read");
        FakeSystem f;
        if (flush_fails)
            f.out.flush_error = e;
        else
            f.console.stdin_error = e;
        f.console.stdin_lines = {"y\n"};

        auto yes = confirm_yes_no(f.sys, "Are you sure? (y/N): ");
        ASSERT_FALSE(yes);
        EXPECT_EQ(yes.error().text, e.text);
        auto choice = ask_choice(f.sys, 2);
        ASSERT_FALSE(choice);
        EXPECT_EQ(choice.error().text, e.text);
        // Both questions show up even when the flush fails, since the text is written first; no
        // cancellation message follows an error.
        EXPECT_EQ(f.out.text, "Are you sure? (y/N): Enter the number of the credential to delete (1-2), or 'q' to quit: ");
        EXPECT_EQ(f.err.text, "");
    }
}

// A script's password on standard input: its first line, kept exactly but for
// one line end; nothing is printed, since nobody is typing.
TEST(PasswordFromStdinTest, FirstLineWithoutItsLineEnd) {
    struct Case {
        std::string input;
        const char* expected;  // the password, or the complete error when `fails`
        bool fails = false;
    };
    // The byte order mark is dropped before the emptiness check, so a mark with only a line end is
    // an empty password. A CR is removed only together with a following LF: "pw\r" keeps it. ED A0
    // 80 encodes a lone surrogate, which UTF-8 forbids. The explicit length 4 is needed because a
    // string built from the bare literal would stop at the NUL and hold just "a".
    const Case cases[] = {
        {"pw\n", "pw"},
        {"pw\r\n", "pw"},
        {"pw", "pw"},
        {"pw\r\r\n", "pw\r"},
        {"pw\r", "pw\r"},
        {"  p w \t\n", "  p w \t"},
        {"first\nsecond\n", "first"},
        {"Passw\xc3\xb6rt \xf0\x9f\x98\x80\r\n", "Passw\xc3\xb6rt \xf0\x9f\x98\x80"},
        {"\xef\xbb\xbfpw\r\n", "pw"},  // saved by an editor with a byte order mark
        {"", "Password cannot be empty", true},
        {"\n", "Password cannot be empty", true},
        {"\r\n", "Password cannot be empty", true},
        {"\xef\xbb\xbf\r\n", "Password cannot be empty", true},
        {"caf\xe9\n", "The password on standard input is not valid UTF-8", true},
        {"ab\xed\xa0\x80\n", "The password on standard input is not valid UTF-8", true},
        {std::string("a\0b\n", 4), "The password on standard input contains a NUL character", true},
        {std::string(70000, 'p'), "The password on standard input is longer than 65536 bytes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        FakeSystem f;
        f.console.stdin_bytes = c.input;
        auto result = read_password_from_stdin(f.sys);
        if (c.fails) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().text, c.expected);
        } else {
            ASSERT_TRUE(result) << result.error().text;
            EXPECT_EQ(result->view(), c.expected);
        }
        EXPECT_EQ(f.out.text, "");
        EXPECT_EQ(f.err.text, "");
        EXPECT_FALSE(f.console.input.open);
    }
}

TEST(PasswordFromStdinTest, LongestPasswordTheVaultTakesIsReadWhole) {
    FakeSystem f;
    // 1280 characters of three bytes each: the most a password can take.
    std::string password;
    // Each character is one UTF-16 unit but three UTF-8 bytes, so the line is 3840 bytes plus the
    // line feed, and a limit of 1280 bytes would cut it.
    for (int i = 0; i < 1280; ++i) password += "\xe2\x82\xac";
    f.console.stdin_bytes = password + "\n";
    auto result = read_password_from_stdin(f.sys);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->view(), password);
}

TEST(PasswordFromStdinTest, FailedReadIsReported) {
    FakeSystem f;
    f.console.stdin_error = Error{"The pipe has been ended. (os error 109)"};
    auto result = read_password_from_stdin(f.sys);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "Failed to read password: The pipe has been ended. (os error 109)");
    // Unlike a failed ask_password, this path prints nothing and leaves the report to the caller.
    EXPECT_EQ(f.err.text, "");
}

// At a console a person types it: the prompt and the hidden read of ask_password.
TEST(PasswordFromStdinTest, AtAConsoleItIsTypedWithoutEcho) {
    FakeSystem f;
    f.console.stdin_console = true;
    f.console.stdin_bytes = "not read\n";
    f.console.input.chunks = {u"typed\r\n"};
    auto result = read_password_from_stdin(f.sys);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->view(), "typed");
    EXPECT_EQ(f.out.text, "Enter password: \n");
    EXPECT_EQ(f.console.input.mode_changes, kHiddenThenRestored);
    EXPECT_FALSE(f.console.secret_read_limit.has_value());
}

}  // namespace
}  // namespace norvex::console
