/*
 * Runs the apply command against a fake system and checks what it prints, what it reports as JSON,
 * which events it writes and what it does to the fake network. A test writes a drive profile, puts
 * drives, passwords, groups or scripted errors into the fakes, runs apply and then reads the logs
 * the fakes kept. Those logs and the output grow from run to run, so tests that run apply again
 * clear what they mean to compare. The later part covers the list of drives that apply connected
 * itself, which decides whether a drive may be removed once its entry is gone or no longer
 * applies.
 */
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "identity/credential_key.h"
#include "registry/applied_drives.h"
#include "mapping/refused_passwords.h"

namespace norvex::testing {
namespace {

using fakes::os_error;
using platform::ConnectMode;
using platform::DriveKind;

constexpr const char* kProfilePath = R"(\\corp\netlogon\drives.json)";
const std::string kProjects = R"(\\fileserver\projects)";
const std::string kOld = R"(\\oldserver\projects)";
const std::string kScans = R"(\\nas01\scans)";
// store() files a credential under the user name, a dot and this service name, so the last field
// has to be the name that apply derives for this user and share.
const auto kScanner = record(R"(NAS01\scanner)", kScans, "Norvex___nas01_scans_NAS01_scanner");

// A JSON string of a text holding backslashes.
std::string js(const std::string& s) {
    std::string q = "\"";
    // The share \\nas01\scans comes out as "\\\\nas01\\scans", quotes included. Quotes and control
    // characters inside the text are not escaped, so it suits paths and names without them.
    for (char c : s) q += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return q + "\"";
}

// Kept apart from the fixture so that a table of cases can make a new world for each case, while
// simple tests inherit one.
class ApplyWorld : public CommandWorld {
public:
    // The entries are pasted between the brackets as they are, so the caller writes the commas
    // between them. A second call replaces the profile, since the path is fixed.
    void profile(const std::string& entries) {
        fake.files.files[kProfilePath] = R"({"version": 1, "drives": [)" + entries + "]}";
    }
    // Takes flags only. A test that needs an option with a value, such as max-retries, or another
    // profile path calls run_apply itself.
    Result<void> apply(std::initializer_list<const char*> flags = {}) {
        return commands::run_apply(fake.sys, command_args("apply", {{"profile", kProfilePath}}, flags));
    }
    // Connected now and remembered for the next logon are two separate lists, so a persistent
    // drive that is in use has to be put in both. Writing to the lists directly leaves the call
    // logs empty, and setup therefore never counts as a change made by apply.
    void connected(std::string letter, std::string share) {
        fake.network.connected.push_back({std::move(letter), std::move(share), "Test Network"});
    }
    void remembered(std::string letter, std::string share) {
        fake.network.remembered.push_back({std::move(letter), std::move(share), "Test Network"});
    }
    // What the fake network holds at a letter, "" for nothing.
    std::string share_at(const std::vector<platform::NetResource>& list, const std::string& letter) {
        for (const auto& r : list)
            if (r.local_name == letter) return r.remote_name;
        return "";
    }
    // Looks at connection attempts, cancels, forgotten drives and label writes since they were
    // last cleared. Files and credentials are not covered; tests that care about them check them
    // separately.
    bool changed_nothing() {
        return fake.network.calls.empty() && fake.network.cancels.empty() && fake.network.forgets.empty() &&
               fake.session.label_writes.empty();
    }
};

class ApplyCommand : public ::testing::Test, public ApplyWorld {};

// What P: holds before the run. Same and Other are connected and remembered; the two Remembered
// states are known for the next logon but not connected now; Local is a fixed disk.
enum class Prior { Free, Same, SameRemembered, Other, OtherRemembered, Local };

TEST_F(ApplyCommand, EachActionOnEachPriorState) {
    struct Case {
        const char* action;
        Prior prior;
        const char* result;
        // Replacing another share adds it without a letter first, and cancels
        // that connection and the old drive before adding it at the letter.
        std::size_t adds, cancels;
        std::string after;  // the share connected at P: afterwards
        std::string reason;
    };
    const std::string to_projects = "connected to " + kProjects;
    const std::string replaced = "replaced " + kOld + " with " + kProjects;
    // create never takes a letter that holds another share, even one that is merely remembered,
    // whereas update and replace both swap it. They differ when the right share is remembered but
    // not connected: update just connects it, while replace cancels the old entry first, with 1
    // add and 1 cancel. A local disk is skipped by create, is a failure for update and replace,
    // and is left alone by delete.
    const Case cases[] = {
        {"create", Prior::Free, "connected", 1, 0, kProjects, to_projects},
        {"create", Prior::Same, "unchanged", 0, 0, kProjects, "up to date"},
        {"create", Prior::SameRemembered, "connected", 1, 0, kProjects, to_projects},
        {"create", Prior::Other, "skipped", 0, 0, kOld,
         "skipped: it holds " + kOld + " (create maps only a free letter)"},
        {"create", Prior::OtherRemembered, "skipped", 0, 0, "",
         "skipped: it holds " + kOld + " (create maps only a free letter)"},
        {"create", Prior::Local, "skipped", 0, 0, "", "skipped: it is a local disk"},
        {"update", Prior::Free, "connected", 1, 0, kProjects, to_projects},
        {"update", Prior::Same, "unchanged", 0, 0, kProjects, "up to date"},
        {"update", Prior::SameRemembered, "connected", 1, 0, kProjects, to_projects},
        {"update", Prior::Other, "replaced", 2, 2, kProjects, replaced},
        {"update", Prior::OtherRemembered, "replaced", 2, 2, kProjects, replaced},
        {"update", Prior::Local, "failed", 0, 0, "", "it is a local disk; no connection was attempted"},
        {"replace", Prior::Free, "connected", 1, 0, kProjects, to_projects},
        {"replace", Prior::Same, "unchanged", 0, 0, kProjects, "up to date"},
        {"replace", Prior::SameRemembered, "replaced", 1, 1, kProjects,
         "replaced " + kProjects + " with " + kProjects},
        {"replace", Prior::Other, "replaced", 2, 2, kProjects, replaced},
        {"replace", Prior::OtherRemembered, "replaced", 2, 2, kProjects, replaced},
        {"replace", Prior::Local, "failed", 0, 0, "", "it is a local disk; no connection was attempted"},
        {"delete", Prior::Free, "unchanged", 0, 0, "", "up to date (not mapped)"},
        {"delete", Prior::Same, "deleted", 0, 1, "", R"(deleted (was \\FILESERVER\Projects\))"},
        {"delete", Prior::SameRemembered, "deleted", 0, 1, "", "deleted (was " + kProjects + ")"},
        {"delete", Prior::Other, "deleted", 0, 1, "", "deleted (was " + kOld + ")"},
        {"delete", Prior::OtherRemembered, "deleted", 0, 1, "", "deleted (was " + kOld + ")"},
        {"delete", Prior::Local, "unchanged", 0, 0, "", "left alone: it is a local disk, not a network drive"},
    };
    for (const auto& c : cases) {
        // The state is printed as its position in the enum, from 0 for Free to 5 for Local.
        SCOPED_TRACE(std::string(c.action) + " prior " + std::to_string(static_cast<int>(c.prior)));
        ApplyWorld world;
        auto& f = world.fake;
        // A delete entry without a path removes whatever network share the letter holds, which is
        // why Other is deleted as well. The letter is given as "p" and must come back as "P:" in
        // the report.
        const std::string path = std::string(c.action) == "delete" ? "" : R"("path": )" + js(kProjects) + ", ";
        world.profile(R"({"drive": "p", )" + path + R"("action": ")" + c.action + R"("})");
        switch (c.prior) {
            case Prior::Free: break;
            case Prior::Same:
                // The connected share differs from the profile in case and in a trailing
                // backslash. It must still count as the same share, and the text of a deletion
                // shows it as the system spells it.
                world.connected("P:", R"(\\FILESERVER\Projects\)");
                world.remembered("P:", kProjects);
                break;
            case Prior::SameRemembered: world.remembered("P:", kProjects); break;
            case Prior::Other:
                world.connected("P:", kOld);
                world.remembered("P:", kOld);
                break;
            case Prior::OtherRemembered: world.remembered("P:", kOld); break;
            case Prior::Local: f.network.drive_kinds["P:"] = DriveKind::Fixed; break;
        }

        auto result = world.apply({"json"});
        // Only "failed" makes the run fail; a skipped drive leaves the run a success.
        EXPECT_EQ(result.has_value(), std::string(c.result) != "failed");
        const auto document = compact_document(f.out.text);
        const auto& record = document.at("drives").at(0);
        EXPECT_EQ(text_of(record.at("result")), c.result);
        EXPECT_EQ(text_of(record.at("reason")), c.reason);
        EXPECT_EQ(record.at("drive"), "P:");
        EXPECT_EQ(f.network.calls.size(), c.adds);
        EXPECT_EQ(f.network.cancels.size(), c.cancels);
        const std::string at = world.share_at(f.network.connected, "P:");
        // Shares are compared as the program compares them, since an unchanged drive keeps its
        // other spelling. An empty expectation means that nothing may be connected at P:.
        EXPECT_TRUE(c.after.empty() ? at.empty() : identity::same_connected_share(c.after, at)) << at;
        if (c.adds) {
            // The last call is the one to look at, because a replacement first tries the share
            // without a letter.
            EXPECT_EQ(f.network.calls.back().local_name, "P:");
            EXPECT_EQ(f.network.calls.back().mode, ConnectMode::Persistent);
            EXPECT_TRUE(f.network.calls.back().as_logged_on_user);  // no user: the logged-on user's own credentials
        }
    }
}

TEST_F(ApplyCommand, AppliesInOrderReportsEachDriveAndChangesNothingTheSecondTime) {
    // One entry for each kind of outcome: a labelled drive, a drive at any free letter with a
    // stored password, an entry whose group does not match, and a deletion.
    profile(R"(
        {"drive": "P:", "path": )" + js(kProjects) + R"(, "label": "Projects"},
        {"drive": "*", "path": )" + js(kScans) + R"(, "user": "NAS01\\scanner", "action": "create"},
        {"drive": "F:", "path": "\\\\fileserver\\finance", "when": {"member_of": ["CORP\\Finance"]}},
        {"drive": "T:", "action": "delete"})");
    store(kScanner);
    connected("T:", R"(\\old\tools)");
    fake.network.drive_kinds["Z:"] = DriveKind::Fixed;  // the first free letter from Z: down is Y:

    ASSERT_TRUE(apply());
    EXPECT_EQ(out(), lines({"Applying the drive profile " + std::string(kProfilePath) + "...", "",
                            "P: connected to " + kProjects + ", labelled \"Projects\"",
                            "Y: connected to " + kScans + " as NAS01\\scanner",
                            R"(F: not applicable: not a member of CORP\Finance)", R"(T: deleted (was \\old\tools))",
                            "", "[SUCCESS] Drive profile applied: 2 connected, 1 deleted, 1 not applicable"}));
    EXPECT_EQ(fake.err.text, "");
    ASSERT_EQ(fake.network.calls.size(), 2u);
    // P: and Y: are connected at the same time: either call may come first.
    const auto& y = fake.network.calls[fake.network.calls[0].local_name == "Y:" ? 0 : 1];
    EXPECT_EQ(y.local_name, "Y:");
    EXPECT_EQ(y.user_name, R"(NAS01\scanner)");
    EXPECT_EQ(y.password, "secret");
    EXPECT_FALSE(y.as_logged_on_user);
    // The label is looked up by share, not by drive letter.
    EXPECT_EQ(fake.session.labels.at(kProjects), "Projects");
    EXPECT_EQ(fake.session.membership_checks, std::vector<std::string>{R"(CORP\Finance)"});

    // The logs and the output are cleared but the drives stay, so the second run meets what the
    // first one left behind.
    fake.out.text.clear();
    fake.network.calls.clear();
    fake.network.cancels.clear();
    fake.session.label_writes.clear();
    ASSERT_TRUE(apply());
    // The entry with "*" finds its share already at Y: and keeps that letter instead of taking
    // another. The three drives up to date are P:, Y: and T:, the last because there is nothing
    // left to delete.
    EXPECT_EQ(out(), lines({"Applying the drive profile " + std::string(kProfilePath) + "...", "", "P: up to date",
                            "Y: up to date", R"(F: not applicable: not a member of CORP\Finance)",
                            "T: up to date (not mapped)", "",
                            "[SUCCESS] Drive profile applied: 3 up to date, 1 not applicable"}));
    EXPECT_TRUE(changed_nothing());
}

TEST_F(ApplyCommand, WhatIfPlansEveryChangeAndMakesNone) {
    // Q: already holds the right share and lacks just its label, which makes it a relabelling. The
    // two "*" entries must be planned at different letters, although nothing is connected after
    // the first. T: is remembered but not connected, and that is still something to delete.
    profile(R"(
        {"drive": "P:", "path": )" + js(kProjects) + R"(, "label": "Projects"},
        {"drive": "Q:", "path": )" + js(kProjects) + R"(, "label": "Projects"},
        {"drive": "R:", "path": )" + js(kScans) + R"(, "action": "replace"},
        {"drive": "*", "path": "\\\\fs\\a"}, {"drive": "*", "path": "\\\\fs\\b"},
        {"drive": "T:", "action": "delete"})");
    connected("Q:", kProjects);
    connected("R:", kOld);
    remembered("T:", R"(\\old\tools)");

    ASSERT_TRUE(apply({"what-if"}));
    // The summary counts 3 connected: P:, Z: and Y:. It uses the same words as a real run, so the
    // line above each drive is what says "would".
    EXPECT_EQ(out(), lines({"What applying the drive profile " + std::string(kProfilePath) +
                                " would do (nothing is changed):",
                            "", "P: would connect " + kProjects + ", labelled \"Projects\"",
                            "Q: would relabel \"Projects\"", "R: would replace " + kOld + " with " + kScans,
                            R"(Z: would connect \\fs\a)", R"(Y: would connect \\fs\b)",
                            R"(T: would delete (\\old\tools))", "",
                            "[INFO] Nothing was changed. The plan: 3 connected, 1 replaced, 1 relabelled, 1 deleted"}));
    EXPECT_TRUE(changed_nothing());
    EXPECT_EQ(fake.credentials.writes, 0);
}

TEST_F(ApplyCommand, ABadProfileIsRefusedWholeBeforeAnythingIsLookedAt) {
    // Entry 2 has two faults: an action that does not exist, and "p", which is the same drive as
    // "P:" in entry 1. Both must be reported in one go, even though entry 1 alone would be valid.
    profile(R"({"drive": "P:", "path": "\\\\fs\\p"}, {"drive": "p", "path": "\\\\fs\\q", "action": "move"})");
    // Listing the network drives would fail with this error. Getting the profile's error instead
    // shows that the profile is checked before the drives are looked at.
    fake.network.enumerate_error = os_error(ErrorKind::Other, 31);

    auto result = apply();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text,
              "The drive profile " + std::string(kProfilePath) + " is not valid; nothing was applied:\n" +
                  R"(  entry 2, member "action": unknown action "move" (expected "create", "replace", "update" or "delete"))"
                  "\n  entry 2, member \"drive\": P: is already the drive of entry 1");
    EXPECT_EQ(out(), "");
    EXPECT_TRUE(changed_nothing());
}

TEST_F(ApplyCommand, AProfileThatCannotBeReadOrIsTooLargeIsRefused) {
    // No profile has been written yet, so the read fails with error 2, file not found.
    auto result = apply();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "Cannot read the drive profile " + std::string(kProfilePath) +
                                       ": System failure 2. (os error 2)");

