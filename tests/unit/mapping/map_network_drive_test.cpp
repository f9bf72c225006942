/*
 * Runs map_network_drive against a fake system whose network hands out queued answers, one per
 * connection attempt, and compares what the call leaves behind: result, printed text, attempts and
 * pauses. Once the queue is empty an attempt succeeds, so a test that wants failure must queue
 * enough answers. One table holds answers that end the routine at once, another what a taken
 * letter may hold; the other tests cover retry counts, remembered letters and the connection
 * passed on. Texts are compared whole, so new wording in the mapping code must be repeated here.
 */
#include "mapping/map_network_drive.h"

#include <gtest/gtest.h>

#include <optional>

#include "fakes/fake_system.h"

namespace norvex::mapping {
namespace {

// Leaves max_retries and retry_delay_ms at the defaults of MapConfig. Tests that don't set them
// expect 30 attempts and 1000 ms, so changing those defaults breaks them.
MapConfig config(bool persistent = false) {
    MapConfig c;
    c.drive = *identity::DriveLetter::parse("Z:");
    c.remote_path = R"(\\fileserver\projects)";
    c.username = R"(CORP\jdoe)";
    c.mode = persistent ? platform::ConnectMode::Persistent : platform::ConnectMode::Temporary;
    return c;
}

// The code comes already formatted in decimal and hex: warning(1, 30, "53 (0x35)", 5) gives
// "[WARNING] Attempt 1/30 failed with error 53 (0x35). Retrying in 5ms..." and a newline.
std::string warning(std::uint32_t attempt, std::uint32_t max, const std::string& code, std::uint64_t delay) {
    return "[WARNING] Attempt " + std::to_string(attempt) + "/" + std::to_string(max) + " failed with error " + code +
           ". Retrying in " + std::to_string(delay) + "ms...\n";
}

using fakes::os_error;

const Error kBadNetPath = os_error(ErrorKind::NetworkUnreachable, 53);
const Error kUnreachable = os_error(ErrorKind::NetworkUnreachable, 1231);

// Error 1219 with no connection to the server listed (its explanation has tests of its own).
const char* const kConflictNothingListed =
    "Credential conflict. Try disconnecting existing connections to the server first.\n"
    "  Windows uses one user name per server in a logon session, and another user name holds fileserver in this "
    "one, through a connection that is not listed here; `net use` shows every connection.\n"
    "  Disconnect it with: net use \\\\fileserver\\<share> /delete\n"
    "  Or reach the server under another name, such as its IP address or a DNS alias, which Windows counts as "
    "another server.";

// The test branches on error, not on failure, so a success row needs a null error. Failure rows
// still need an empty out, because standard output is compared in both cases.
struct Classified {
    std::optional<Error> failure;  // nullopt: the attempt succeeds
    const char* out;    // printed on success
    const char* error;  // returned on failure
};

// Different codes may share one message: 86, 2202 and 1326 all report invalid credentials. Rows
// that quote the system's text check how it is embedded: 1200 gets a "Failed to map" prefix, while
// the failure to load mpr.dll passes through unchanged.
const Classified kClassified[] = {
    {std::nullopt, "[SUCCESS] Network share mapped successfully to Z: (temporary)\n", nullptr},
    {os_error(ErrorKind::AccessDenied, 5), "",
     R"(Access denied. Check credentials and permissions for '\\fileserver\projects')"},
    {os_error(ErrorKind::BadNetName, 67), "",
     R"(Network path '\\fileserver\projects' cannot be found. Check the path and network connectivity.)"},
    {os_error(ErrorKind::InvalidPassword, 86), "",
     R"(Invalid credentials for user 'CORP\jdoe'. The stored password may be incorrect.)"},
    {os_error(ErrorKind::BadUserName, 2202), "",
     R"(Invalid credentials for user 'CORP\jdoe'. The stored password may be incorrect.)"},
    {os_error(ErrorKind::LogonFailure, 1326), "",
     R"(Invalid credentials for user 'CORP\jdoe'. The stored password may be incorrect.)"},
    {Error{"The referenced account is currently locked out. (os error 1909)", ErrorKind::AccountRestriction, 1909},
     "",
     R"(Windows refused the logon of user 'CORP\jdoe': The referenced account is currently locked out. (os error 1909))"},
    {os_error(ErrorKind::AccountRestriction, 1330), "",
     R"(Windows refused the logon of user 'CORP\jdoe': System failure 1330. (os error 1330))"},
    {os_error(ErrorKind::SessionCredentialConflict, 1219), "", kConflictNothingListed},
    {os_error(ErrorKind::GuestLogonBlocked, 1272), "",
     R"(The server of '\\fileserver\projects' offered only guest access, which Windows blocks (error 1272). Give the )"
     R"(share an account and store its password with norvex store, or, where unauthenticated access is really )"
     R"(wanted, allow it on this computer (policy "Enable insecure guest logons" under Network > Lanman Workstation) )"
     R"(and make sure the server does not require SMB signing.)"},
    // Codes without a message of their own that no attempt can change.
    {os_error(ErrorKind::Other, 1200), "", "Failed to map network share: System failure 1200. (os error 1200)"},
    {os_error(ErrorKind::DeviceAlreadyRemembered, 1202), "",
     "Z: is remembered for another share, to be connected again at logon. Choose another drive letter, or "
     "disconnect it first with: norvex unmap -d Z:"},
    // The password was right: the account may not log on there this way.
    {os_error(ErrorKind::LogonTypeNotGranted, 1385), "",
     R"(User 'CORP\jdoe' may not log on to the server of '\\fileserver\projects' over the network (error 1385): )"
     R"(the password was not refused, but the account lacks the right to access that computer from the network. )"
     R"(Ask the server's administrator to grant it "Access this computer from the network" (and that no "Deny )"
     R"(access to this computer from the network" names it).)"},
    {os_error(ErrorKind::Other, 50), "", "Failed to map network share: System failure 50. (os error 50)"},
    {Error{"Could not load mpr.dll: Module not found. (os error 126)", ErrorKind::SystemComponentMissing, 126}, "",
     "Could not load mpr.dll: Module not found. (os error 126)"},
};

