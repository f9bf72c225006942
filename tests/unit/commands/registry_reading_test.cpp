// What every command that reads the registry does with a file it cannot use:
// an invalid document is warned about and left as it is, a file whose existence
// cannot be checked is an error, and texts from the file never reach the
// terminal with their control characters.
#include <gtest/gtest.h>

#include <functional>

#include "command_test_support.h"
#include "text/control_characters.h"

namespace norvex::testing {
namespace {

// The service name is the text "Norvex_", the path and the user joined by an underscore, with each
// punctuation mark turned into an underscore: \\fileserver\projects gives __fileserver_projects
// and CORP\jdoe gives CORP_jdoe.
const auto kProjects =
    record(R"(CORP\jdoe)", R"(\\fileserver\projects)", "Norvex___fileserver_projects_CORP_jdoe");

// One row of the tables below. The name labels the trace, and in the first test it also decides
// whether a lock file is expected, so renaming a row changes that check.
struct Command {
    const char* name;
    std::function<Result<void>(CommandWorld&)> run;
};

// Passes the yes flag with every delete, so the rows differ only in the options that select
// records.
Result<void> run_delete(CommandWorld& w, std::initializer_list<std::pair<const char*, std::string>> values) {
    return commands::run_delete(w.fake.sys, command_args("delete", values, {"yes"}));
}

// The order matters: ShowControlCharactersOfRecordsEscaped takes the first two rows by index and
// counts on them being list and check.
const Command kReaders[] = {
    {"list", [](CommandWorld& w) { return commands::run_list(w.fake.sys, command_args("list")); }},
    {"check by user",
     [](CommandWorld& w) { return commands::run_check(w.fake.sys, command_args("check", {{"username", "CORP\\jdoe"}})); }},
    {"delete by user", [](CommandWorld& w) { return run_delete(w, {{"username", "CORP\\jdoe"}}); }},
    {"delete one share",
     [](CommandWorld& w) {
         w.store(kProjects);  // the registry is read only once the credential is gone
         return run_delete(w, {{"username", "CORP\\jdoe"}, {"remote-path", "\\\\fileserver\\projects"}});
     }},
    {"cleanup", [](CommandWorld& w) { return commands::run_cleanup(w.fake.sys, command_args("cleanup")); }},
};

TEST(RegistryReadingCommands, WarnAboutAnInvalidRegistryAndLeaveItUnchanged) {
    for (const auto& command : kReaders) {
        // Three ways to be invalid: broken from the start, a complete array followed by more text,
        // and an empty array behind a UTF-8 byte order mark, which counts as invalid too.
        for (const char* content : {"{ not json", "[] trailing", "\xEF\xBB\xBF[]"}) {
            SCOPED_TRACE(std::string(command.name) + ": " + content);
            CommandWorld w;
            w.fake.files.files[kRegistryPath] = content;
            auto result = command.run(w);
            ASSERT_TRUE(result) << result.error().text;
            // The whole error stream is compared, so a second warning or a repeated one fails as
            // well.
            EXPECT_EQ(w.fake.err.text, "[WARNING] The credential registry " + std::string(kRegistryPath) +
                                           " is not valid JSON; it was left unchanged.\n");
            EXPECT_EQ(w.registry_file(), content);
            EXPECT_EQ(w.fake.files.replaces, 0);
            // The registry alone makes one file. Deleting one share and cleanup leave a lock file
            // beside it, so they end with two; a backup or temporary file would raise the count
            // and fail here.
            EXPECT_EQ(w.fake.files.files.size(), 1u + (std::string(command.name) == "delete one share" ||
                                                       std::string(command.name) == "cleanup"));  // + lock file
        }
    }
}

TEST(RegistryReadingCommands, ARegistryWhoseExistenceCannotBeCheckedIsAnErrorAndNothingIsWritten) {
    const Error sharing = fakes::os_error(ErrorKind::Other, 32);
    // Copies the shared table so that store can join for this test only. It cannot be in kReaders,
    // because it replaces an invalid registry instead of leaving it alone.
    std::vector<Command> commands(std::begin(kReaders), std::end(kReaders));
    commands.push_back({"store", [](CommandWorld& w) {
                            return commands::run_store(w.fake.sys, command_args("store", {{"username", "CORP\\jdoe"},
                                                                                          {"remote-path", "\\\\fs\\a"},
                                                                                          {"password", "pw"}}));
                        }});
    for (const auto& command : commands) {
        // The outcome has to be the same whether or not a file is really there, since the command
        // cannot know which is the case.
        for (bool file_present : {false, true}) {
            SCOPED_TRACE(std::string(command.name) + (file_present ? ", file present" : ", no file seen"));
            CommandWorld w;
            if (file_present) w.write_registry({kProjects});
            w.fake.files.exists_errors.emplace(kRegistryPath, sharing);
            auto result = command.run(w);
            ASSERT_FALSE(result);
            // The system's own text comes through unchanged, with no prefix added by the command.
            EXPECT_EQ(result.error().text, sharing.text);
            EXPECT_EQ(w.fake.files.replaces, 0);
            EXPECT_EQ(w.registry_exists(), file_present);
            if (file_present) {
                EXPECT_EQ(w.registry_file(), registry_json({kProjects}));
            }
            // The credential that the "delete one share" row puts in the vault beforehand is not
            // counted as a write; only what a command writes is.
            EXPECT_EQ(w.fake.credentials.writes, 0);
        }
    }
}

// A record whose texts hold control characters cannot forge a line, clear the
// screen or set the window title: each is shown in its visible form.
TEST(RegistryReadingCommands, ShowControlCharactersOfRecordsEscaped) {
    // The date is split into two literals because a hex escape takes in every hex digit that
    // follows: written as one, the 1 of "1m" would become part of \x9b.
    const auto forged = record("CORP\\jdoe", "\\\\fs\\a\r\n[SUCCESS] fake line\x1b[2J", "Norvex_\x1b]0;title\x07",
                               "2025\xc2\x9b" "1m");
    const auto other = record("CORP\\jdoe", "\\\\fs\\b\x1b[31m", "Norvex___fs_b_CORP_jdoe");
    const Command commands[] = {
        kReaders[0], kReaders[1],
        {"delete by user", [](CommandWorld& w) { return run_delete(w, {{"username", "CORP\\jdoe"}}); }},
    };
    for (const auto& command : commands) {
        for (bool both : {false, true}) {
            SCOPED_TRACE(std::string(command.name) + (both ? ", two records" : ", one record"));
            CommandWorld w;
            // Written by the registry's own writer, which escapes what JSON requires.
            const std::vector records = both ? std::vector{forged, other} : std::vector{forged};
            w.fake.files.files[kRegistryPath] = registry::write_registry_text(records);
            w.store(forged);
            // Stored in both rounds, so with one record the vault holds a credential that the
            // registry does not list.
            w.store(other);
            w.fake.console.stdin_lines = {"n\n"};
            ASSERT_TRUE(command.run(w));
            std::string shown = w.out();
            // The output's own line ends are control characters and have to go before the check.
            // This would also hide a raw line feed from a record, which is why the next check
            // looks for the escaped text itself.
            std::erase(shown, '\n');
            EXPECT_FALSE(text::has_control_character(shown)) << w.out();
            EXPECT_NE(w.out().find("\\\\fs\\a<U+000D><U+000A>[SUCCESS] fake line<U+001B>[2J"), std::string::npos)
                << w.out();
        }
    }
}

}  // namespace
}  // namespace norvex::testing