    // The text is valid JSON followed by 1 MiB of spaces, which puts it just over the limit. It
    // can therefore be refused for its size alone, not for its content.
    fake.files.files[kProfilePath] = R"({"version": 1, "drives": []})" + std::string(1024 * 1024, ' ');
    result = apply();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text,
              "The drive profile " + std::string(kProfilePath) + " is larger than 1 MiB; nothing was applied");
}

TEST_F(ApplyCommand, OneFailureDoesNotStopTheOthersAndARefusedPasswordIsTriedOnce) {
    // The drive that will fail comes first, so a run that stopped at the first failure would never
    // reach P:.
    profile(R"(
        {"drive": "S:", "path": )" + js(kScans) + R"(, "user": "NAS01\\scanner"},
        {"drive": "P:", "path": )" + js(kProjects) + R"(})");
    store(kScanner);
    fake.network.add_outcomes_for[kScans] = {os_error(ErrorKind::LogonFailure, 1326)};

    auto result = apply({"json"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "1 of 2 drive(s) failed (1 connected, 1 failed)");
    // Two calls for two drives mean that the refused password was not tried a second time, and the
    // empty list of sleeps shows that no retry was waited for either.
    EXPECT_EQ(fake.network.calls.size(), 2u);
    EXPECT_TRUE(fake.clock.sleeps.empty());
    EXPECT_EQ(fake.err.text,
              "[WARNING] S: failed: Invalid credentials for user 'NAS01\\scanner'. The stored password may be "
              "incorrect.\n");
    // The document is written all the same: it says which drive failed.
    const auto document = compact_document(fake.out.text);
    EXPECT_EQ(document.at("drives").at(0).at("result"), "failed");
    EXPECT_EQ(document.at("drives").at(1).at("result"), "connected");
}

// A refused password is tried once, by one entry; the others, and later runs,
// leave it alone (each refused try counts towards the account's lockout) until
// a new password is stored. Every run leaves one event.
TEST_F(ApplyCommand, ARefusedPasswordIsTriedOnceInAllRunsUntilANewOneIsStored) {
    const auto a = record(R"(NAS01\scanner)", R"(\\nas01\a)", "Norvex___nas01_a_NAS01_scanner");
    const auto b = record(R"(NAS01\scanner)", R"(\\nas01\b)", "Norvex___nas01_b_NAS01_scanner");
    // Three shares, one user. store() gives all three the same password, so one refusal is enough
    // to hold the other two back.
    profile(R"({"drive": "P:", "path": )" + js(kScans) + R"(, "user": "NAS01\\scanner"},
               {"drive": "Q:", "path": )" +
            js(a.key.remote_path()) + R"(, "user": "NAS01\\scanner"},
               {"drive": "R:", "path": )" +
            js(b.key.remote_path()) + R"(, "user": "NAS01\\scanner"})");
    for (const auto& r : {kScanner, a, b}) {
        store(r);
        // Each attempt on these shares would be refused, so a second try would show up as one more
        // call and could not succeed unnoticed.
        fake.network.fail_all_adds_for(r.key.remote_path(), os_error(ErrorKind::LogonFailure, 1326));
    }
    // Q: and R: share this text because it names the share where the password was refused,
    // \\nas01\scans, and not the share of the skipped drive.
    const std::string skipped =
        R"(skipped: the stored password of NAS01\scanner was refused on \\nas01\scans (error 1326); store the new )"
        R"(one with: norvex store -u NAS01\scanner -r \\nas01\scans (or try it again with: norvex apply )" +
        std::string(kProfilePath) + " --retry-refused)";

    auto first = apply({"quiet"});
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().text, "1 of 3 drive(s) failed and 2 were skipped for a refused password (2 skipped, 1 "
                                  "failed)");
    EXPECT_EQ(fake.network.calls.size(), 1u);
    EXPECT_EQ(fake.err.text, lines({"[WARNING] P: failed: Invalid credentials for user 'NAS01\\scanner'. The stored "
                                    "password may be incorrect.",
                                    "[WARNING] Q: " + skipped, "[WARNING] R: " + skipped}));
    // The refusal's own event, one for each drive, then the run's.
    ASSERT_EQ(fake.events.events.size(), 5u);
    EXPECT_EQ(fake.events.events[0].id, platform::EventId::PasswordRefused);
    for (std::size_t i : {1, 2, 3}) EXPECT_EQ(fake.events.events[i].id, platform::EventId::DriveFailed);
    EXPECT_EQ(fake.events.events[3].inserts[3], "1326");  // the refusal that holds R: back
    EXPECT_EQ(fake.events.events[4].id, platform::EventId::ApplyFailed);
    EXPECT_EQ(fake.events.events[4].text,
              "norvex apply " + std::string(kProfilePath) + ": " + first.error().text + "\r\n" + R"(P: \\nas01\scans: Invalid credentials for user )"
              R"('NAS01\scanner'. The stored password may be incorrect.)" "\r\n" R"(Q: \\nas01\a: )" + skipped +
                  "\r\n" R"(R: \\nas01\b: )" + skipped);

    // From the second run on, P: is held back as well, by the refusal that was recorded: 3
    // skipped, and the number of calls stays at 1. Unlike a skip for a missing password, a skip
    // for a refused one makes the run fail.
    for (int run = 2; run <= 3; ++run) {
        SCOPED_TRACE(run);
        fake.err.text.clear();
        auto again = apply({"json"});
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().text, "3 of 3 drive(s) were skipped for a refused password (3 skipped)");
        EXPECT_EQ(fake.network.calls.size(), 1u);
        EXPECT_EQ(compact_document(fake.out.text).at("drives").at(1).at("result"), "skipped");
        fake.out.text.clear();
    }
    // The first run wrote 5 events. Runs 2 and 3 write 4 each, three drives and the run, without a
    // refusal event because nothing was tried: 5 + 4 + 4 = 13.
    EXPECT_EQ(fake.events.events.size(), 13u);  // one refusal, then one event per drive and one per run

    // A new password for each: each one's refusal is cleared (as store does)
    // and each drive is tried once.
    fake.network.add_outcomes_for.clear();
    for (const auto& r : {kScanner, a, b}) {
        // The new password is put straight into the fake vault, which does not touch the recorded
        // refusals, so they have to be cleared by a call of their own.
        fake.credentials.put(r.key.username() + "." + r.service_name, r.key.username(), "new");
        ASSERT_TRUE(mapping::clear_refusal(fake.sys, r.key));
    }
    ASSERT_TRUE(apply({"quiet"}));
    // One call from the first run and three from this one.
    EXPECT_EQ(fake.network.calls.size(), 4u);
    EXPECT_EQ(fake.events.events.back().type, platform::EventType::Information);
}

