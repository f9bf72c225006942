#include <gtest/gtest.h>


#include "command_test_support.h"
#include "vault/vault.h"

#include <algorithm>
#include <map>

namespace norvex::testing {
namespace {

using fakes::os_error;
using platform::ConnectMode;
using platform::NetResource;

const auto kProjects = record(R"(CORP\jdoe)", R"(\\fileserver\projects)", "Norvex___fileserver_projects_CORP_jdoe");
const auto kProjectsAdmin =
    record(R"(CORP\admin)", R"(\\fileserver\projects)", "Norvex___fileserver_projects_CORP_admin");
const auto kHome = record(R"(CORP\jdoe)", R"(\\nas01\home)", "Norvex___nas01_home_CORP_jdoe");
const auto kBackup = record(R"(CORP\ops)", R"(\\nas01\backup)", "Norvex___nas01_backup_CORP_ops");
const auto kBackupJdoe = record(R"(CORP\jdoe)", R"(\\nas01\backup)", "Norvex___nas01_backup_CORP_jdoe");

class ReconnectCommand : public CommandTest {
protected:
    Result<void> reconnect(std::optional<std::string> retries = std::nullopt) {
        return commands::run_reconnect(fake.sys, retries ? command_args("reconnect", {{"max-retries", *retries}})
                                                         : command_args("reconnect"));
    }
    Result<void> reconnect_with(std::initializer_list<const char*> flags, std::string retries = "30") {
        return commands::run_reconnect(fake.sys, command_args("reconnect", {{"max-retries", retries}}, flags));
    }
    void remember(std::string letter, std::string remote) {
        fake.network.remembered.push_back({std::move(letter), std::move(remote), "Test Network"});
    }
    void connect(std::string letter, std::string remote) {
        fake.network.connected.push_back({std::move(letter), std::move(remote), "Test Network"});
    }
    std::vector<std::string> added() const {
        std::vector<std::string> calls;
        for (const auto& c : fake.network.calls)
            calls.push_back(c.local_name + " " + c.remote_name + " " + c.user_name + " " + c.password +
                            (c.mode == ConnectMode::Persistent ? " persistent" : " temporary"));
        return calls;
    }
};

TEST_F(ReconnectCommand, ConnectsEachRememberedDriveWithItsOneStoredPassword) {
    // Z: connected already; Y: one password (remembered with a trailing
    // backslash); X: nothing stored; V: two passwords; W: remembered for
    // CORP\ops, whose record is chosen over jdoe's; U: a temporary connection,
    // not reconnect's business.
    remember("Z:", R"(\\fileserver\projects)");
    connect("Z:", R"(\\fileserver\projects)");
    remember("Y:", R"(\\NAS01\Home\)");
    remember("X:", R"(\\nas01\scratch)");
    remember("V:", R"(\\fileserver\projects)");
    remember("W:", R"(\\nas01\backup)");
    connect("U:", R"(\\nas01\tmp)");
    fake.network.remembered_users["W:"] = R"(corp\OPS)";
    write_registry({kProjects, kProjectsAdmin, kHome, kBackupJdoe, kBackup});
    for (const auto& r : {kProjects, kProjectsAdmin, kHome, kBackupJdoe, kBackup}) store(r);

    ASSERT_TRUE(reconnect());
    EXPECT_EQ(out(), lines({"Reconnecting remembered network drives...",
                            "",
                            R"([INFO] V: skipped: several stored credentials for \\fileserver\projects; map it by hand with one of:)",
                            R"(  norvex map -d V: -u CORP\jdoe -r \\fileserver\projects --persistent)",
                            R"(  norvex map -d V: -u CORP\admin -r \\fileserver\projects --persistent)",
                            R"(Reconnecting W: to \\nas01\backup as CORP\ops...)",
                            "[SUCCESS] Network share mapped successfully to W: (persistent)",
                            R"([INFO] X: skipped: no password stored for \\nas01\scratch)",
                            R"(Reconnecting Y: to \\NAS01\Home\ as CORP\jdoe...)",
                            "[SUCCESS] Network share mapped successfully to Y: (persistent)",
                            R"([INFO] Z: is connected already (\\fileserver\projects))",
                            "",
                            "[SUCCESS] Remembered drives: 2 reconnected, 2 skipped, 1 connected already"}));
    EXPECT_EQ(fake.err.text, "");
    // The share as Windows remembers it; the user and password of the one record.
    // Drives connect in parallel, so the calls come in any order.
    auto calls = added();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{R"(W: \\nas01\backup CORP\ops secret persistent)",
                                               R"(Y: \\NAS01\Home\ CORP\jdoe secret persistent)"}));
    EXPECT_EQ(fake.files.replaces, 0);
}

