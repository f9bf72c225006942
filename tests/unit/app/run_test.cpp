// The entry: banner first (but never before a JSON document), parser exits
// routed to the right stream with their status, a failed command reported once
// on standard error with status 1.
#include "app/run.h"

#include <gtest/gtest.h>

#include "fakes/fake_system.h"

namespace norvex {
namespace {

int run_words(fakes::FakeSystem& f, std::vector<std::string> args) {
    std::vector<cli::Word> words{{"C:\\Tools\\norvex.exe", true}};
    for (auto& a : args) words.push_back({a, true});
    return app::run(f.sys, words);
}

TEST(Entry, BannerIsTheFirstOutputOfEveryRun) {
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"--help"}, {"lst"}, {"list"}, {"map", "-d", "EE"}}) {
        fakes::FakeSystem f;
        run_words(f, args);
        EXPECT_TRUE(f.out.text.starts_with("Norvex Network Drive Mapper v1.1.0.0\n"
                                           "====================================\n"
                                           "\n"))
            << f.out.text;
    }
}

TEST(Entry, ParserExitsKeepTheirStreamAndStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool on_stderr;
    } cases[] = {
        {{}, 2, true},             // no arguments: short help as an error
        {{"--help"}, 0, false},    // help asked for
        {{"help", "store"}, 0, false},
        {{"lst"}, 2, true},        // usage error
        {{"--version"}, 2, true},
    };
    for (const auto& c : cases) {
        fakes::FakeSystem f;
        EXPECT_EQ(run_words(f, c.args), c.status) << c.args.size();
        std::string after_banner = f.out.text.substr(app::kBanner.size());
        EXPECT_EQ(after_banner.empty(), c.on_stderr);
        EXPECT_EQ(f.err.text.empty(), !c.on_stderr);
        EXPECT_EQ(f.console.echo_restores, 0);
    }
}

TEST(Entry, FailedCommandIsReportedOnceWithStatusOne) {
    fakes::FakeSystem f;
    EXPECT_EQ(run_words(f, {"map", "-d", "EE", "-r", "\\\\s\\x", "-u", "u"}), 1);
    EXPECT_EQ(f.out.text, app::kBanner);
    EXPECT_EQ(f.err.text,
              "[ERROR] Invalid drive letter format: 'EE:'. Expected format: 'C:'\n"
              "\nFor help, run: norvex --help\n");
    EXPECT_EQ(f.console.echo_restores, 1);  // echo is back on before the error line
}

// A script reads standard output as one JSON document: no banner before it,
// nothing at all when the command fails. Help and usage errors keep the banner.
TEST(Entry, JsonRunsLeaveOutTheBanner) {
    fakes::FakeSystem listed;
    EXPECT_EQ(run_words(listed, {"list", "--json"}), 0);
    EXPECT_EQ(listed.out.text, "{\"version\":1,\"command\":\"list\",\"credentials\":[],\"unrecorded_credentials\":[]}\n");
    EXPECT_EQ(listed.err.text, "");

    fakes::FakeSystem failed;
    EXPECT_EQ(run_words(failed, {"check", "--json", "-u", std::string(514, 'u'), "-r", "\\\\s\\x"}), 1);
    EXPECT_EQ(failed.out.text, "");
    EXPECT_EQ(failed.err.text,
              "[ERROR] Attribute 'user' is longer than platform limit of 513 chars\n"
              "\nFor help, run: norvex --help\n");

    for (std::vector<std::string> args : {std::vector<std::string>{"list", "--json", "--help"},
                                          {"list", "--json", "--bogus"}, {"map", "--json"}}) {
        fakes::FakeSystem f;
        run_words(f, args);
        EXPECT_EQ(f.out.text.substr(0, app::kBanner.size()), app::kBanner) << args.back();
    }
}

// Standard output that cannot take everything (a full disk, a closed pipe) fails
// the run, whatever the command did; nothing is written after the failure, so
// the output is a beginning of what was meant and never one with a hole.
TEST(Entry, OutputThatCouldNotBeWrittenFailsTheRun) {
    const std::string report =
        "[ERROR] Could not write to standard output: System failure 112. (os error 112)\n"
        "\nFor help, run: norvex --help\n";
    struct Case {
        std::vector<std::string> args;
        std::size_t capacity;
        int status;
    } cases[] = {
        {{"list", "--json"}, 20, 1},  // the document cut short
        {{"list"}, 10, 1},            // the banner cut short
        {{"--help"}, 200, 1},         // help asked for is output too
        {{"lst"}, 10, 2},             // a usage error keeps its status
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        fakes::FakeSystem f;
        f.files.files[fakes::FakeSystem::registry_path] =
            R"([{"username":"u","remote_path":"\\\\s\\x","service_name":"Norvex___s_x_u","stored_date":"d"}])";
        f.out.capacity = c.capacity;
        EXPECT_EQ(run_words(f, c.args), c.status);
        EXPECT_EQ(f.out.text.size(), c.capacity);
        EXPECT_TRUE(f.err.text.ends_with(report)) << f.err.text;
    }
}

TEST(Entry, AFailedWriteIsReportedOnceWhenTheCommandFailedOnIt) {
    // delete's question cannot be shown: the command fails with the write's
    // error, which is not reported a second time.
    fakes::FakeSystem g;
    g.credentials.put("u.Norvex___s_x_u", "u", "pw");
    g.out.capacity = app::kBanner.size() + 10;
    EXPECT_EQ(run_words(g, {"delete", "-u", "u", "-r", "\\\\s\\x"}), 1);
    EXPECT_EQ(g.err.text, "[ERROR] System failure 112. (os error 112)\n\nFor help, run: norvex --help\n");
    EXPECT_TRUE(g.credentials.store.contains("u.Norvex___s_x_u"));  // nothing deleted unasked

    // A command that fails for its own reason keeps its error first.
    fakes::FakeSystem h;
    h.out.capacity = 5;
    EXPECT_EQ(run_words(h, {"map", "-d", "EE", "-r", "\\\\s\\x", "-u", "u"}), 1);
    EXPECT_EQ(h.err.text,
              "[ERROR] Invalid drive letter format: 'EE:'. Expected format: 'C:'\n"
              "[ERROR] Could not write to standard output: System failure 112. (os error 112)\n"
              "\nFor help, run: norvex --help\n");
}

TEST(Entry, StylingFollowsTheEnvironmentPerStream) {
    fakes::FakeSystem f;
    f.err.terminal = true;
    f.env.vars["CLICOLOR_FORCE"] = "1";
    EXPECT_EQ(run_words(f, {"lst"}), 2);
    EXPECT_NE(f.err.text.find("\x1b["), std::string::npos);
    EXPECT_TRUE(f.err.styling_enabled);

    fakes::FakeSystem plain;
    plain.err.terminal = true;
    plain.env.vars["CLICOLOR_FORCE"] = "1";
    plain.env.vars["NO_COLOR"] = "1";
    EXPECT_EQ(run_words(plain, {"lst"}), 2);
    EXPECT_EQ(plain.err.text.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace norvex