// Replacing a drive reaches the new share first: a failure leaves the old drive
// in place, or (when the server holds the old one as another user, 1219) says
// that it was disconnected.
TEST_F(ApplyCommand, AFailedReplacementSaysWhatBecameOfTheOldDrive) {
    struct Case {
        const char* name;
        // Each attempt to connect the new share takes the next answer from the front, so the
        // length of the list says how far the replacement gets.
        std::deque<std::optional<Error>> answers;  // of the new share's connections, in order
        std::string reason;
        std::string left_at_q;
    };
    const Error not_found = os_error(ErrorKind::BadNetName, 67);
    const std::string missing = "Network path '" + kProjects + "' cannot be found. Check the path and network "
                                                               "connectivity.";
    // In the first case the try without a letter fails, so the old drive has not been touched yet.
    // In the second, 1219 means that the old connection has to go before the server accepts
    // another user; it is dropped, the next attempt fails too, and Q: ends up empty.
    const Case cases[] = {
        {"the share cannot be found", {not_found}, missing + "; Q: still holds " + kOld, kOld},
        {"the server holds the old drive as another user",
         {os_error(ErrorKind::SessionCredentialConflict, 1219), not_found},
         missing + "; the old drive " + kOld + " was disconnected",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyWorld world;
        world.profile(R"({"drive": "Q:", "path": )" + js(kProjects) + "}");
        world.connected("Q:", kOld);
        world.remembered("Q:", kOld);
        world.fake.network.add_outcomes_for[kProjects] = c.answers;
        auto r = world.apply({"json"});
        ASSERT_FALSE(r);
        EXPECT_EQ(text_of(compact_document(world.fake.out.text).at("drives").at(0).at("reason")), c.reason);
        EXPECT_EQ(world.share_at(world.fake.network.connected, "Q:"), c.left_at_q);
    }
}

TEST_F(ApplyCommand, MaxRetriesBoundsTheAttemptsOnAServerThatDoesNotAnswer) {
    profile(R"({"drive": "P:", "path": )" + js(kProjects) + "}");
    fake.network.fail_all_adds_for(kProjects, os_error(ErrorKind::NetworkUnreachable, 53));
    auto r = commands::run_apply(fake.sys,
                                 command_args("apply", {{"profile", kProfilePath}, {"max-retries", "3"}}, {"quiet"}));
    ASSERT_FALSE(r);
    // max-retries counts all attempts, the first included: 3 gives three calls. There are two
    // waits, each between two attempts, and none after the last.
    EXPECT_EQ(fake.network.calls.size(), 3u);
    EXPECT_EQ(fake.clock.sleeps, (std::vector<std::uint64_t>{1000, 1000}));
}

TEST_F(ApplyCommand, AMissingPasswordSkipsTheDriveBeforeWhatHoldsItIsDisconnected) {
    // "replace" on an occupied letter is the risky case: disconnecting the old share before
    // looking for the password would leave the user with neither drive.
    profile(R"({"drive": "S:", "path": )" + js(kScans) + R"(, "user": "NAS01\\scanner", "action": "replace"})");
    connected("S:", kOld);

    // A missing password is a skip and the run succeeds. The line is printed even with quiet,
    // because it tells the user what to do.
    ASSERT_TRUE(apply({"quiet"}));
    EXPECT_EQ(out(), lines({R"(S: skipped: no password is stored for NAS01\scanner on \\nas01\scans; store it with: )"
                            R"(norvex store -u NAS01\scanner -r \\nas01\scans)"}));
    EXPECT_TRUE(changed_nothing());
}

TEST_F(ApplyCommand, ACredentialThatHoldsNoPasswordIsSkippedSayingSo) {
    profile(R"({"drive": "S:", "path": )" + js(kScans) + R"(, "user": "NAS01\\scanner"})");
    // The stored blob is a single byte, which cannot be UTF-16 text. The message has to differ
    // from the one for a missing password, since here something is stored and needs to be
    // replaced.
    store_bad_data(kScanner);

    ASSERT_TRUE(apply({"quiet"}));
    EXPECT_EQ(out(), lines({R"(S: skipped: what is stored for NAS01\scanner on \\nas01\scans is not a password; )"
                            R"(store it again with: norvex store -u NAS01\scanner -r \\nas01\scans)"}));
    EXPECT_TRUE(changed_nothing());
}

TEST_F(ApplyCommand, TargetsByGroupAndReportsAGroupThatCannotBeResolvedOnce) {
    // F: applies through BUILTIN\Users, as one matching group is enough, even though the other
    // cannot be resolved. G: is ruled out because the user is an administrator. H: names the
    // unresolved group in another case and must not bring a second warning.
    profile(R"(
        {"drive": "F:", "path": "\\\\fs\\finance", "when": {"member_of": ["CORP\\Finance", "BUILTIN\\Users"]}},
        {"drive": "G:", "path": "\\\\fs\\staff", "when": {"not_member_of": ["Administrators"]}},
        {"drive": "H:", "path": "\\\\fs\\audit", "when": {"member_of": ["corp\\finance"]}})");
    fake.session.member_of = {R"(BUILTIN\Users)", "Administrators"};
    fake.session.unresolved[R"(CORP\Finance)"] = os_error(ErrorKind::Other, 1332);

    ASSERT_TRUE(apply({"quiet"}));
    EXPECT_EQ(out(), "");
    EXPECT_EQ(fake.err.text, "[WARNING] The group CORP\\Finance cannot be resolved, so this user counts as not a "
                             "member: System failure 1332. (os error 1332)\n");
    ASSERT_EQ(fake.network.calls.size(), 1u);
    EXPECT_EQ(fake.network.calls[0].local_name, "F:");
    // Three lookups for four mentions of a group: corp\finance is answered from the earlier lookup
    // of CORP\Finance.
    EXPECT_EQ(fake.session.membership_checks,
              (std::vector<std::string>{R"(CORP\Finance)", R"(BUILTIN\Users)", "Administrators"}));
}

TEST_F(ApplyCommand, AnyFreeLetterReusesTheShareLetterAndSkipsWhatIsTaken) {
    // The entry that names Y: comes last, yet the "*" entry before it must already leave Y: free.
    // Letters named anywhere in the profile are set aside before free ones are handed out.
    profile(R"(
        {"drive": "*", "path": )" + js(kProjects) + R"(},
        {"drive": "*", "path": "\\\\fs\\new"},
        {"drive": "Y:", "path": "\\\\fs\\y"})");
    remembered("K:", R"(\\FILESERVER\projects)");  // the share's letter, connected again
    // Z: is taken by a connected share and X: by a local drive, two different reasons for a letter
    // not to be free.
    connected("Z:", R"(\\fs\z)");
    fake.network.drive_kinds["X:"] = DriveKind::CdRom;

    ASSERT_TRUE(apply({"json"}));
    const auto document = compact_document(fake.out.text);
    EXPECT_EQ(document.at("drives").at(0).at("drive"), "K:");
    EXPECT_EQ(document.at("drives").at(1).at("drive"), "W:");  // Z: taken, Y: named by the profile, X: a CD drive
    EXPECT_EQ(document.at("drives").at(2).at("drive"), "Y:");
}

TEST_F(ApplyCommand, ADriveInUseIsNotDeletedAndTheJsonDocumentDescribesEachEntry) {
    profile(R"({"drive": "T:", "path": "\\\\old\\tools", "action": "delete"},
               {"drive": "U:", "path": "\\\\fs\\u", "action": "delete"})");
    connected("T:", R"(\\old\tools)");
    // U: holds a share other than the one its entry names. A delete entry with a path removes that
    // share and no other, so this drive stays.
    connected("U:", R"(\\fs\other)");
    fake.network.cancel_outcomes.push_back(os_error(ErrorKind::OpenFiles, 2401));

    ASSERT_FALSE(apply({"json"}));
    // Comparing the serialized texts checks the order of the members too, which comparing the
    // values would not.
    EXPECT_EQ(boost::json::serialize(compact_document(fake.out.text)),
              serialized(R"({"version": 1, "command": "apply", "profile": "\\\\corp\\netlogon\\drives.json",
                  "what_if": false, "drives": [
                  {"entry": 1, "drive": "T:", "path": "\\\\old\\tools", "action": "delete", "result": "failed",
                   "reason": "it is in use (open files, or a program's current folder); it was left as it is"},
                  {"entry": 2, "drive": "U:", "path": "\\\\fs\\u", "action": "delete", "result": "unchanged",
                   "reason": "left alone: it holds \\\\fs\\other, not \\\\fs\\u"}]})"));
    // The cancel was asked for without force, so Windows may refuse it while files are open, and
    // the drive is still there afterwards.
    EXPECT_FALSE(fake.network.cancels[0].force);
    EXPECT_EQ(share_at(fake.network.connected, "T:"), R"(\\old\tools)");
}


// On a console an entry is shown as soon as its result is known: entries that
// need no connection at once, a live server's drive before a dead one's
// retries end, with one status line while attempts wait. Redirected output
// keeps file order.
TEST_F(ApplyCommand, OnAConsoleEachEntryIsShownWhenItIsKnown) {
    // The dead server comes first in the file and the entry that needs no connection last.
    // Printing in the order of completion therefore gives a different result from printing in file
    // order.
    profile(R"({"drive": "G:", "path": "\\\\dead\\g"}, {"drive": "L:", "path": "\\\\live\\l"},
               {"drive": "H:", "action": "delete"})");
    fake.network.fail_all_adds_for(R"(\\dead\g)", os_error(ErrorKind::NetworkUnreachable, 53));
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "console" : "redirected");
        // Both rounds must start from the same state. With the drives of the first round left in
        // place, L: would be up to date instead of connected.
        fake.out.text.clear();
        fake.err.text.clear();
        fake.network.connected.clear();
        fake.network.remembered.clear();
        fake.network.drive_kinds.clear();
        fake.out.terminal = terminal;
        auto result = commands::run_apply(fake.sys, command_args("apply", {{"profile", kProfilePath}, {"max-retries", "3"}}, {}));
        ASSERT_FALSE(result);
        const std::string heading = "Applying the drive profile " + std::string(kProfilePath) + "...";
        if (terminal) {
            // The status line is looked for in the raw text, because later output overwrites it
            // and screen() shows what remains at the end.
            EXPECT_NE(fake.out.text.find("\rWaiting for dead (G:): attempt 2 of 3 in 1 s"), std::string::npos);
            // H: comes before L: here and after it when redirected. G: is in neither list, since
            // failures go to the error stream.
            EXPECT_EQ(screen(fake.out.text),
                      lines({heading, "", "H: up to date (not mapped)", R"(L: connected to \\live\l)", ""}));
        } else {
            EXPECT_EQ(fake.out.text,
                      lines({heading, "", R"(L: connected to \\live\l)", "H: up to date (not mapped)"}));
        }
        EXPECT_NE(fake.err.text.find("[WARNING] G: failed: "), std::string::npos) << fake.err.text;
    }
}