TEST_F(ReconnectCommand, NothingRemembered) {
    connect("U:", R"(\\nas01\tmp)");
    ASSERT_TRUE(reconnect());
    EXPECT_EQ(out(), "[INFO] No remembered network drives to reconnect\n");
    EXPECT_TRUE(fake.network.calls.empty());
}

// Elevated, the drives come back in the elevated session only: one warning
// says so before the first connection, and only when there is one to make.
TEST_F(ReconnectCommand, ElevatedConsoleWarnsBeforeReconnecting) {
    fake.diagnostics.elevation_answer = platform::Elevation::Full;
    ASSERT_TRUE(reconnect());
    EXPECT_EQ(fake.err.text, "");

    remember("Y:", R"(\\nas01\home)");
    write_registry({kHome});
    store(kHome);
    ASSERT_TRUE(reconnect());
    EXPECT_TRUE(fake.err.text.starts_with("[WARNING] This console is elevated (run as administrator)"))
        << fake.err.text;
    EXPECT_EQ(added(), (std::vector<std::string>{R"(Y: \\nas01\home CORP\jdoe secret persistent)"}));
}

TEST_F(ReconnectCommand, RememberedUserWithoutAPasswordIsSkipped) {
    remember("W:", R"(\\nas01\backup)");
    fake.network.remembered_users["W:"] = R"(CORP\nobody)";
    write_registry({kBackup});
    store(kBackup);

    ASSERT_TRUE(reconnect());
    EXPECT_EQ(out(), lines({"Reconnecting remembered network drives...", "",
                            R"([INFO] W: skipped: no password stored for CORP\nobody on \\nas01\backup)", "",
                            "[SUCCESS] Remembered drives: 0 reconnected, 1 skipped, 0 connected already"}));
    EXPECT_TRUE(fake.network.calls.empty());
}

// A credential that holds no password (not UTF-16 text, or a NUL that would
// cut it short) keeps its drive away: a failure with the commands that mend
// it, shown by a quiet run too, never a drive passed over.
TEST_F(ReconnectCommand, ACredentialThatHoldsNoPasswordIsAFailureSayingSo) {
    const std::vector<std::vector<unsigned char>> blobs = {{0x41}, {'p', 0, 0, 0, 'w', 0}};
    for (const auto& blob : blobs) {
        fake.err.text.clear();
        fake.events.events.clear();
        fake.network.remembered.clear();
        remember("W:", R"(\\nas01\backup)");
        write_registry({kBackup});
        fake.credentials.store[kBackup.key.username() + "." + kBackup.service_name] = {"CORP\\ops", "x", blob};

        auto r = commands::run_reconnect(fake.sys, command_args("reconnect", {}, {"quiet"}));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text,
                  "1 remembered drive(s) could not be reconnected (0 reconnected, 0 skipped, 0 connected already)");
        EXPECT_EQ(out(), "");
        const std::string text = R"(what is stored for CORP\ops on \\nas01\backup is not a password; store it )"
                                 R"(again with: norvex store -u CORP\ops -r \\nas01\backup (or remove it: norvex )"
                                 R"(delete -u CORP\ops -r \\nas01\backup))";
        EXPECT_EQ(fake.err.text, lines({"[WARNING] W: was not reconnected: " + text}));
        ASSERT_EQ(fake.events.events.size(), 2u);
        EXPECT_EQ(fake.events.events[0].id, platform::EventId::DriveFailed);
        EXPECT_EQ(fake.events.events[1].id, platform::EventId::ReconnectFailed);
        EXPECT_EQ(fake.events.events[1].type, platform::EventType::Warning);
        EXPECT_NE(fake.events.events[1].text.find(R"(W: \\nas01\backup: )" + text), std::string::npos)
            << fake.events.events[1].text;
        EXPECT_TRUE(fake.network.calls.empty());
    }
}