// Only an unreachable network or server is retried; every other answer ends
// the routine on whatever attempt it comes.
TEST(MapNetworkDrive, FinalCodesEndAtOnceOnFirstOrLaterAttempt) {
    for (const auto& c : kClassified) {
        // After 0 earlier failures the final answer meets the first attempt, after 2 the third, so
        // a rule that held for the first attempt alone would be caught.
        for (int earlier_failures : {0, 2}) {
            SCOPED_TRACE("code " + std::to_string(c.failure ? c.failure->code : 0) + " after " +
                         std::to_string(earlier_failures));
            fakes::FakeSystem f;
            for (int i = 0; i < earlier_failures; ++i) f.network.add_outcomes.push_back(kBadNetPath);
            // For the success row this queues nullopt, which the fake takes as an attempt that
            // succeeds.
            f.network.add_outcomes.push_back(c.failure);
            MapConfig cfg = config();
            // Differs from the default of 1000, so the warnings and pauses below prove that the
            // configured delay is the one used.
            cfg.retry_delay_ms = 5;

            auto r = map_network_drive(f.sys, cfg, "pw");

            if (c.error) {
                ASSERT_FALSE(r.has_value());
                EXPECT_EQ(r.error().text, c.error);
                // The system's answer stays readable under the message.
                EXPECT_EQ(r.error().kind, c.failure->kind);
                EXPECT_EQ(r.error().code, c.failure->code);
            } else {
                EXPECT_TRUE(r.has_value());
            }
            EXPECT_EQ(f.out.text, c.out);
            // Two earlier failures must give exactly 3 calls. Retrying a final code would add
            // another, which would succeed because the queue is empty by then.
            EXPECT_EQ(f.network.calls.size(), static_cast<std::size_t>(earlier_failures + 1));
            std::string warnings;
            // Attempts are numbered from 1 and counted against the default maximum of 30. The
            // final answer adds no warning, since no retry follows it.
            for (int i = 1; i <= earlier_failures; ++i) warnings += warning(i, 30, "53 (0x35)", 5);
            EXPECT_EQ(f.err.text, warnings);
            // The parentheses matter: they build earlier_failures elements of value 5, or an empty
            // vector for 0. Braces would build a list of the two numbers instead.
            EXPECT_EQ(f.clock.sleeps, std::vector<std::uint64_t>(earlier_failures, 5));
        }
    }
}

// What the drive letter holds when the system answers that it is taken.
struct TakenDrive {
    const char* name;
    std::vector<platform::NetResource> connected;
    std::optional<Error> enumerate_error;
    // Decides the message when the enumeration works but does not list Z:. A fixed or removable
    // drive is named as such; a remote one that is not listed stays undetermined.
    platform::DriveKind kind;
    const char* out;    // printed on success
    // A text ending in a full stop and a space is unfinished: the test appends kDisconnectHint to
    // it. Keep that trailing space when editing a row.
    const char* error;  // returned on failure
};