// Drives connected for entries marked remove_when_not_applied, recorded beside
// the registry and deleted by a later run once their entry no longer applies.
class RemovalWorld : public ApplyWorld {
public:
    static constexpr const char* kApplied = R"(C:\Users\jdoe\AppData\Roaming\Norvex\applied_drives.json)";
    // The list as an earlier run of the profile left it: P: connected to projects.
    void recorded(const std::string& entry_drive = "P:", const std::string& profile = kProfilePath) {
        // The file is written by hand rather than by an earlier run, so a test can start from a
        // list without the calls and events such a run would leave. The drive and the share are
        // fixed; the entry's letter and the profile can be varied.
        fake.files.files[kApplied] = R"({"version": 1, "applied": [{"profile": )" + js(profile) +
                                     R"(, "entry_drive": ")" + entry_drive + R"(", "drive": "P:", "path": )" +
                                     js(kProjects) + "}]}";
    }
    // A drive on the list, its letters as the file writes them ("*": the first free letter).
    static registry::AppliedDrive applied(std::string profile, std::string_view entry_drive, std::string_view drive,
                                          std::string path) {
        // "*" is meant for entry_drive alone: the letter of the drive itself is dereferenced
        // without a check and so has to be a real one.
        return {std::move(profile), identity::DriveLetter::parse(entry_drive), *identity::DriveLetter::parse(drive),
                std::move(path)};
    }
    // Reads the list through the program's own reader, and fails the test if the file is not a
    // valid document. An empty result also covers a list whose file is gone.
    std::vector<registry::AppliedDrive> recorded_now() {
        auto read = registry::read_applied_drives(fake.files, kApplied);
        EXPECT_TRUE(read);
        EXPECT_FALSE(read->invalid_document);
        return read ? read->drives : std::vector<registry::AppliedDrive>{};
    }
};