// The registry is an index: cut short, or unreadable, it does not make a stored
// password look missing. The drive's password is found in the vault under the
// name its user (the remembered one, or any with a credential of that name)
// and share give it, and the run says once that the registry could not be read.
class ReconnectWithoutRegistry : public ReconnectCommand {
protected:
    void expect_found_in_vault(const std::string& why) {
        remember("Y:", R"(\\nas01\home)");
        remember("Z:", R"(\\fileserver\projects)");
        fake.network.remembered_users["Z:"] = R"(CORP\jdoe)";
        store(kHome);
        store(kProjects);
        store(kProjectsAdmin);  // another user's: Z: is remembered for jdoe

        ASSERT_TRUE(commands::run_reconnect(fake.sys, command_args("reconnect", {}, {"quiet"})));
        auto calls = added();
        std::sort(calls.begin(), calls.end());
        EXPECT_EQ(calls, (std::vector<std::string>{R"(Y: \\nas01\home CORP\jdoe secret persistent)",
                                                   R"(Z: \\fileserver\projects CORP\jdoe secret persistent)"}));
        EXPECT_EQ(fake.err.text, "[WARNING] The credential registry cannot be read (" + why +
                                     "), so stored passwords are looked up in Windows Credential Manager by "
                                     "user and share\n");
    }
};

TEST_F(ReconnectWithoutRegistry, CutShort) {
    fake.files.files[kRegistryPath] = "[{\"username\": \"CORP";
    expect_found_in_vault(std::string(kRegistryPath) + " is not valid JSON");
}

TEST_F(ReconnectWithoutRegistry, Unreadable) {
    write_registry({kHome, kProjects});
    fake.files.read_errors[kRegistryPath] = fakes::access_denied();
    expect_found_in_vault("System failure 5. (os error 5)");
}

// One drive's failure does not stop the others; the closing count becomes the
// error, so the exit status tells a logon script that something is missing.
TEST_F(ReconnectCommand, FailuresAreReportedAndCountedAfterTryingEveryDrive) {
    remember("X:", R"(\\fileserver\projects)");
    remember("Y:", R"(\\nas01\home)");
    remember("Z:", R"(\\nas01\backup)");
    write_registry({kProjects, kHome, kBackup});
    for (const auto& r : {kProjects, kHome, kBackup}) store(r);
    fake.credentials.fail_read_for[kBackup.key.username() + "." + kBackup.service_name] = fakes::no_logon_session();
    // By share: which server's check answers first decides which drive goes first.
    fake.network.fail_all_adds_for(kProjects.key.remote_path(), os_error(ErrorKind::AccessDenied, 5), 1);

    auto r = reconnect();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "2 remembered drive(s) could not be reconnected (1 reconnected, 0 skipped, 0 connected "
                              "already)");
    EXPECT_EQ(out(), lines({"Reconnecting remembered network drives...", "",
                            R"(Reconnecting X: to \\fileserver\projects as CORP\jdoe...)",
                            R"(Reconnecting Y: to \\nas01\home as CORP\jdoe...)",
                            "[SUCCESS] Network share mapped successfully to Y: (persistent)", ""}));
    EXPECT_EQ(fake.err.text,
              lines({R"([WARNING] X: was not reconnected: Access denied. Check credentials and permissions for )"
                     R"('\\fileserver\projects')",
                     "[WARNING] Z: was not reconnected: " +
                         vault::VaultError::from_system(fakes::no_logon_session()).text()}));
    EXPECT_EQ(fake.network.calls.size(), 2u);
}