// Unlike the message for a new connection, this one names no mode, so the two kinds of success can
// be told apart.
const char* const kMapped = "[SUCCESS] Network share already mapped to Z:\n";
const char* const kDisconnectHint = "Choose another drive letter, or disconnect it first with: norvex unmap -d Z:";

// The share comparison ignores case and a trailing backslash but needs the whole name:
// projects-old and project both differ from projects. The same share on Y: does not count for Z:.
// Control characters in a share name must come out as visible codes such as <U+001B>, so that they
// cannot act on the console.
const TakenDrive kTakenDrives[] = {
    {"same share", {{"Z:", R"(\\fileserver\projects)", "net"}}, {}, platform::DriveKind::Remote, kMapped, nullptr},
    {"same share in another case, trailing backslash",
     {{"z:", R"(\\FILESERVER\Projects\)", "net"}}, {}, platform::DriveKind::Remote, kMapped, nullptr},
    {"other share",
     {{"Y:", R"(\\fileserver\projects)", "net"}, {"Z:", R"(\\fileserver\projects-old)", "net"}}, {},
     platform::DriveKind::Remote, "", R"(Z: is already connected to \\fileserver\projects-old. )"},
    {"other share whose name holds an escape", {{"Z:", "\\\\evil\\\x1b]0;x\a", "net"}}, {},
     platform::DriveKind::Remote, "", R"(Z: is already connected to \\evil\<U+001B>]0;x<U+0007>. )"},
    {"a prefix of the share is another share", {{"Z:", R"(\\fileserver\project)", "net"}}, {},
     platform::DriveKind::Remote, "", R"(Z: is already connected to \\fileserver\project. )"},
    {"local disk", {}, {}, platform::DriveKind::Fixed, "", "Z: is a local disk. Choose another drive letter."},
    {"removable drive", {}, {}, platform::DriveKind::Removable, "",
     "Z: is a removable drive. Choose another drive letter."},
    {"remote drive no provider lists", {{"Y:", R"(\\fileserver\projects)", "net"}}, {},
     platform::DriveKind::Remote, "", "Z: is in use and what holds it could not be determined. "},
    {"enumeration fails", {}, os_error(ErrorKind::Other, 1208), platform::DriveKind::NoRootDir, "",
     "Z: is in use and what holds it could not be determined. "},
};

TEST(MapNetworkDrive, TakenDriveCountsAsMappedOnlyWhenItHoldsTheSameShare) {
    for (const auto& c : kTakenDrives) {
        SCOPED_TRACE(c.name);
        fakes::FakeSystem f;
        f.network.connected = c.connected;
        f.network.enumerate_error = c.enumerate_error;
        f.network.drive_kinds["Z:"] = c.kind;
        f.network.fail_adds({os_error(ErrorKind::AlreadyAssigned, 85)});

        auto r = map_network_drive(f.sys, config(), "pw");

        if (c.error) {
            ASSERT_FALSE(r.has_value());
            std::string expected = c.error;
            // The rows for local and removable drives end without the space and stay as they are,
            // because a disconnect hint would not fit a drive that is no network connection.
            if (expected.ends_with(". ")) expected += kDisconnectHint;
            EXPECT_EQ(r.error().text, expected);
        } else {
            EXPECT_TRUE(r.has_value());
        }
        EXPECT_EQ(f.out.text, c.out);
        EXPECT_EQ(f.err.text, "");
        // A taken letter is not retried, whatever holds it.
        EXPECT_EQ(f.network.calls.size(), 1u);
        // The existing connection must survive, even when it belongs to another share.
        EXPECT_TRUE(f.network.cancels.empty());
    }
}

TEST(MapNetworkDrive, ALetterRememberedForAnotherShareNamesItAndTheWayToFreeIt) {
    fakes::FakeSystem f;
    // Y: holds the requested share and must not be picked; the entry for Z: is written in lower
    // case and must still be found. With no such entry, as in the 1202 row of kClassified, the
    // message says just "another share".
    f.network.remembered = {{"Y:", R"(\\fileserver\projects)", "net"}, {"z:", "\\\\old\\t\x1b", "net"}};
    f.network.fail_adds({os_error(ErrorKind::DeviceAlreadyRemembered, 1202)});

    auto r = map_network_drive(f.sys, config(), "pw");

    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "Z: is remembered for \\\\old\\t<U+001B>, to be connected again at logon. " +
                                  std::string(kDisconnectHint));
    EXPECT_EQ(f.network.calls.size(), 1u);
}