class ApplyRemoval : public ::testing::Test, public RemovalWorld {};

TEST_F(ApplyRemoval, ConnectingRecordsOnlyMarkedEntriesUnderTheProfilesFullPath) {
    // The profile is named by a relative path. Q: turns the mark off and R: leaves it out, so
    // neither may appear on the list.
    fake.files.files["drives.json"] = R"({"version": 1, "drives": [
        {"drive": "P:", "path": "\\\\fileserver\\projects", "remove_when_not_applied": true},
        {"drive": "*", "path": "\\\\nas01\\scans", "remove_when_not_applied": true},
        {"drive": "Q:", "path": "\\\\fs\\q", "remove_when_not_applied": false},
        {"drive": "R:", "path": "\\\\fs\\r"}]})";
    auto first = commands::run_apply(fake.sys, command_args("apply", {{"profile", "drives.json"}}, {}));
    ASSERT_TRUE(first) << first.error().text << fake.out.text << fake.err.text;
    // The second record keeps "*" as the letter of the entry next to Z:, the letter it was given.
    // The profile is stored by its full path, so the record does not depend on the folder a later
    // run starts in.
    EXPECT_EQ(recorded_now(),
              (std::vector<registry::AppliedDrive>{applied(R"(C:\work\drives.json)", "P:", "P:", kProjects),
                                                   applied(R"(C:\work\drives.json)", "*", "Z:", kScans)}));
    // A second run changes nothing and writes nothing.
    const int writes = fake.files.replaces;
    ASSERT_TRUE(commands::run_apply(fake.sys, command_args("apply", {{"profile", "drives.json"}}, {})));
    EXPECT_EQ(fake.files.replaces, writes);
}