TEST_F(ReconnectCommand, RetriesWithMapsPausesUpToTheGivenCount) {
    remember("Y:", R"(\\nas01\home)");
    write_registry({kHome});
    store(kHome);
    fake.network.fail_adds({os_error(ErrorKind::NetworkUnreachable, 1222), os_error(ErrorKind::NetworkUnreachable, 1222),
                            os_error(ErrorKind::NetworkUnreachable, 1222)});

    auto r = reconnect("2");
    ASSERT_FALSE(r);
    EXPECT_EQ(fake.network.calls.size(), 2u);
    EXPECT_EQ(fake.clock.sleeps, std::vector<std::uint64_t>{1000});
    EXPECT_EQ(fake.err.text,
              lines({"[WARNING] Attempt 1/2 failed with error 1222 (0x4C6). Retrying in 1000ms...",
                     "[WARNING] Y: was not reconnected: Failed to map network share after 2 attempts. Final error: "
                     "1222 (0x4C6)"}));

    fake.network.calls.clear();
    fake.err.text.clear();
    ASSERT_TRUE(reconnect());  // the last scripted failure, then success
    EXPECT_EQ(fake.network.calls.size(), 2u);
}

TEST_F(ReconnectCommand, FailedEnumerationOrRegistryIsAnError) {
    remember("Y:", R"(\\nas01\home)");
    write_registry({kHome});
    fake.files.read_errors[kRegistryPath] = os_error(ErrorKind::Other, 32);
    fake.credentials.fail_enumerate = fakes::no_logon_session();
    auto r = reconnect();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "The credential registry cannot be read (System failure 32. (os error 32)), nor can "
                              "Windows Credential Manager list the stored passwords: System failure 1312. (os error "
                              "1312)");

    fake.network.enumerate_error = os_error(ErrorKind::Other, 1222);
    r = reconnect();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Cannot list the network drives: System failure 1222. (os error 1222)");
    EXPECT_TRUE(fake.network.calls.empty());
}

// Names the profile holds that are no drive letter (HKCU\Network\1, \!, \ä, an
// ESC) are never connected, whatever is stored for their share; they are
// reported escaped and counted as skipped.
TEST_F(ReconnectCommand, NamesThatAreNoDriveLetterAreNeverConnected) {
    for (const char* name : {"1:", "!:", "\xc3\xa4:", "\x1b:"}) remember(name, R"(\\fileserver\projects)");
    write_registry({kProjects});
    store(kProjects);

    ASSERT_TRUE(reconnect());
    EXPECT_TRUE(fake.network.calls.empty());
    EXPECT_EQ(fake.credentials.reads, 0);
    auto skipped = [](const std::string& shown) {
        return "[INFO] " + shown + " skipped: not a drive letter (A: to Z:), so norvex does not connect it";
    };
    EXPECT_EQ(out(), lines({"Reconnecting remembered network drives...", "", skipped("<U+001B>:"), skipped("!:"),
                            skipped("1:"), skipped("\xc3\xa4:"), "",
                            "[SUCCESS] Remembered drives: 0 reconnected, 4 skipped, 0 connected already"}));
}

