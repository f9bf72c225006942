#include "mapping/profile_plan.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_system.h"
#include "identity/credential_key.h"

namespace norvex::mapping {
namespace {

using fakes::os_error;
using identity::DriveLetter;

const std::string kProfile = R"(\\corp\netlogon\drives.json)";
const Error kUnknownGroup = os_error(ErrorKind::Other, 1332);

DriveLetter letter(char c) { return *DriveLetter::parse(std::string(1, c)); }

class ProfilePlanTest : public ::testing::Test {
protected:
    std::unique_ptr<fakes::FakeSystem> fake = std::make_unique<fakes::FakeSystem>();
    fakes::FakeSystem& f() { return *fake; }
    std::vector<profile::DriveEntry> entries;
    std::vector<registry::AppliedDrive> recorded;

    void profile(const std::string& drives) {
        auto parsed = profile::parse_drive_profile(R"({"version": 1, "drives": [)" + drives + "]}");
        ASSERT_TRUE(parsed.profile) << (parsed.problems.empty() ? "" : parsed.problems.front());
        entries = parsed.profile->drives;
    }
    void connected(const std::string& drive, const std::string& share) {
        f().network.connected.push_back({drive, share, "Test Network"});
        f().network.remembered.push_back({drive, share, "Test Network"});
    }
    // A drive an earlier run connected for the entry written `entry_drive`.
    void record(std::optional<char> entry_drive, char drive, const std::string& share) {
        recorded.push_back({kProfile, entry_drive ? std::optional(letter(*entry_drive)) : std::nullopt, letter(drive),
                            share});
    }
    ProfilePlan plan() {
        ProfilePlanInput input;
        input.entries = entries;
        input.held = *read_held_drives(f().network);
        input.recorded = recorded;
        return plan_profile(f().sys, std::move(input));
    }
};

// Whether an entry applies decides the fate of the drive an earlier run
// connected for it: only a definite "no" removes it, and a group that cannot be
// looked up leaves it (and its record) as they are.
TEST_F(ProfilePlanTest, MembershipThatCannotBeDecidedRemovesNothing) {
    struct Case {
        const char* when;
        EntryAct act;
        EntryOutcome outcome;
        EntryReason reason;
        bool recorded_after;  // the drive stays in the list of applied drives
    };
    const Case cases[] = {
        {R"({"member_of": ["CORP\\Gone"]})", EntryAct::None, EntryOutcome::Skipped, EntryReason::Undecided, true},
        {R"({"not_member_of": ["CORP\\Gone"]})", EntryAct::None, EntryOutcome::Skipped, EntryReason::Undecided, true},
        {R"({"member_of": ["CORP\\Other"]})", EntryAct::Delete, EntryOutcome::Deleted, EntryReason::Removal, false},
        // One definite answer is enough, whatever the other group.
        {R"({"member_of": ["CORP\\Gone", "CORP\\Staff"]})", EntryAct::None, EntryOutcome::Unchanged,
         EntryReason::UpToDate, true},
        {R"({"member_of": ["CORP\\Gone"], "not_member_of": ["CORP\\Staff"]})", EntryAct::Delete,
         EntryOutcome::Deleted, EntryReason::Removal, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        fake = std::make_unique<fakes::FakeSystem>();
        recorded.clear();
        f().session.member_of = {R"(CORP\Staff)"};
        f().session.unresolved[R"(CORP\Gone)"] = kUnknownGroup;
        profile(R"({"drive": "F:", "path": "\\\\fs\\finance", "remove_when_not_applied": true, "when": )" +
                std::string(c.when) + "}");
        connected("F:", R"(\\fs\finance)");
        record('F', 'F', R"(\\fs\finance)");

        const auto p = plan();
        ASSERT_EQ(p.decisions.size(), 1u);
        const auto& d = p.decisions[0];
        EXPECT_EQ(d.act, c.act);
        EXPECT_EQ(d.outcome, c.outcome);
        EXPECT_EQ(d.reason, c.reason);
        EXPECT_EQ(d.drive, letter('F'));
        if (c.reason == EntryReason::Undecided) {
            ASSERT_TRUE(d.undecided);
            EXPECT_EQ(d.undecided->group, R"(CORP\Gone)");
            EXPECT_EQ(d.undecided->error.code, 1332u);
        }
        if (c.reason == EntryReason::Removal) EXPECT_EQ(d.removal, Removal::NoLongerApplies);
        // The deletion carried out (or the drive left alone), what is recorded afterwards.
        const auto after = applied_after(p, kProfile, std::vector<EntryOutcome>{c.outcome});
        EXPECT_EQ(after.size(), c.recorded_after ? 1u : 0u);
    }
}

// Without a drive at stake, a member_of group that cannot be looked up counts
// as one the user is not in, and the plan says which groups were counted so; a
// not_member_of group that cannot be looked up connects nothing either.
TEST_F(ProfilePlanTest, WithoutADriveAtStakeAnUnresolvedGroupCountsAsNotAMember) {
    f().session.unresolved[R"(CORP\Gone)"] = kUnknownGroup;
    f().session.unresolved[R"(CORP\Kept)"] = kUnknownGroup;
    profile(R"(
        {"drive": "F:", "path": "\\\\fs\\f", "when": {"member_of": ["CORP\\Gone"]}},
        {"drive": "G:", "path": "\\\\fs\\g", "when": {"not_member_of": ["corp\\gone"]}},
        {"drive": "K:", "path": "\\\\fs\\k", "remove_when_not_applied": true, "when": {"member_of": ["CORP\\Kept"]}})");
    connected("K:", R"(\\fs\k)");
    record('K', 'K', R"(\\fs\k)");

    const auto p = plan();
    ASSERT_EQ(p.decisions.size(), 3u);
    EXPECT_EQ(p.decisions[0].outcome, EntryOutcome::NotApplicable);
    EXPECT_EQ(p.decisions[1].act, EntryAct::None);
    EXPECT_EQ(p.decisions[1].reason, EntryReason::UndecidedNotConnected);
    ASSERT_TRUE(p.decisions[1].undecided);
    EXPECT_EQ(p.decisions[1].undecided->group, R"(CORP\Gone)");
    EXPECT_EQ(p.decisions[2].reason, EntryReason::Undecided);
    ASSERT_EQ(p.unresolved.size(), 2u);  // each group asked once, whatever its case
    EXPECT_EQ(p.unresolved[0].group, R"(CORP\Gone)");
    EXPECT_TRUE(p.unresolved[0].counted_as_not_member);
    EXPECT_EQ(p.unresolved[1].group, R"(CORP\Kept)");
    EXPECT_FALSE(p.unresolved[1].counted_as_not_member);
}

// A recorded drive whose entry is gone is deleted before the entries are
// planned, unless another entry for its letter takes the letter over or may do so.
TEST_F(ProfilePlanTest, ARecordedDriveWhoseEntryIsGone) {
    struct Case {
        const char* other;  // another entry for P:, or none
        bool removed;
        RecordVerdict verdict;
    };
    const Case cases[] = {
        {nullptr, true, RecordVerdict::Remove},
        {R"({"drive": "P:", "path": "\\\\fs\\new", "action": "replace"})", false, RecordVerdict::Drop},
        {R"({"drive": "P:", "path": "\\\\fs\\new", "action": "create"})", true, RecordVerdict::Remove},
        {R"({"drive": "P:", "path": "\\\\fs\\new", "action": "replace", "when": {"member_of": ["CORP\\Other"]}})",
         true, RecordVerdict::Remove},
        {R"({"drive": "P:", "path": "\\\\fs\\new", "action": "replace", "when": {"member_of": ["CORP\\Gone"]}})",
         false, RecordVerdict::Keep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other ? c.other : "no other entry");
        fake = std::make_unique<fakes::FakeSystem>();
        recorded.clear();
        f().session.unresolved[R"(CORP\Gone)"] = kUnknownGroup;
        profile(c.other ? c.other : "");
        connected("P:", R"(\\fs\old)");
        record('P', 'P', R"(\\fs\old)");

        const auto p = plan();
        ASSERT_EQ(p.recorded.size(), 1u);
        EXPECT_EQ(p.recorded[0].verdict, c.verdict);
        EXPECT_EQ(p.first_entry, c.removed ? 1u : 0u);
        if (c.removed) {
            const auto& d = p.decisions[0];
            EXPECT_EQ(d.entry, nullptr);
            EXPECT_EQ(d.act, EntryAct::Delete);
            EXPECT_EQ(d.removal, Removal::NotInProfile);
            EXPECT_EQ(d.path, R"(\\fs\old)");
        }
    }
}

// "*" takes the letter that holds its share, else the first free one from Z:
// down that no entry names, no earlier "*" got and no local drive holds.
TEST_F(ProfilePlanTest, AnyFreeLetter) {
    profile(R"(
        {"drive": "*", "path": "\\\\fs\\a"},
        {"drive": "*", "path": "\\\\FS\\held"},
        {"drive": "Y:", "path": "\\\\fs\\y"},
        {"drive": "*", "path": "\\\\fs\\b"})");
    connected("Z:", R"(\\fs\z)");
    connected("K:", R"(\\fs\held)");
    f().network.drive_kinds["X:"] = platform::DriveKind::Removable;

    const auto p = plan();
    ASSERT_EQ(p.decisions.size(), 4u);
    EXPECT_EQ(p.decisions[0].drive, letter('W'));
    EXPECT_EQ(p.decisions[0].reason, EntryReason::Connect);
    EXPECT_EQ(p.decisions[1].drive, letter('K'));
    EXPECT_EQ(p.decisions[1].reason, EntryReason::UpToDate);
    EXPECT_EQ(p.decisions[3].drive, letter('V'));
}

// The password of an entry's user: stored, refused, missing or asked for.
TEST_F(ProfilePlanTest, PasswordsDecideBeforeAnythingIsConnected) {
    const identity::CredentialKey key(R"(NAS01\scanner)", R"(\\nas01\scans)");
    const std::string target = R"(NAS01\scanner.)" + key.service_name();
    struct Case {
        const char* name;
        bool stored, refused, ask;
        EntryAct act;
        EntryReason reason;
        PasswordSource source;
    };
    const Case cases[] = {
        {"stored", true, false, false, EntryAct::Connect, EntryReason::Replace, PasswordSource::Stored},
        {"refused", true, true, false, EntryAct::None, EntryReason::Refused, PasswordSource::OwnCredentials},
        {"missing", false, false, false, EntryAct::None, EntryReason::NoPassword, PasswordSource::OwnCredentials},
        {"typed", false, false, true, EntryAct::Connect, EntryReason::Replace, PasswordSource::Typed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake = std::make_unique<fakes::FakeSystem>();
        profile(R"({"drive": "S:", "path": "\\\\nas01\\scans", "user": "NAS01\\scanner"})");
        connected("S:", R"(\\old\scans)");
        if (c.stored) f().credentials.put(target, R"(NAS01\scanner)", "pw");
        RefusalJudge judge(f().credentials, c.refused ? std::vector<registry::RefusedCredential>{{key, key.service_name(), 1326, "2025-03-14 09:26:53 UTC"}}
                                                    : std::vector<registry::RefusedCredential>{});
        ProfilePlanInput input;
        input.entries = entries;
        input.held = *read_held_drives(f().network);
        input.judge = &judge;
        if (c.ask) input.ask = [](const profile::DriveEntry&, bool) -> Result<SecretString> { return SecretString("t"); };
        const auto p = plan_profile(f().sys, std::move(input));
        const auto& d = p.decisions.at(0);
        EXPECT_EQ(d.act, c.act);
        EXPECT_EQ(d.reason, c.reason);
        EXPECT_EQ(d.password_source, c.source);
        EXPECT_EQ(d.held_back(), c.refused);
        if (c.act == EntryAct::Connect) {
            EXPECT_EQ(d.replaces, R"(\\old\scans)");
            EXPECT_EQ(d.config.drive.text(), "S:");
        }
    }
}

}  // namespace
}  // namespace norvex::mapping
