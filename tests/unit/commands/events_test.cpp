// The events that reconnect and apply leave in the Application log: each run's
// one event under its documented ID, one per drive that failed or was skipped,
// and the refusal of a stored password.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_test_support.h"
#include "mapping/run_event.h"

namespace norvex::testing {
namespace {

using fakes::os_error;
using platform::EventId;

class RunEvents : public CommandTest {
protected:
    const std::string kProfile = R"(C:\drives.json)";
    const registry::CredentialEntry kHome = record(R"(CORP\jdoe)", R"(\\nas01\home)", "Norvex___nas01_home_CORP_jdoe");

    void profile(const std::string& entries) {
        fake.files.files[kProfile] = R"({"version": 1, "drives": [)" + entries + "]}";
    }
    Result<void> apply(std::initializer_list<const char*> flags = {}) {
        return commands::run_apply(fake.sys, command_args("apply", {{"profile", kProfile}}, flags));
    }
    std::vector<EventId> ids() const {
        std::vector<EventId> ids;
        for (const auto& e : fake.events.events) ids.push_back(e.id);
        return ids;
    }
};

TEST_F(RunEvents, ReconnectWritesOneOnSuccessAndTwoOnFailure) {
    ASSERT_TRUE(commands::run_reconnect(fake.sys, command_args("reconnect")));
    remember("W:", kHome.key.remote_path());
    write_registry({kHome});
    store(kHome);
    fake.network.fail_all_adds_for(kHome.key.remote_path(), os_error(ErrorKind::AccessDenied, 5));
    ASSERT_FALSE(commands::run_reconnect(fake.sys, command_args("reconnect")));
    EXPECT_EQ(ids(),
              (std::vector<EventId>{EventId::ReconnectSucceeded, EventId::DriveFailed, EventId::ReconnectFailed}));
}

// What an administrator alerts on: the user, the share and Windows' answer, as
// separate inserts, once the refusal is on record.
TEST_F(RunEvents, ARefusedPasswordIsRecordedAsItsOwnEvent) {
    remember("W:", kHome.key.remote_path());
    write_registry({kHome});
    store(kHome);
    const Error refused = os_error(ErrorKind::LogonFailure, 1326);
    fake.network.fail_all_adds_for(kHome.key.remote_path(), refused);

    ASSERT_FALSE(commands::run_reconnect(fake.sys, command_args("reconnect")));
    ASSERT_EQ(ids(), (std::vector<EventId>{EventId::PasswordRefused, EventId::DriveFailed, EventId::ReconnectFailed}));
    const auto& event = fake.events.events[0];
    EXPECT_EQ(event.source, "Norvex");
    EXPECT_EQ(event.type, platform::EventType::Warning);
    EXPECT_EQ(event.inserts,
              (std::vector<std::string>{R"(CORP\jdoe)", R"(\\nas01\home)", "1326",
                                        R"(Invalid credentials for user 'CORP\jdoe'. The stored password may be )"
                                        "incorrect."}));

    // Recorded nowhere: the refused try is reported all the same, and the run's
    // error (and its event) says that the next run would try it again.
    fake.events.events.clear();
    fake.user_records.keys.clear();
    fake.user_records.fail_write = os_error(ErrorKind::AccessDenied, 5);
    fake.files.write_errors[std::string(kRegistryFolder) + "\\refused_credentials.json"] =
        os_error(ErrorKind::AccessDenied, 5);
    auto unrecorded = commands::run_reconnect(fake.sys, command_args("reconnect"));
    ASSERT_FALSE(unrecorded);
    EXPECT_NE(unrecorded.error().text.find("could be recorded nowhere, so the next run would try it again"),
              std::string::npos)
        << unrecorded.error().text;
    EXPECT_EQ(ids(), (std::vector<EventId>{EventId::PasswordRefused, EventId::DriveFailed, EventId::ReconnectFailed}));
    EXPECT_NE(fake.events.events.back().text.find("could be recorded nowhere"), std::string::npos);
}

TEST_F(RunEvents, ApplyWritesThreeOrFourWithItsCountsAndNoneForAPlan) {
    profile(R"({"drive": "P:", "path": "\\\\fs\\p"}, {"drive": "S:", "path": "\\\\fs\\s", "user": "u"})");
    ASSERT_TRUE(apply({"quiet"}));
    ASSERT_EQ(ids(), (std::vector<EventId>{EventId::DriveSkipped, EventId::ApplySucceeded}));
    EXPECT_EQ(fake.events.events[1].type, platform::EventType::Information);
    EXPECT_EQ(fake.events.events[1].inserts,
              std::vector<std::string>{R"(norvex apply C:\drives.json: 1 connected, 1 skipped)"
                                       "\r\n"
                                       R"(S: \\fs\s: skipped: no password is stored for u on \\fs\s; store it with: )"
                                       R"(norvex store -u u -r \\fs\s)"});

    fake.events.events.clear();
    fake.network.connected.clear();
    fake.network.fail_adds({os_error(ErrorKind::AccessDenied, 5)});
    ASSERT_FALSE(apply({"quiet"}));
    ASSERT_EQ(ids(), (std::vector<EventId>{EventId::DriveFailed, EventId::DriveSkipped, EventId::ApplyFailed}));
    EXPECT_TRUE(fake.events.events[2].text.starts_with(
        "norvex apply C:\\drives.json: 1 of 2 drive(s) failed (1 skipped, 1 failed)\r\nP: \\\\fs\\p: "))
        << fake.events.events[2].text;

    fake.events.events.clear();
    fake.files.files.erase(kProfile);
    ASSERT_FALSE(apply());
    ASSERT_EQ(ids(), std::vector<EventId>{EventId::ApplyFailed});
    EXPECT_TRUE(fake.events.events[0].text.starts_with("norvex apply C:\\drives.json: Cannot read the drive profile"));

    fake.events.events.clear();
    profile(R"({"drive": "P:", "path": "\\\\fs\\p"})");
    ASSERT_TRUE(apply({"what-if"}));
    EXPECT_TRUE(fake.events.events.empty());
}

// What a fleet's collected logs are queried by: each drive's fields as strings
// of their own, in the documented order, at the level of what happened to it.
TEST_F(RunEvents, EachDriveThatFailedOrWasSkippedHasAnEventOfItsOwn) {
    profile(R"({"drive": "P:", "path": "\\\\fs\\p", "user": "CORP\\jdoe"},
               {"drive": "S:", "path": "\\\\fs\\s", "user": "u"},
               {"drive": "Q:", "path": "\\\\fs\\q"})");
    store(record(R"(CORP\jdoe)", R"(\\fs\p)", "Norvex___fs_p_CORP_jdoe"));
    fake.network.fail_all_adds_for(R"(\\fs\p)", os_error(ErrorKind::AccessDenied, 5));

    ASSERT_FALSE(apply({"quiet"}));
    ASSERT_EQ(ids(), (std::vector<EventId>{EventId::DriveFailed, EventId::DriveSkipped, EventId::ApplyFailed}));
    EXPECT_EQ(fake.events.events[0].type, platform::EventType::Warning);
    EXPECT_EQ(fake.events.events[0].inserts,
              (std::vector<std::string>{"P:", R"(\\fs\p)", R"(CORP\jdoe)", "5",
                                        R"(Access denied. Check credentials and permissions for '\\fs\p')",
                                        R"(apply C:\drives.json)"}));
    EXPECT_EQ(fake.events.events[1].type, platform::EventType::Information);
    EXPECT_EQ(fake.events.events[1].inserts,
              (std::vector<std::string>{"S:", R"(\\fs\s)", "u", "0",
                                        R"(skipped: no password is stored for u on \\fs\s; store it with: )"
                                        R"(norvex store -u u -r \\fs\s)",
                                        R"(apply C:\drives.json)"}));

    // reconnect: a remembered drive with no password stored, which Windows remembers with its user.
    fake.events.events.clear();
    remember("W:", kHome.key.remote_path());
    fake.network.remembered_users["W:"] = R"(CORP\jdoe)";
    ASSERT_TRUE(commands::run_reconnect(fake.sys, command_args("reconnect", {}, {"quiet"})));
    ASSERT_EQ(ids(), (std::vector<EventId>{EventId::DriveSkipped, EventId::ReconnectSucceeded}));
    EXPECT_EQ(fake.events.events[0].inserts,
              (std::vector<std::string>{"W:", R"(\\nas01\home)", R"(CORP\jdoe)", "0", "skipped, no password stored",
                                        "reconnect"}));
}

// A profile of many entries that cannot be brought about does not flood the
// log: the run's own event still lists every one.
TEST_F(RunEvents, DriveEventsAreCappedPerRun) {
    std::string entries;
    for (int i = 0; i < 100; ++i)
        entries += std::string(i ? "," : "") + R"({"drive": "*", "path": "\\\\fs\\s)" + std::to_string(i) +
                   R"(", "user": "u"})";
    profile(entries);
    (void)apply({"quiet"});
    ASSERT_EQ(fake.events.events.size(), mapping::kMaxDriveEvents + 1);
    EXPECT_NE(fake.events.events.back().text.find(R"(\\fs\s99: )"), std::string::npos);
}

}  // namespace
}  // namespace norvex::testing