TEST_F(ApplyRemoval, EachRecordedDriveDecided) {
    enum class Prior { Share, Other, Free };
    struct Case {
        const char* name;
        std::string entries;  // the profile now
        Prior prior;          // what P: holds before the run
        bool recorded;        // the list holds P: (else the user mapped it)
        const char* result;   // the JSON record of P:, "" for none
        std::string reason;
        const char* removal;  // "" for none
        bool still_recorded;
    };
    const std::string finance_only = R"("when": {"member_of": ["CORP\\Finance"]})";
    // Left open after the comma, so that each case adds its own members and the closing brace.
    const std::string projects = R"({"drive": "P:", "path": )" + js(kProjects) + ", ";
    const std::string other_entry = R"({"drive": "Q:", "path": "\\\\fs\\q", "action": "create"})";
    const std::string not_member = "not a member of CORP\\Finance";
    const std::string held = R"(\\FILESERVER\Projects\)";  // as the system reports the share recorded
    // A drive is deleted when it is on the list, still holds the recorded share, and its entry is
    // gone or is marked and no longer applies. If one of these is missing, the drive is left to
    // the user or to the entry that now names it. The record survives in one case, "still
    // applies"; otherwise it is dropped, without a deletion if the letter holds another share by
    // now.
    const Case cases[] = {
        {"entry gone", other_entry, Prior::Share, true, "deleted",
         "deleted (was " + held + "): its entry is no longer in the profile", "not_in_profile", false},
        {"when no longer holds", projects + finance_only + R"(, "remove_when_not_applied": true})", Prior::Share, true,
         "deleted", "deleted (was " + held + "): the entry no longer applies (" + not_member + ")",
         "no_longer_applies", false},
        {"entry gone, letter holds another share", other_entry, Prior::Other, true, "", "", "", false},
        {"when no longer holds, letter holds another share",
         projects + finance_only + R"(, "remove_when_not_applied": true})", Prior::Other, true, "not_applicable",
         "not applicable: " + not_member, "", false},
        {"entry gone, letter free", other_entry, Prior::Free, true, "", "", "", false},
        {"mapped by the user, never recorded", projects + finance_only + R"(, "remove_when_not_applied": true})",
         Prior::Share, false, "not_applicable", "not applicable: " + not_member, "", false},
        {"flag turned off", projects + finance_only + "}", Prior::Share, true, "not_applicable",
         "not applicable: " + not_member, "", false},
        {"still applies", projects + R"("remove_when_not_applied": true})", Prior::Share, true, "unchanged",
         "up to date", "", true},
        {"another entry now replaces the letter", R"({"drive": "P:", "path": "\\\\fs\\new"})", Prior::Share, true,
         "replaced", "replaced " + held + R"( with \\fs\new)", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemovalWorld world;
        auto& f = world.fake;
        world.profile(c.entries);
        if (c.recorded) world.recorded();
        if (c.prior != Prior::Free) {
            const std::string share = c.prior == Prior::Share ? held : kOld;
            world.connected("P:", share);
            world.remembered("P:", share);
        }
        auto applied = world.apply({"json"});
        ASSERT_TRUE(applied) << applied.error().text << f.err.text;
        // Stays null if the document has no record for P:, which is what the cases with an empty
        // result expect.
        boost::json::value p;
        // The document gets a name so that it outlives the loop over its drives; a temporary
        // inside the loop header could be destroyed before the first pass.
        const auto document = compact_document(f.out.text);
        for (const auto& record : document.at("drives").as_array())
            if (record.at("drive") == "P:") p = record;
        if (std::string(c.result).empty()) {
            EXPECT_TRUE(p.is_null()) << boost::json::serialize(p);
        } else {
            EXPECT_EQ(text_of(p.at("result")), c.result);
            EXPECT_EQ(text_of(p.at("reason")), c.reason);
            if (std::string(c.removal).empty()) EXPECT_FALSE(p.as_object().contains("removal"));
            else EXPECT_EQ(text_of(p.at("removal")), c.removal);
        }
        const bool deleted = std::string(c.result) == "deleted";
        // P: may be empty afterwards for two reasons only: apply deleted the drive, or the letter
        // was free from the start.
        EXPECT_EQ(world.share_at(f.network.connected, "P:").empty(), deleted || c.prior == Prior::Free);
        if (c.prior == Prior::Other) {
            EXPECT_EQ(world.share_at(f.network.connected, "P:"), kOld);
        }
        EXPECT_EQ(!world.recorded_now().empty(), c.still_recorded);
        // Dropping a record that no longer matches is not worth a warning.
        EXPECT_EQ(f.err.text, "");
    }
}

TEST_F(ApplyRemoval, GoneEntriesAreDeletedBeforeTheEntriesInTextAndWhatIf) {
    // The profile does not mention P: at all, so its line in the output can come only from the
    // list of recorded drives.
    profile(R"({"drive": "Q:", "path": "\\\\fs\\q"})");
    recorded();
    connected("P:", kProjects);
    remembered("P:", kProjects);

    ASSERT_TRUE(apply({"what-if"}));
    EXPECT_EQ(fake.out.text, "What applying the drive profile " + std::string(kProfilePath) +
                                 " would do (nothing is changed):\n\n"
                                 "P: would delete (" + kProjects + "): its entry is no longer in the profile\n"
                                 "Q: would connect \\\\fs\\q\n\n"
                                 "[INFO] Nothing was changed. The plan: 1 connected, 1 deleted\n");
    // Planning must leave the drive and its record alone. If the record were dropped here, the
    // real run below would no longer know that P: is its own to delete.
    EXPECT_TRUE(changed_nothing());
    EXPECT_EQ(recorded_now().size(), 1u);

    fake.out.text.clear();
    ASSERT_TRUE(apply());
    EXPECT_EQ(fake.out.text, "Applying the drive profile " + std::string(kProfilePath) + "...\n\n"
                             "P: deleted (was " + kProjects + "): its entry is no longer in the profile\n"
                             "Q: connected to \\\\fs\\q\n\n"
                             "[SUCCESS] Drive profile applied: 1 connected, 1 deleted\n");
    EXPECT_TRUE(recorded_now().empty());
    // Once the last record is gone the file is removed, not left behind as an empty list.
    EXPECT_FALSE(fake.files.files.contains(kApplied));
    // One event after two runs: the what-if run wrote none.
    ASSERT_EQ(fake.events.events.size(), 1u);
    EXPECT_EQ(fake.events.events[0].text, "norvex apply " + std::string(kProfilePath) + ": 1 connected, 1 deleted");
}

TEST_F(ApplyRemoval, ACreateEntryNowNamingTheLetterGetsItAfterTheDeletion) {
    // "create" skips a letter that is taken, so this works only if the recorded drive is deleted
    // first. The old record counts as gone from the profile because the entry now at P: names
    // another share.
    profile(R"({"drive": "P:", "path": "\\\\fs\\new", "action": "create"})");
    recorded();
    connected("P:", kProjects);
    ASSERT_TRUE(apply());
    EXPECT_EQ(fake.out.text, "Applying the drive profile " + std::string(kProfilePath) + "...\n\n"
                             "P: deleted (was " + kProjects + "): its entry is no longer in the profile\n"
                             "P: connected to \\\\fs\\new\n\n"
                             "[SUCCESS] Drive profile applied: 1 connected, 1 deleted\n");
    EXPECT_EQ(share_at(fake.network.connected, "P:"), R"(\\fs\new)");
}

TEST_F(ApplyRemoval, AFailedDeleteFailsTheRunAndIsTriedAgainNextTime) {
    profile(R"({"drive": "Q:", "path": "\\\\fs\\q"})");
    recorded();
    connected("P:", kProjects);
    // The one cancel of this run, the removal of P:, is refused because files are open.
    fake.network.cancel_outcomes.push_back(os_error(ErrorKind::OpenFiles, 2401));

    auto result = apply({"json"});
    ASSERT_FALSE(result);
    // The profile has one entry, but the removal counts as a drive of its own, hence 1 of 2.
    EXPECT_EQ(result.error().text, "1 of 2 drive(s) failed (1 connected, 1 failed)");
    const auto record = compact_document(fake.out.text).at("drives").at(0);
    // Entry and action are null because no entry of the profile stands behind this drive any more.
    EXPECT_EQ(boost::json::serialize(record), serialized(R"({"entry": null, "drive": "P:", "path": "\\\\fileserver\\projects",
        "action": null, "result": "failed",
        "reason": "it is in use (open files, or a program's current folder); it was left as it is"})"));
    // The record stays after the failed deletion, and that is what makes the next run try again.
    EXPECT_EQ(recorded_now().size(), 1u);
    ASSERT_EQ(fake.events.events.size(), 2u);
    EXPECT_EQ(fake.events.events[0].id, platform::EventId::DriveFailed);
    // The event for the drive carries the system's error code as its fourth insert.
    EXPECT_EQ(fake.events.events[0].inserts[3], "2401");
    EXPECT_EQ(fake.events.events[1].id, platform::EventId::ApplyFailed);
}

TEST_F(ApplyRemoval, AListThatCannotBeReadRemovesNothingAndIsNotWritten) {
    profile(R"({"drive": "Q:", "path": "\\\\fs\\q", "remove_when_not_applied": true})");
    recorded();
    // The file is there but access to it is denied, which is not the same as having no list.
    fake.files.read_errors[kApplied] = fakes::access_denied();
    connected("P:", kProjects);
    ASSERT_TRUE(apply());
    EXPECT_EQ(fake.err.text, "[WARNING] The list of drives apply connected, " + std::string(kApplied) +
                                 ", cannot be read, so none is removed as no longer applying: System failure 5. (os error 5)\n");
    EXPECT_EQ(share_at(fake.network.connected, "P:"), kProjects);
    // Connecting goes on as usual. Only removals depend on the list.
    EXPECT_EQ(share_at(fake.network.connected, "Q:"), R"(\\fs\q)");
    // Q: is marked and would normally be recorded, but writing a new list over one that could not
    // be read would lose the records in it.
    EXPECT_EQ(fake.files.replaces, 0);
}

TEST_F(ApplyRemoval, AListThatCannotBeWrittenIsAWarningNotAFailure) {
    profile(R"({"drive": "Q:", "path": "\\\\fs\\q", "remove_when_not_applied": true})");
    // Reading still works in this test; just the write at the end fails. By then the drive is
    // connected, so the run reports a warning and still succeeds.
    fake.files.write_errors[kApplied] = fakes::access_denied();
    ASSERT_TRUE(apply());
    EXPECT_EQ(fake.err.text, "[WARNING] The drives apply connected could not be recorded in " + std::string(kApplied) +
                                 ", so a drive may be left when its entry no longer applies: System failure 5. "
                                 "(os error 5)\n");
    EXPECT_EQ(share_at(fake.network.connected, "Q:"), R"(\\fs\q)");
}

// Only a definite "no longer applies" removes a drive: when a group of the
// entry's "when" cannot be looked up (a domain controller out of reach at
// logon), the drive and its record stay, and a warning names the group.
TEST_F(ApplyRemoval, AGroupThatCannotBeResolvedLeavesTheDriveItConnected) {
    profile(R"({"drive": "P:", "path": )" + js(kProjects) +
            R"(, "remove_when_not_applied": true, "when": {"member_of": ["CORP\\Finance"]}})");
    recorded();
    connected("P:", kProjects);
    remembered("P:", kProjects);
    // For a drive that is yet to be connected, an unresolved group counts as "not a member". That
    // answer would be wrong here, because it would delete a working drive on a guess.
    fake.session.unresolved[R"(CORP\Finance)"] = os_error(ErrorKind::Other, 1355);

    ASSERT_TRUE(apply());
    // The run succeeds with 1 skipped. The text for P: goes to the error stream, which leaves the
    // list on standard output empty.
    EXPECT_EQ(fake.out.text, "Applying the drive profile " + std::string(kProfilePath) +
                                 "...\n\n\n[SUCCESS] Drive profile applied: 1 skipped\n");
    EXPECT_EQ(fake.err.text, "[WARNING] P: skipped: the group CORP\\Finance cannot be resolved, so whether the entry "
                             "still applies is not known and the drive is left as it is: System failure 1355. "
                             "(os error 1355)\n");
    EXPECT_TRUE(changed_nothing());
    // The record has to stay with the drive, or a later run could not remove it once the answer is
    // known.
    EXPECT_EQ(recorded_now().size(), 1u);
    // Once the group can be looked up again and the user is not in it, the drive goes.
    fake.session.unresolved.clear();
    fake.err.text.clear();
    ASSERT_TRUE(apply({"quiet"}));
    // The lookup now gives a definite "not a member", so the same profile and the same record lead
    // to the deletion that was held back before.
    EXPECT_EQ(share_at(fake.network.connected, "P:"), "");
    EXPECT_TRUE(recorded_now().empty());
}

// A list that is not valid, or larger than apply ever writes one, is not used:
// the drive it names for this profile stays.
TEST(ApplyRemovalList, AnInvalidOrOversizedListRemovesNothingAndIsKeptAside) {
    for (const bool oversized : {false, true}) {
        SCOPED_TRACE(oversized ? "oversized" : "not JSON");
        RemovalWorld w;
        w.profile(R"({"drive": "Q:", "path": "\\\\fs\\q", "remove_when_not_applied": true})");
        w.recorded();  // P:, which is no longer in the profile
        auto& content = w.fake.files.files[RemovalWorld::kApplied];
        // The oversized list is the valid document followed by spaces up to the limit and beyond.
        // It would still parse, so only its size can be the reason to set it aside.
        content = oversized ? content + std::string(registry::kMaxAppliedDrivesBytes, ' ') : "{not json";
        // A copy, because content refers to the entry in the fake file system, which the real run
        // replaces.
        const std::string before = content;
        const std::string reason = oversized ? "is larger than 1 MiB" : "is not valid JSON";
        w.connected("P:", kProjects);

        // With what-if the unusable list stays where it is. The real run moves it aside, which
        // makes room for a new one.
        ASSERT_TRUE(w.apply({"what-if"}));
        EXPECT_EQ(w.fake.err.text, "[WARNING] The list of drives apply connected, " +
                                       std::string(RemovalWorld::kApplied) + ", " + reason +
                                       ", so no drive would be removed as no longer applying; it was left unchanged\n");
        EXPECT_EQ(w.fake.files.files.at(RemovalWorld::kApplied), before);

        w.fake.err.text.clear();
        ASSERT_TRUE(w.apply());
        // The name of the kept copy ends in the time of the run, 2025-03-14 09:26:53, written
        // without separators.
        const std::string kept = std::string(RemovalWorld::kApplied) + ".invalid-20250314T092653Z";
        EXPECT_EQ(w.fake.err.text, "[WARNING] The list of drives apply connected, " +
                                       std::string(RemovalWorld::kApplied) + ", " + reason +
                                       ", so no drive was removed as no longer applying; it was kept as " + kept +
                                       "\n");
        EXPECT_EQ(w.fake.files.files.at(kept), before);
        EXPECT_EQ(w.share_at(w.fake.network.connected, "P:"), kProjects);
        // The new list holds Q: alone. The record of P: was not carried over from the unusable
        // list, so from now on P: is treated like a drive the user mapped.
        EXPECT_EQ(w.recorded_now(),
                  (std::vector<registry::AppliedDrive>{RemovalWorld::applied(kProfilePath, "Q:", "Q:", R"(\\fs\q)")}));
    }
}

}  // namespace
}  // namespace norvex::testing