TEST_F(ReconnectCommand, DrivesAreConnectedAtTheSameTimeAndPrintedInLetterOrder) {
    const auto a = record(R"(CORP\a)", R"(\\srv1\a)", "Norvex___srv1_a_CORP_a");
    const auto b = record(R"(CORP\b)", R"(\\srv2\b)", "Norvex___srv2_b_CORP_b");
    const auto c = record(R"(CORP\c)", R"(\\srv2\c)", "Norvex___srv2_c_CORP_c");
    for (const auto& [letter, r] : {std::pair{"X:", a}, std::pair{"Y:", b}, std::pair{"Z:", c}}) {
        remember(letter, r.key.remote_path());
        store(r);
    }
    write_registry({a, b, c});
    fake.network.adds_meet = 3;  // each add waits for the other two: all three in flight at once

    ASSERT_TRUE(reconnect());
    EXPECT_FALSE(fake.network.adds_did_not_meet);
    EXPECT_EQ(fake.network.most_adds_at_once, 3);
    EXPECT_EQ(out(), lines({"Reconnecting remembered network drives...", "",
                            R"(Reconnecting X: to \\srv1\a as CORP\a...)",
                            "[SUCCESS] Network share mapped successfully to X: (persistent)",
                            R"(Reconnecting Y: to \\srv2\b as CORP\b...)",
                            "[SUCCESS] Network share mapped successfully to Y: (persistent)",
                            R"(Reconnecting Z: to \\srv2\c as CORP\c...)",
                            "[SUCCESS] Network share mapped successfully to Z: (persistent)", "",
                            "[SUCCESS] Remembered drives: 3 reconnected, 0 skipped, 0 connected already"}));
    ASSERT_EQ(fake.events.events.size(), 1u);
    EXPECT_EQ(fake.events.events[0].source, "Norvex");
    EXPECT_EQ(fake.events.events[0].type, platform::EventType::Information);
    EXPECT_EQ(fake.events.events[0].text,
              "norvex reconnect: remembered drives: 3 reconnected, 0 skipped, 0 connected already");
}

// Only the first drive of a server that does not answer keeps trying it; the
// others make one attempt each and then wait for its verdict.
TEST_F(ReconnectCommand, AServerThatDoesNotAnswerIsRetriedByOneDriveOnly) {
    const auto a = record(R"(CORP\a)", R"(\\down\a)", "Norvex___down_a_CORP_a");
    const auto b = record(R"(CORP\b)", R"(\\DOWN\b)", "Norvex___DOWN_b_CORP_b");
    const auto c = record(R"(CORP\c)", R"(\\up\c)", "Norvex___up_c_CORP_c");
    for (const auto& [letter, r] : {std::pair{"X:", a}, std::pair{"Y:", b}, std::pair{"Z:", c}}) {
        remember(letter, r.key.remote_path());
        store(r);
    }
    write_registry({a, b, c});
    const Error down = os_error(ErrorKind::NetworkUnreachable, 53);
    fake.network.fail_all_adds_for(a.key.remote_path(), down);
    fake.network.fail_all_adds_for(b.key.remote_path(), down);

    auto r = reconnect("3");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "2 remembered drive(s) could not be reconnected (1 reconnected, 0 skipped, 0 connected "
                              "already)");
    std::map<std::string, int> calls;
    for (const auto& call : fake.network.calls) ++calls[call.local_name];
    EXPECT_EQ(calls, (std::map<std::string, int>{{"X:", 3}, {"Y:", 1}, {"Z:", 1}}));
    const std::string final_error = "Failed to map network share after 3 attempts. Final error: 53 (0x35)";
    EXPECT_EQ(fake.err.text,
              lines({"[WARNING] Attempt 1/3 failed with error 53 (0x35). Retrying in 1000ms...",
                     "[WARNING] Attempt 2/3 failed with error 53 (0x35). Retrying in 1000ms...",
                     "[WARNING] X: was not reconnected: " + final_error,
                     "[WARNING] Attempt 1/3 failed with error 53 (0x35). Retrying in 1000ms...",
                     "[WARNING] Y: was not reconnected: its server did not answer the attempts made for X: " +
                         final_error}));
    ASSERT_EQ(fake.events.events.size(), 3u);  // X:'s, Y:'s and the run's
    EXPECT_EQ(fake.events.events[2].type, platform::EventType::Warning);
    EXPECT_EQ(fake.events.events[2].text,
              "norvex reconnect: 2 remembered drive(s) could not be reconnected (1 reconnected, 0 skipped, 0 "
              "connected already)\r\n"
              R"(X: \\down\a: )" + final_error + "\r\n" +
              R"(Y: \\DOWN\b: its server did not answer the attempts made for X: )" + final_error);
}

