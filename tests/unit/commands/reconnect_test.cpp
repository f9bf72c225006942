#include <gtest/gtest.h>

#include "command_test_support.h"
#include "vault/vault.h"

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
    EXPECT_EQ(added(), (std::vector<std::string>{R"(W: \\nas01\backup CORP\ops secret persistent)",
                                                 R"(Y: \\NAS01\Home\ CORP\jdoe secret persistent)"}));
    EXPECT_EQ(fake.files.replaces, 0);
}

TEST_F(ReconnectCommand, NothingRemembered) {
    connect("U:", R"(\\nas01\tmp)");
    ASSERT_TRUE(reconnect());
    EXPECT_EQ(out(), "[INFO] No remembered network drives to reconnect\n");
    EXPECT_TRUE(fake.network.calls.empty());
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

// One drive's failure does not stop the others; the closing count becomes the
// error, so the exit status tells a logon script that something is missing.
TEST_F(ReconnectCommand, FailuresAreReportedAndCountedAfterTryingEveryDrive) {
    remember("X:", R"(\\fileserver\projects)");
    remember("Y:", R"(\\nas01\home)");
    remember("Z:", R"(\\nas01\backup)");
    write_registry({kProjects, kHome, kBackup});
    for (const auto& r : {kProjects, kHome, kBackup}) store(r);
    fake.credentials.fail_read_for[kBackup.username + "." + kBackup.service_name] = fakes::no_logon_session();
    fake.network.fail_adds({os_error(ErrorKind::AccessDenied, 5)});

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
                     "[WARNING] Z: was not reconnected: Failed to access Windows Credential Manager: " +
                         vault::VaultError::from_system(fakes::no_logon_session()).text()}));
    EXPECT_EQ(fake.network.calls.size(), 2u);
}

TEST_F(ReconnectCommand, RetriesWithMapsPausesUpToTheGivenCount) {
    remember("Y:", R"(\\nas01\home)");
    write_registry({kHome});
    store(kHome);
    fake.network.fail_adds({os_error(ErrorKind::Other, 1222), os_error(ErrorKind::Other, 1222),
                            os_error(ErrorKind::Other, 1222)});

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
    auto r = reconnect();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "System failure 32. (os error 32)");

    fake.network.enumerate_error = os_error(ErrorKind::Other, 1222);
    r = reconnect();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Cannot list the network drives: System failure 1222. (os error 1222)");
    EXPECT_TRUE(fake.network.calls.empty());
}

}  // namespace
}  // namespace norvex::testing
