/*
 * Makes a mapping to fileserver fail with error 1219 on a fake system and compares the whole
 * message that map_network_drive returns. The message depends on what the fake lists as connected:
 * connections to the same server are named with their users and a command to end each one,
 * otherwise the text points to net use. Both tests go through refused_message, so the fake's
 * connections and users must be set before that call.
 */
#include "mapping/credential_conflict.h"

#include <gtest/gtest.h>

#include "fakes/fake_system.h"
#include "mapping/map_network_drive.h"

namespace norvex::mapping {
namespace {

constexpr const char* kFirstLine = "Credential conflict. Try disconnecting existing connections to the server first.\n";
// Closes the message in both tests and has no line break at its end, unlike the first line.
constexpr const char* kOtherName =
    "  Or reach the server under another name, such as its IP address or a DNS alias, which Windows counts as "
    "another server.";

MapConfig config() {
    MapConfig c;
    c.drive = *identity::DriveLetter::parse("Z:");
    c.remote_path = R"(\\fileserver\projects)";
    c.username = R"(CORP\jdoe)";
    return c;
}

// The conflict comes back from the connection itself, so the routine's message
// is what map, reconnect and apply report.
std::string refused_message(fakes::FakeSystem& f) {
    f.network.fail_adds({fakes::os_error(ErrorKind::SessionCredentialConflict, 1219)});
    auto r = map_network_drive(f.sys, config(), "pw");
    EXPECT_FALSE(r.has_value());
    EXPECT_EQ(f.network.calls.size(), 1u) << "1219 is never retried";
    // The expectation above does not stop the function, so a mapping that succeeded gives an empty
    // text here instead of reading an error that does not exist.
    return r ? std::string() : r.error().text;
}

TEST(CredentialConflict, NamesEveryConnectionToTheServerWithItsUserAndTheWaysOut) {
    fakes::FakeSystem f;
    // The server part is compared whole and without regard to case: FILESERVER matches fileserver,
    // fileserverB does not. The matches must appear in the message in this order.
    f.network.connected = {
        {"y:", R"(\\FILESERVER\home)", "Test Network"},          // user from the connection itself
        {"", R"(\\fileserver\IPC$)", "Test Network"},            // no drive letter
        {"X:", R"(\\nas01\backup)", "Test Network"},             // another server: not named
        {"W:", R"(\\fileserverB\x)", "Test Network"},            // a server whose name merely starts alike
        {"V:", R"(\\fileserver\scratch)", "Test Network"},       // user only as remembered for the drive
        {"U:", "\\\\fileserver\\odd\x1b[2J", "Test Network"},    // unknown user; control characters shown
    };
    // Users are keyed by the local name as listed, or by the remote path where there is no drive
    // letter. V: and U: are left out on purpose: V: falls back to the remembered user set below,
    // and U: has neither, so its user is unknown. X: has a user but must still not appear.
    f.diagnostics.connection_users = {{"y:", R"(CORP\admin)"}, {R"(\\fileserver\IPC$)", R"(CORP\svc)"},
                                      {"X:", R"(CORP\ops)"}};
    f.network.remembered_users["V:"] = R"(CORP\old)";

    // The drive listed as y: is shown as Y:, and the escape byte 0x1b as the visible text
    // <U+001B>. Connections with a letter get an unmap command, while the one without can only be
    // named by its share, through net use.
    EXPECT_EQ(refused_message(f),
              std::string(kFirstLine) +
                  "  Windows uses one user name per server in a logon session, and this session is connected to "
                  "fileserver already:\n"
                  R"(    Y: \\FILESERVER\home (user CORP\admin))" "\n"
                  R"(    \\fileserver\IPC$ (no drive letter, user CORP\svc))" "\n"
                  R"(    V: \\fileserver\scratch (user CORP\old))" "\n"
                  R"(    U: \\fileserver\odd<U+001B>[2J (user unknown))" "\n"
                  "  Either disconnect them:\n"
                  "    norvex unmap -d Y:\n"
                  R"(    net use \\fileserver\IPC$ /delete)" "\n"
                  "    norvex unmap -d V:\n"
                  "    norvex unmap -d U:\n" +
                  kOtherName);
}

TEST(CredentialConflict, WithoutAListedConnectionPointsToNetUse) {
    struct Case {
        const char* name;
        std::optional<Error> enumerate_error;
        const char* why;
    } cases[] = {
        {"nothing listed", std::nullopt, ""},
        {"listing fails", fakes::os_error(ErrorKind::NetworkUnreachable, 1222),
         " (the connections cannot be listed: System failure 1222. (os error 1222))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case keeps the count of one call in refused_message true.
        fakes::FakeSystem f;
        // The list is not empty, but its only entry is on another server, so even a listing that
        // works finds nothing to name for fileserver.
        f.network.connected = {{"X:", R"(\\nas01\backup)", "Test Network"}};
        f.network.enumerate_error = c.enumerate_error;
        // The reason, when there is one, goes in before the semicolon. No share is known here, so
        // the command keeps <share> as literal text for the user to fill in.
        EXPECT_EQ(refused_message(f),
                  std::string(kFirstLine) +
                      "  Windows uses one user name per server in a logon session, and another user name holds "
                      "fileserver in this one, through a connection that is not listed here" +
                      c.why +
                      "; `net use` shows every connection.\n"
                      R"(  Disconnect it with: net use \\fileserver\<share> /delete)" "\n" +
                      kOtherName);
    }
}

}  // namespace
}  // namespace norvex::mapping