TEST(MapNetworkDrive, PassesTheSameConnectionOnEveryAttemptWithFlagsByMode) {
    for (bool persistent : {false, true}) {
        fakes::FakeSystem f;
        // One transient failure forces a second attempt, so there are two calls to compare.
        f.network.fail_adds({kUnreachable});
        // The password holds the two UTF-8 bytes of an accented letter, which must arrive
        // unchanged. The escape ends at the t because t is no hex digit; a letter from a to f
        // there would be read as part of it.
        ASSERT_TRUE(map_network_drive(f.sys, config(persistent), "s3cr\xc3\xa9t").has_value());
        ASSERT_EQ(f.network.calls.size(), 2u);
        for (const auto& call : f.network.calls) {
            EXPECT_EQ(call.local_name, "Z:");
            EXPECT_EQ(call.remote_name, R"(\\fileserver\projects)");
            EXPECT_EQ(call.user_name, R"(CORP\jdoe)");
            EXPECT_EQ(call.password, "s3cr\xc3\xa9t");
            EXPECT_EQ(call.mode, persistent ? platform::ConnectMode::Persistent : platform::ConnectMode::Temporary);
        }
        EXPECT_EQ(f.out.text, std::string("[SUCCESS] Network share mapped successfully to Z:") +
                                  (persistent ? " (persistent)" : " (temporary)") + "\n");
    }
}

TEST(MapNetworkDrive, TransientCodesAreRetriedUntilTheyPass) {
    // Three codes of the same error kind, each expected to be retried in the same way.
    for (const Error& transient : {kBadNetPath, kUnreachable, os_error(ErrorKind::NetworkUnreachable, 1222)}) {
        SCOPED_TRACE(transient.code);
        fakes::FakeSystem f;
        f.network.fail_adds({transient, transient});
        ASSERT_TRUE(map_network_drive(f.sys, config(), "pw").has_value());
        EXPECT_EQ(f.network.calls.size(), 3u);
        // Two failures and then a success mean two pauses of the default length, with none after
        // the attempt that succeeds.
        EXPECT_EQ(f.clock.sleeps, std::vector<std::uint64_t>(2, 1000));
    }
}

TEST(MapNetworkDrive, PersistentTransientCodeUsesEveryAttemptWithEqualPauses) {
    fakes::FakeSystem f;
    // One answer more than the 30 attempts allowed, so that a surplus attempt would fail too and
    // show up in the call count.
    for (int i = 0; i < 31; ++i) f.network.add_outcomes.push_back(kUnreachable);

    auto r = map_network_drive(f.sys, config(), "pw");

    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "Failed to map network share after 30 attempts. Final error: 1231 (0x4CF)");
    EXPECT_EQ(f.network.calls.size(), 30u);
    std::string warnings;
    // 30 attempts have 29 gaps between them: the last failure is reported in the returned error,
    // without a warning or a pause.
    for (std::uint32_t i = 1; i <= 29; ++i) warnings += warning(i, 30, "1231 (0x4CF)", 1000);
    EXPECT_EQ(f.err.text, warnings);
    EXPECT_EQ(f.clock.sleeps, std::vector<std::uint64_t>(29, 1000));
    EXPECT_EQ(f.out.text, "");
}

TEST(MapNetworkDrive, SingleAttemptFailsWithoutWarningOrPause) {
    fakes::FakeSystem f;
    // As an unsigned value this prints as 4294967295; a signed conversion on the way would turn it
    // into -1.
    f.network.fail_adds({os_error(ErrorKind::NetworkUnreachable, 0xFFFFFFFF)});  // all eight hex digits, upper case
    MapConfig cfg = config();
    cfg.max_retries = 1;

    auto r = map_network_drive(f.sys, cfg, "pw");

    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "Failed to map network share after 1 attempts. Final error: 4294967295 (0xFFFFFFFF)");
    EXPECT_EQ(f.network.calls.size(), 1u);
    EXPECT_EQ(f.err.text, "");
    EXPECT_TRUE(f.clock.sleeps.empty());
}

// Zero attempts is an error with its own text, not a silent success or a report of a failure
// "after 0 attempts".
TEST(MapNetworkDrive, ZeroAttemptsMakesNoCall) {
    fakes::FakeSystem f;
    MapConfig cfg = config();
    cfg.max_retries = 0;

    auto r = map_network_drive(f.sys, cfg, "pw");

    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "No connection attempt was made: the maximum number of attempts is 0.");
    EXPECT_TRUE(f.network.calls.empty());
    // Joining both streams checks in one step that neither received any text.
    EXPECT_EQ(f.out.text + f.err.text, "");
    EXPECT_TRUE(f.clock.sleeps.empty());
}

}  // namespace
}  // namespace norvex::mapping