// A refused password is tried once: the user's other drives are skipped, and
// later runs leave the credential alone until a new password is stored.
TEST_F(ReconnectCommand, ARefusedPasswordIsNotTriedAgain) {
    const auto ops = record(R"(CORP\ops)", R"(\\nas01\ops)", "Norvex___nas01_ops_CORP_ops");
    remember("W:", kHome.key.remote_path());
    remember("X:", kBackupJdoe.key.remote_path());
    remember("Y:", kProjects.key.remote_path());
    remember("Z:", ops.key.remote_path());
    write_registry({kHome, kBackupJdoe, kProjects, ops});
    for (const auto& r : {kHome, kBackupJdoe, kProjects, ops}) store(r);
    fake.network.fail_all_adds_for(kHome.key.remote_path(), os_error(ErrorKind::LogonFailure, 1326));
    // Only nas01 answers its check, so jdoe's password goes there first, as
    // W:; were fileserver's check first to answer, Y: would go first.
    fake.network.answer_port("fileserver", platform::PortAnswer::Refused, 10061);

    auto r = reconnect();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "3 remembered drive(s) could not be reconnected (1 reconnected, 2 skipped, 0 connected "
                              "already)");
    // One logon of jdoe's, the refused one.
    std::vector<std::string> tried;
    for (const auto& call : fake.network.calls) tried.push_back(call.local_name);
    std::sort(tried.begin(), tried.end());
    EXPECT_EQ(tried, (std::vector<std::string>{"W:", "Z:"}));
    const std::string skipped =
        R"(skipped: the stored password of CORP\jdoe was refused on \\nas01\home (error 1326); store the new one )"
        R"(with: norvex store -u CORP\jdoe -r \\nas01\home (or try it again with: norvex reconnect --retry-refused))";
    EXPECT_EQ(fake.err.text,
              lines({R"([WARNING] W: was not reconnected: Invalid credentials for user 'CORP\jdoe'. The stored )"
                     "password may be incorrect.",
                     "[WARNING] X: " + skipped, "[WARNING] Y: " + skipped}));
    // The refusal is of the password: jdoe's three credentials that hold it are
    // each held back, in the user's registry; ops's is not.
    const auto& refused = fake.user_records.keys["RefusedCredentials"];
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused.at("CORP\\jdoe.Norvex___nas01_home_CORP_jdoe"),
              (std::vector<std::string>{"CORP\\jdoe", "\\\\nas01\\home", "Norvex___nas01_home_CORP_jdoe", "1326",
                                        "2025-03-14 09:26:53 UTC"}));

    // The next run tries none of jdoe's drives, each held back by its own
    // record; Z: is connected by now.
    fake.network.calls.clear();
    fake.err.text.clear();
    ASSERT_FALSE(reconnect());
    EXPECT_TRUE(fake.network.calls.empty());
    auto skipped_on = [](const std::string& share) {
        return "skipped: the stored password of CORP\\jdoe was refused on " + share +
               " (error 1326); store the new one with: norvex store -u CORP\\jdoe -r " + share +
               " (or try it again with: norvex reconnect --retry-refused)";
    };
    EXPECT_EQ(fake.err.text, lines({"[WARNING] W: " + skipped, "[WARNING] X: " + skipped_on(R"(\\nas01\backup)"),
                                    "[WARNING] Y: " + skipped_on(R"(\\fileserver\projects)")}));

    // Asked to, it tries again; a password that now works clears the refusal.
    fake.network.add_outcomes_for.clear();
    ASSERT_TRUE(reconnect_with({"retry-refused"}));
    EXPECT_EQ(fake.network.calls.size(), 3u);
    EXPECT_EQ(fake.user_records.count("RefusedCredentials"), 0u);
}

