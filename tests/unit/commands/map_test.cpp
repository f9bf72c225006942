// The map command as the user sees it: run through the entry, so the banner,
// the error report and the completion summary are part of what is compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/run.h"
#include "command_test_support.h"
#include "fakes/fake_system.h"

namespace norvex {
namespace {

// Vault target for the default user: the user name, a dot, then the service name. The tests store
// under this exact key, so a change in how the name is derived shows up as a missing credential.
const std::string kTarget = R"(CORP\jdoe.Norvex___fileserver_projects_CORP_jdoe)";

// Ends before the "Persistent:" line, which depends on the mode and is added by each test. The
// option is given as "z" and shown as "Z:".
const std::string kBlock =
    "Starting network drive mapping...\n"
    "Configuration:\n"
    "  Drive: Z: -> \\\\fileserver\\projects\n"
    "  User: CORP\\jdoe\n"
    "  Service: Norvex___fileserver_projects_CORP_jdoe\n";

const std::string kRetrieved = "[SUCCESS] Retrieved credentials from Windows Credential Manager\n";

// Runs the whole program with a fixed drive and share and returns its exit code. Further options
// go at the end; the user can be replaced to reach a different vault target.
int run_map(fakes::FakeSystem& f, std::vector<std::string> extra, std::string user = R"(CORP\jdoe)") {
    std::vector<std::string> args = {"norvex.exe", "map", "-d", "z", "-u", user, "-r", R"(\\fileserver\projects)"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<cli::Word> words;
    for (auto& a : args) words.push_back({a, true});
    return app::run(f.sys, words);
}

// Cuts the banner off the output. A failed EXPECT does not stop the function, so the start is
// limited to the length of the text; otherwise substr would throw when less than a banner was
// printed.
std::string body(const fakes::FakeSystem& f) {
    EXPECT_TRUE(f.out.text.starts_with(app::kBanner));
    return f.out.text.substr(std::min(f.out.text.size(), app::kBanner.size()));
}

// The form in which the entry prints an error: the message, a blank line and the help hint. Retry
// and refusal warnings come before it on standard error.
std::string error_report(const std::string& message) {
    return "[ERROR] " + message + "\n\nFor help, run: norvex --help\n";
}

TEST(MapCommand, TemporaryMappingEndsWithTemporarySummary) {
    fakes::FakeSystem f;
    f.credentials.put(kTarget, R"(CORP\jdoe)", "hunter2");

    EXPECT_EQ(run_map(f, {}), 0);

    // Fixes the order as well as the words: configuration, retrieval, result, summary. "Retrieved"
    // must come before the connection is reported, since the password is needed to make it.
    EXPECT_EQ(body(f), kBlock +
                           "  Persistent: No (temporary)\n"
                           "\n" +
                           kRetrieved +
                           "[SUCCESS] Network share mapped successfully to Z: (temporary)\n"
                           "\u2713 Temporary network mapping completed successfully.\n"
                           "  The drive mapping will not persist after logout/reboot.\n");
    EXPECT_EQ(f.err.text, "");
    ASSERT_EQ(f.network.calls.size(), 1u);
    // The stored password reaches the network call unchanged, though it appears nowhere in the
    // output compared above.
    EXPECT_EQ(f.network.calls[0].password, "hunter2");
    EXPECT_EQ(f.network.calls[0].mode, platform::ConnectMode::Temporary);
    // Nothing to record: no folder, no file.
    EXPECT_TRUE(f.files.dirs.empty());
    EXPECT_TRUE(f.files.files.empty());
}

// From an elevated console the drive is mapped all the same; one warning line
// on standard error says where it will not be seen. Standard output is as ever.
TEST(MapCommand, ElevatedConsoleWarnsOnceAndMapsAllTheSame) {
    fakes::FakeSystem f;
    f.credentials.put(kTarget, R"(CORP\jdoe)", "hunter2");
    // Elevation is the only difference from the temporary mapping above, so the same output and a
    // single network call show that it changes nothing but the warning.
    f.diagnostics.elevation_answer = platform::Elevation::Full;

    EXPECT_EQ(run_map(f, {}), 0);

    EXPECT_EQ(body(f), kBlock + "  Persistent: No (temporary)\n\n" + kRetrieved +
                           "[SUCCESS] Network share mapped successfully to Z: (temporary)\n"
                           "\u2713 Temporary network mapping completed successfully.\n"
                           "  The drive mapping will not persist after logout/reboot.\n");
    EXPECT_TRUE(f.err.text.starts_with("[WARNING] This console is elevated (run as administrator)")) << f.err.text;
    // Counting line ends proves that the warning is one line and that nothing else was written to
    // standard error.
    EXPECT_EQ(std::count(f.err.text.begin(), f.err.text.end(), '\n'), 1);
    EXPECT_EQ(f.network.calls.size(), 1u);
}

TEST(MapCommand, AlreadyMappedPersistentDriveEndsWithPersistentSummary) {
    fakes::FakeSystem f;
    f.credentials.put(kTarget, R"(CORP\jdoe)", "hunter2");
    // Error 85 says that the drive letter is in use. Since Z: is already connected to the very
    // share asked for, the run ends as a success; both this entry and the failing add are needed
    // to get there.
    f.network.connected = {{"Z:", R"(\\fileserver\projects)", "Test Network"}};
    f.network.fail_adds({fakes::os_error(ErrorKind::AlreadyAssigned, 85)});

    EXPECT_EQ(run_map(f, {"--persistent"}), 0);

    EXPECT_EQ(body(f), kBlock +
                           "  Persistent: Yes\n"
                           "\n" +
                           kRetrieved +
                           "[SUCCESS] Network share already mapped to Z:\n"
                           "\u2713 Persistent network mapping completed successfully.\n"
                           "  The drive will automatically reconnect after system reboots.\n"
                           "  Credentials are securely stored in Windows Credential Manager.\n");
    ASSERT_EQ(f.network.calls.size(), 1u);
    // The drive was found in place only after a connection had been tried, and that try asked for
    // a persistent one.
    EXPECT_EQ(f.network.calls[0].mode, platform::ConnectMode::Persistent);
}

TEST(MapCommand, RefusedDriveReportsBeforeAnyOutput) {
    fakes::FakeSystem f;
    f.credentials.put(kTarget, R"(CORP\jdoe)", "hunter2");
    // The words are built by hand because run_map always passes a valid drive.
    std::vector<cli::Word> words;
    for (const char* a : {"norvex.exe", "map", "-d", "ZZ", "-u", R"(CORP\jdoe)", "-r", R"(\\fileserver\projects)"})
        words.push_back({a, true});

    EXPECT_EQ(app::run(f.sys, words), 1);

    // Not even the configuration block is printed: the drive is checked before the mapping starts,
    // so neither the vault nor the network is touched.
    EXPECT_EQ(body(f), "");
    EXPECT_EQ(f.err.text, error_report("Invalid drive letter format: 'ZZ:'. Expected format: 'C:'"));
    EXPECT_EQ(f.credentials.reads, 0);
    EXPECT_TRUE(f.network.calls.empty());
}

// Vault failures come after the configuration block and before any connection.
TEST(MapCommand, VaultFailuresAreReportedWithoutConnecting) {
    // A user name too long for a vault target. It fails without any read error being set, which is
    // why its case has none.
    const std::string& long_user = testing::kTooLongUser;
    // Each case pairs a reason for having no password with the message the user sees. A store that
    // fails (error 5) and a logon session without a vault (error 1312) are worded differently, and
    // neither may be passed off as "not stored".
    struct Case {
        const char* name;
        std::optional<Error> read_error;  // nullopt: the credential is simply not stored
        std::string user;
        std::string message;
    } cases[] = {
        {"not stored", std::nullopt, R"(CORP\jdoe)",
         "No credentials found in Windows Credential Manager. Please store credentials first using 'norvex store'."},
        {"store failure", fakes::access_denied(), R"(CORP\jdoe)",
         "Windows Credential Manager failed: System failure 5. (os error 5)"},
        {"no logon session", fakes::no_logon_session(), R"(CORP\jdoe)",
         "Windows Credential Manager could not be asked: System "
         "failure 1312. (os error 1312)"},
        {"user name too long to open", std::nullopt, long_user, testing::kTooLongUserError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeSystem f;
        // Nothing is put into the vault in any case, so a case without an error stands for a
        // credential that is absent.
        f.credentials.fail_read = c.read_error;

        EXPECT_EQ(run_map(f, {}, c.user), 1);

        // Only the start and the end are compared, because the lines between them name the user,
        // who differs between the cases. Ending at the blank line proves that "Retrieved
        // credentials" was not printed.
        EXPECT_TRUE(body(f).starts_with("Starting network drive mapping...\nConfiguration:\n"));
        EXPECT_TRUE(body(f).ends_with("  Persistent: No (temporary)\n\n")) << body(f);
        EXPECT_EQ(f.err.text, error_report(c.message));
        EXPECT_TRUE(f.network.calls.empty());
    }
}

// A credential that holds no password (not UTF-16 text, or a NUL that would
// cut it short) names itself and both ways to mend it, and nothing is sent.
TEST(MapCommand, CredentialThatHoldsNoPasswordNamesTheWayOut) {
    // The first blob has three bytes, so its last UTF-16 unit is only half there. The second is
    // valid UTF-16 for p, NUL, w, and would be sent as just "p" if it were taken for a password
    // ending at the NUL.
    const std::vector<std::vector<unsigned char>> blobs = {{'p', 0, 'w'}, {'p', 0, 0, 0, 'w', 0}};
    for (const auto& blob : blobs) {
        fakes::FakeSystem f;
        // Written straight into the fake's store because the raw bytes matter here and are not a
        // text password.
        f.credentials.store[kTarget] = {R"(CORP\jdoe)", "norvex 1.1.0.0", blob};

        EXPECT_EQ(run_map(f, {}), 1);

        EXPECT_TRUE(body(f).ends_with("  Persistent: No (temporary)\n\n")) << body(f);
        // The two commands in the message repeat the user and share of this run, so they can be
        // copied as they stand.
        EXPECT_EQ(f.err.text,
                  error_report("Failed to access Windows Credential Manager: Data is not UTF-8 encoded\n"
                               "  What is stored for CORP\\jdoe on \\\\fileserver\\projects is not a password.\n"
                               "  Store the password again: norvex store -u CORP\\jdoe -r \\\\fileserver\\projects\n"
                               "  Or remove it: norvex delete -u CORP\\jdoe -r \\\\fileserver\\projects"));
        EXPECT_TRUE(f.network.calls.empty());
    }
}

TEST(MapCommand, ConnectionFailureFollowsRetrievalAndWarnings) {
    fakes::FakeSystem f;
    f.credentials.put(kTarget, R"(CORP\jdoe)", "hunter2");
    const Error bad_path = fakes::os_error(ErrorKind::NetworkUnreachable, 53);
    // One answer per attempt, in order: two failures with error 53, then the conflict. The limit
    // of three lets the run reach the last answer, and only that one decides the final report.
    f.network.fail_adds({bad_path, bad_path, fakes::os_error(ErrorKind::SessionCredentialConflict, 1219)});

    EXPECT_EQ(run_map(f, {"--max-retries", "3"}), 1);

    EXPECT_EQ(body(f), kBlock + "  Persistent: No (temporary)\n\n" + kRetrieved);
    // Two warnings for three attempts, since the last failure is followed by no retry. No drive is
    // connected in the fake, and the advice accordingly speaks of a connection that is not listed.
    EXPECT_EQ(f.err.text,
              "[WARNING] Attempt 1/3 failed with error 53 (0x35). Retrying in 1000ms...\n"
              "[WARNING] Attempt 2/3 failed with error 53 (0x35). Retrying in 1000ms...\n" +
                  error_report(
                      "Credential conflict. Try disconnecting existing connections to the server first.\n"
                      "  Windows uses one user name per server in a logon session, and another user name holds "
                      "fileserver in this one, through a connection that is not listed here; `net use` shows every "
                      "connection.\n"
                      "  Disconnect it with: net use \\\\fileserver\\<share> /delete\n"
                      "  Or reach the server under another name, such as its IP address or a DNS alias, which "
                      "Windows counts as another server."));
    // The default delay of 1000 ms is waited out between attempts only, and the fake clock notes
    // it without any real waiting.
    EXPECT_EQ(f.clock.sleeps, (std::vector<std::uint64_t>{1000, 1000}));
}


// A refused password is remembered for reconnect (in the user's registry,
// where a roaming folder out of reach cannot lose it); map tries it once more
// (a person is there to see the answer) and forgets the refusal once it works.
TEST(MapCommand, RefusedPasswordIsRememberedTriedOnceAndForgottenWhenItWorks) {
    fakes::FakeSystem f;
    f.credentials.put(kTarget, R"(CORP\jdoe)", "hunter2");
    // The failure covers a single attempt. It is used up by the first run, so each later run that
    // is meant to fail needs its own.
    f.network.fail_adds({fakes::os_error(ErrorKind::LogonFailure, 1326)});

    EXPECT_EQ(run_map(f, {}), 1);
    const auto& refused = f.user_records.keys["RefusedCredentials"];
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.begin()->first, kTarget);
    // The record under the target's name holds user, path, service name, error number and time.
    // The last two come back in the warning of the next run.
    EXPECT_EQ(refused.begin()->second,
              (std::vector<std::string>{R"(CORP\jdoe)", R"(\\fileserver\projects)",
                                        "Norvex___fileserver_projects_CORP_jdoe", "1326",
                                        "2025-03-14 09:26:53 UTC"}));

    // Refused before: one attempt only, even for an answer that is otherwise retried.
    f.err.text.clear();
    // Calls pile up across runs; without this the count below would include the first attempt.
    f.network.calls.clear();
    // Error 53 is retried in ConnectionFailureFollowsRetrievalAndWarnings, so a single call here
    // shows that the remembered refusal, and not the kind of error, limits the attempts.
    f.network.fail_adds({fakes::os_error(ErrorKind::NetworkUnreachable, 53)});
    EXPECT_EQ(run_map(f, {}), 1);
    EXPECT_EQ(f.network.calls.size(), 1u);
    EXPECT_EQ(f.err.text, "[WARNING] This password was refused before (2025-03-14 09:26:53 UTC, error 1326): making "
                          "one attempt only\n" +
                              error_report("Failed to map network share after 1 attempts. Final error: 53 (0x35)"));
    // An unreachable network says nothing about the password, so the refusal stays on record.
    EXPECT_EQ(f.user_records.count("RefusedCredentials"), 1u);

    // No failure is queued any more, so the connection works, and only this success removes the
    // record.
    EXPECT_EQ(run_map(f, {}), 0);
    EXPECT_EQ(f.user_records.count("RefusedCredentials"), 0u);
}

// With the user's registry out of reach the refusal goes to the file beside
// the registry; with neither, map's error says the next run would try again.
TEST(MapCommand, RefusalThatCannotBeRecordedAnywhereIsPartOfTheError) {
    const std::string refusals = R"(C:\Users\jdoe\AppData\Roaming\Norvex\refused_credentials.json)";
    fakes::FakeSystem f;
    f.credentials.put(kTarget, R"(CORP\jdoe)", "hunter2");
    // Blocks the first place for the record, so the first run has to fall back to the file.
    f.user_records.fail_write = fakes::access_denied();
    f.network.fail_adds({fakes::os_error(ErrorKind::LogonFailure, 1326)});

    EXPECT_EQ(run_map(f, {}), 1);
    ASSERT_TRUE(f.files.files.contains(refusals));
    EXPECT_NE(f.files.files.at(refusals).find("\"error\": 1326"), std::string::npos);

    // Removes the refusal the first run recorded, so the second starts without one, and then makes
    // the file unwritable too. With the user's registry still failing, neither place is left.
    f.files.files.erase(refusals);
    f.files.write_errors[refusals] = fakes::access_denied();
    f.err.text.clear();
    f.network.fail_adds({fakes::os_error(ErrorKind::LogonFailure, 1326)});
    EXPECT_EQ(run_map(f, {}), 1);
    // The refusal itself comes first, then the notice that it was not recorded, followed by the
    // reason for each place. The text compared stops after the registry's reason, where that of
    // the file begins.
    EXPECT_NE(f.err.text.find("[ERROR] Invalid credentials for user 'CORP\\jdoe'. The stored password may be "
                              "incorrect.\nThe refusal of the password of CORP\\jdoe on \\\\fileserver\\projects "
                              "could be recorded nowhere, so the next run would try it again: the user's registry: "
                              "System failure 5. (os error 5); "),
              std::string::npos)
        << f.err.text;
    // Two runs, two events: the first refusal was recorded in the file and the second nowhere.
    EXPECT_EQ(f.events.events.size(), 2u);  // each refusal is reported all the same
}

}  // namespace
}  // namespace norvex