// The account may not log on there this way: its password was right, so it is
// not held back, but no attempt in this run can change the answer.
TEST_F(ReconnectCommand, ALogonTypeNotGrantedEndsTheDriveAndHoldsNoPasswordBack) {
    remember("W:", kHome.key.remote_path());
    write_registry({kHome});
    store(kHome);
    fake.network.fail_all_adds_for(kHome.key.remote_path(), os_error(ErrorKind::LogonTypeNotGranted, 1385));
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        fake.network.calls.clear();
        ASSERT_FALSE(reconnect());
        EXPECT_EQ(fake.network.calls.size(), 1u);
        EXPECT_FALSE(fake.files.files.contains(std::string(kRegistryFolder) + "\\refused_credentials.json"));
    }
}

TEST_F(ReconnectCommand, QuietPrintsOnlyTheWarningsOfDrivesThatFailed) {
    remember("X:", kProjects.key.remote_path());
    remember("Y:", kBackup.key.remote_path());
    remember("Z:", R"(\\nas01\scratch)");
    write_registry({kProjects, kBackup});
    for (const auto& r : {kProjects, kBackup}) store(r);
    // X: succeeds on its second attempt; Y: fails.
    fake.network.add_outcomes_for[kProjects.key.remote_path()] = {os_error(ErrorKind::NetworkUnreachable, 53)};
    fake.network.fail_all_adds_for(kBackup.key.remote_path(), os_error(ErrorKind::AccessDenied, 5));

    auto r = reconnect_with({"quiet"});
    ASSERT_FALSE(r);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(fake.err.text, lines({R"([WARNING] Y: was not reconnected: Access denied. Check credentials and )"
                                    R"(permissions for '\\nas01\backup')"}));
    ASSERT_EQ(fake.events.events.size(), 3u);  // Y:'s, Z:'s and the run's
    EXPECT_EQ(fake.events.events[2].text,
              "norvex reconnect: 1 remembered drive(s) could not be reconnected (1 reconnected, 1 skipped, 0 "
              "connected already)\r\n"
              R"(Y: \\nas01\backup: Access denied. Check credentials and permissions for '\\nas01\backup')"
              "\r\n"
              R"(Z: \\nas01\scratch: skipped, no password stored)");

    // All well: nothing at all.
    fake.err.text.clear();
    fake.network.add_outcomes_for.clear();
    fake.events.fail = os_error(ErrorKind::AccessDenied, 5);
    fake.network.remembered.pop_back();  // Z:
    ASSERT_TRUE(reconnect_with({"quiet"}));
    EXPECT_EQ(out(), "");
    // Except that the run could not be recorded.
    EXPECT_EQ(fake.err.text, "[WARNING] The run could not be recorded in the Application event log: System failure "
                             "5. (os error 5)\n");
}

}  // namespace
}  // namespace norvex::testing

namespace norvex::testing {
namespace {

// On a console a live drive is shown as soon as it is connected, not behind a
// dead server's retries, and one status line says what is awaited meanwhile.
TEST_F(ReconnectCommand, OnAConsoleEachDriveIsShownWhenItIsDone) {
    const auto dead = record(R"(CORP\jdoe)", R"(\\dead\g)", "Norvex___dead_g_CORP_jdoe");
    const auto live = record(R"(CORP\jdoe)", R"(\\live\l)", "Norvex___live_l_CORP_jdoe");
    remember("G:", dead.key.remote_path());
    remember("L:", live.key.remote_path());
    store(dead);
    store(live);
    write_registry({dead, live});
    fake.network.fail_all_adds_for(dead.key.remote_path(), os_error(ErrorKind::NetworkUnreachable, 53));
    fake.out.terminal = true;

    ASSERT_FALSE(reconnect("3"));
    EXPECT_NE(out().find("\rWaiting for dead (G:): attempt 2 of 3 in 1 s"), std::string::npos) << out();
    // What the console shows in the end: complete lines, L: first, no status left.
    EXPECT_EQ(screen(out()),
              lines({"Reconnecting remembered network drives...", "", R"(Reconnecting L: to \\live\l as CORP\jdoe...)",
                     "[SUCCESS] Network share mapped successfully to L: (persistent)",
                     R"(Reconnecting G: to \\dead\g as CORP\jdoe...)", ""}));
}

}  // namespace
}  // namespace norvex::testing
