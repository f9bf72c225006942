// The Group Policy settings: which value is in effect, and what each changes
// in the commands that read it.
#include "policy/group_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_test_support.h"
#include "doctor/findings.h"

namespace norvex::testing {
namespace {

using fakes::os_error;
using platform::PolicyScope;
using platform::PolicyValue;

constexpr auto Machine = PolicyScope::Machine;
constexpr auto User = PolicyScope::User;
// The problem sentences and the doctor's findings spell out the full registry key, so an expected
// text shows which of the two scopes a value was read from.
const std::string kMachineKey = R"(HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Norvex)";
const std::string kUserKey = R"(HKEY_CURRENT_USER\SOFTWARE\Policies\Norvex)";

// A value that is not set leaves its optional empty and is no problem; only a value that is
// present but unusable adds a sentence to problems.
TEST(GroupPolicy, NothingSetIsNothingInEffect) {
    fakes::FakePolicies source;
    const auto p = policy::read_policies(source);
    EXPECT_FALSE(p.profile_path);
    EXPECT_FALSE(p.max_retries);
    EXPECT_FALSE(p.disable_password_prompt);
    EXPECT_TRUE(p.problems.empty());
}

// Precedence is decided for each value by itself, not for a scope as a whole: MaxRetries comes
// from the user here while the other two come from the machine. Being set is what counts, so a
// machine value of 0 still beats a user value of 1.
TEST(GroupPolicy, TheMachineValueWinsOverTheUsers) {
    fakes::FakePolicies source;
    source.set(Machine, "ProfilePath", std::string(R"(\\corp\netlogon\drives.json)"));
    source.set(User, "ProfilePath", std::string(R"(C:\Users\jdoe\drives.json)"));
    source.set(User, "MaxRetries", std::uint32_t{5});
    source.set(Machine, "DisablePasswordPrompt", std::uint32_t{0});
    source.set(User, "DisablePasswordPrompt", std::uint32_t{1});

    const auto p = policy::read_policies(source);
    // All three optionals are dereferenced below, so the test has to stop here if one is empty.
    ASSERT_TRUE(p.profile_path && p.max_retries && p.disable_password_prompt);
    EXPECT_EQ(p.profile_path->value, R"(\\corp\netlogon\drives.json)");
    EXPECT_EQ(p.profile_path->scope, Machine);
    EXPECT_EQ(p.max_retries->value, 5u);
    EXPECT_EQ(p.max_retries->scope, User);
    EXPECT_FALSE(p.disable_password_prompt->value);  // the computer allows it, whatever the user's policy says
    EXPECT_EQ(p.disable_password_prompt->scope, Machine);
    EXPECT_TRUE(p.problems.empty());
}

// A value that is set but cannot be used is ignored with a sentence that names
// it, and the user's value (here always usable) takes its place.
TEST(GroupPolicy, AnUnusableMachineValueIsNamedAndTheUsersValueApplies) {
    struct Case {
        const char* name;
        // A Result, so that a case can also stand for a registry value whose reading fails.
        Result<PolicyValue> machine;
        PolicyValue user;
        std::string problem;
    };
    // A path of blanks counts as empty, and C:drives.json is refused because it depends on the
    // current folder of drive C, whereas D:/u.json is accepted with its forward slash. A number
    // stored as text is not converted: "5" is refused for MaxRetries although 5 is in range. The
    // values 0 and 1001 lie just outside the range from 1 to 1000.
    const Case cases[] = {
        {"ProfilePath", PolicyValue(std::uint32_t{1}), std::string(R"(C:\u.json)"),
         "The Group Policy value ProfilePath in " + kMachineKey +
             " is ignored: it is a number, not a path (REG_SZ or REG_EXPAND_SZ)."},
        {"ProfilePath", PolicyValue(std::string("  ")), std::string(R"(C:\u.json)"),
         "The Group Policy value ProfilePath in " + kMachineKey + " is ignored: it is empty."},
        // Read by a task that runs in the system folder: relative to nothing the administrator meant.
        {"ProfilePath", PolicyValue(std::string("drives.json")), std::string(R"(\\corp\u.json)"),
         "The Group Policy value ProfilePath in " + kMachineKey +
             " is ignored: 'drives.json' is not a full path: give a path from a drive's root or a UNC path, such as "
             R"(\\corp\netlogon\drives.json.)"},
        {"ProfilePath", PolicyValue(std::string(R"(C:drives.json)")), std::string(R"(D:/u.json)"),
         "The Group Policy value ProfilePath in " + kMachineKey +
             " is ignored: 'C:drives.json' is not a full path: give a path from a drive's root or a UNC path, such "
             R"(as \\corp\netlogon\drives.json.)"},
        {"MaxRetries", PolicyValue(std::string("5")), std::uint32_t{5},
         "The Group Policy value MaxRetries in " + kMachineKey + " is ignored: it is a text, not a number (REG_DWORD)."},
        {"MaxRetries", PolicyValue(std::uint32_t{0}), std::uint32_t{5},
         "The Group Policy value MaxRetries in " + kMachineKey + " is ignored: 0 is not between 1 and 1000."},
        {"MaxRetries", PolicyValue(std::uint32_t{1001}), std::uint32_t{5},
         "The Group Policy value MaxRetries in " + kMachineKey + " is ignored: 1001 is not between 1 and 1000."},
        {"DisablePasswordPrompt", PolicyValue(std::string("1")), std::uint32_t{1},
         "The Group Policy value DisablePasswordPrompt in " + kMachineKey +
             " is ignored: it is a text, not a number (REG_DWORD 1 or 0)."},
        {"MaxRetries", std::unexpected(os_error(ErrorKind::AccessDenied, 5)), std::uint32_t{5},
         "The Group Policy value MaxRetries in " + kMachineKey + " cannot be read, so it is ignored: " +
             os_error(ErrorKind::AccessDenied, 5).text},
    };
    for (const auto& c : cases) {
        fakes::FakePolicies source;
        // Put into the map directly, so that the entry can hold an error as well as a value.
        source.values.insert_or_assign({Machine, c.name}, c.machine);
        source.set(User, c.name, c.user);
        const auto p = policy::read_policies(source);
        // Exactly one sentence is expected: the user's value must add none of its own.
        EXPECT_EQ(p.problems, std::vector<std::string>{c.problem}) << c.name;
        // The three settings are separate members, so the name of the case picks the one to look
        // at. A new case needs a usable user value, because the optional is dereferenced without a
        // check, and a new setting needs its own branch here.
        const bool user_in_effect = std::string_view(c.name) == "ProfilePath"       ? p.profile_path->scope == User
                                    : std::string_view(c.name) == "MaxRetries"      ? p.max_retries->scope == User
                                                                                    : p.disable_password_prompt->scope == User;
        EXPECT_TRUE(user_in_effect) << c.problem;
    }
}

// Both ends of the range are included; the refused neighbours 0 and 1001 are among the unusable
// values above.
TEST(GroupPolicy, TheBoundsOfMaxRetriesAreUsable) {
    for (std::uint32_t n : {1u, 1000u}) {
        fakes::FakePolicies source;
        source.set(User, "MaxRetries", n);
        const auto p = policy::read_policies(source);
        ASSERT_TRUE(p.max_retries);
        EXPECT_EQ(p.max_retries->value, n);
    }
}

// Runs the commands against the fake system of CommandTest, so a policy, a profile and the
// network's outcomes are all set in memory before a command is called.
class PolicyCommands : public CommandTest {
protected:
    const std::string kProfile = R"(\\corp\netlogon\drives.json)";
    // Puts a profile with a single drive at kProfile, so one successful apply makes one network
    // call. The backslashes are doubled for JSON, not for C++: the path read is \\fs\p.
    void profile_connecting_p() {
        fake.files.files[kProfile] = R"({"version": 1, "drives": [{"drive": "P:", "path": "\\\\fs\\p"}]})";
    }
    // Calls the command's function directly and hands back its result. Options that take a value
    // go in values, and switches such as quiet or prompt go in flags.
    Result<void> apply(std::initializer_list<std::pair<const char*, std::string>> values = {},
                       std::initializer_list<const char*> flags = {}) {
        return commands::run_apply(fake.sys, command_args("apply", values, flags));
    }
};

TEST_F(PolicyCommands, ApplyWithoutAProfileAppliesTheOneThePolicySets) {
    profile_connecting_p();
    fake.policies.set(User, "ProfilePath", kProfile);

    ASSERT_TRUE(apply());
    EXPECT_EQ(out(), lines({"Applying the drive profile " + kProfile + "...", "", R"(P: connected to \\fs\p)", "",
                            "[SUCCESS] Drive profile applied: 1 connected"}));
    // A profile on the command line is used in preference to the policy.
    fake.files.files["mine.json"] = R"({"version": 1, "drives": []})";
    // Only the text is cleared; the network's calls are kept for the count below.
    fake.out.text.clear();
    ASSERT_TRUE(apply({{"profile", "mine.json"}}, {"quiet"}));
    // The one call is from the first apply. The profile mine.json has no drives, so the count
    // stays at 1 if it was used in place of the policy's profile.
    EXPECT_EQ(fake.network.calls.size(), 1u);
}

TEST_F(PolicyCommands, ApplyWithoutAProfileOrAPolicyNamesBoth) {
    auto result = apply();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "No drive profile was given, and no Group Policy sets one (ProfilePath in " +
                                       kMachineKey + " or " + kUserKey + "): run norvex apply PROFILE");
    EXPECT_TRUE(fake.network.calls.empty());
}

// The profile is present and would connect P:, so the policy is the only reason for the refusal,
// and the empty list of calls shows that it comes before the first connection.
TEST_F(PolicyCommands, DisablePasswordPromptRefusesApplyPromptBeforeAnythingIsDone) {
    profile_connecting_p();
    fake.policies.set(Machine, "DisablePasswordPrompt", std::uint32_t{1});

    auto refused = apply({{"profile", kProfile}}, {"prompt"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text,
              "--prompt is turned off by Group Policy (\"Do not ask for passwords in norvex apply\", "
              "DisablePasswordPrompt in " + kMachineKey + "): store the passwords with norvex store instead");
    EXPECT_TRUE(fake.network.calls.empty());
    // Without --prompt the policy changes nothing.
    ASSERT_TRUE(apply({{"profile", kProfile}}));
    EXPECT_EQ(fake.network.calls.size(), 1u);
}

TEST_F(PolicyCommands, MaxRetriesSetsTheAttemptsOfApplyAndMap) {
    profile_connecting_p();
    fake.policies.set(Machine, "MaxRetries", std::uint32_t{3});
    const Error unreachable = os_error(ErrorKind::NetworkUnreachable, 53);
    // One failure more than the three attempts allowed, so that the limit and not the end of the
    // prepared failures stops the retries.
    fake.network.fail_adds({unreachable, unreachable, unreachable, unreachable});

    ASSERT_FALSE(apply({{"profile", kProfile}}));
    EXPECT_EQ(fake.network.calls.size(), 3u);

    fake.network.calls.clear();
    // Four failures were prepared for three attempts, so what is left is dropped and map starts
    // from the same state as apply did.
    fake.network.add_outcomes.clear();
    fake.network.fail_adds({unreachable, unreachable, unreachable, unreachable});
    const auto pw = record("u", R"(\\fs\p)", "Norvex___fs_p_u");
    // The stored record has the user name and the path that map is given below, so the command has
    // a credential to connect with and reaches the network.
    store(pw);
    ASSERT_FALSE(commands::run_map(
        fake.sys, command_args("map", {{"local-drive", "P:"}, {"username", "u"}, {"remote-path", R"(\\fs\p)"}})));
    EXPECT_EQ(fake.network.calls.size(), 3u);
}

// An unusable value is a warning on standard error and the built-in default.
TEST_F(PolicyCommands, AnUnusableValueWarnsAndTheDefaultApplies) {
    profile_connecting_p();
    fake.policies.set(User, "MaxRetries", std::string("ten"));
    // The run is quiet and still writes the warning: quiet does not silence an ignored policy. The
    // apply itself succeeds, so an unusable setting does not stop the command.
    ASSERT_TRUE(apply({{"profile", kProfile}}, {"quiet"}));
    EXPECT_EQ(fake.err.text, "[WARNING] The Group Policy value MaxRetries in " + kUserKey +
                                 " is ignored: it is a text, not a number (REG_DWORD).\n");
}

TEST_F(PolicyCommands, DoctorListsThePoliciesInEffectAndTheEventSource) {
    // Runs the check anew at each call, so the same lambda shows the findings before and after the
    // policies are set.
    const auto listed = [&] {
        std::vector<std::string> messages;
        for (const auto& f : doctor::check_group_policy(fake.sys)) messages.push_back(f.message);
        return messages;
    };
    EXPECT_EQ(listed(), std::vector<std::string>{"No Group Policy setting of norvex is in effect (" + kMachineKey +
                                                 ", " + kUserKey + ")."});

    fake.policies.set(Machine, "ProfilePath", kProfile);
    fake.policies.set(User, "MaxRetries", std::uint32_t{10});
    fake.policies.set(User, "DisablePasswordPrompt", std::uint32_t{1});
    // The findings are compared in order: profile, attempts, prompt. Each names the scope its
    // value came from, so computer and user policies can appear side by side.
    EXPECT_EQ(listed(), (std::vector<std::string>{
                            "Group Policy sets the drive profile (ProfilePath, computer policy, " + kMachineKey +
                                "): " + kProfile + "; norvex apply without a profile applies it.",
                            "Group Policy sets the connection attempts (MaxRetries, user policy, " + kUserKey +
                                "): 10 where --max-retries is not given.",
                            "Group Policy turns off norvex apply --prompt (DisablePasswordPrompt, user policy, " +
                                kUserKey + ")."}));

    // Written without its root, unlike kMachineKey, because it serves as a key of machine_strings.
    // The value's name is appended to it after a backslash.
    const std::string source_key = R"(SYSTEM\CurrentControlSet\Services\EventLog\Application\Norvex)";
    // Only the beginning of the message is fixed here; the rest may change without breaking the
    // test.
    EXPECT_TRUE(doctor::check_event_source(fake.sys).message.starts_with(
        "The event source Norvex is not registered with a message file"));
    fake.diagnostics.machine_strings[source_key + "\\EventMessageFile"] = R"(C:\Program Files\Norvex\norvex.exe)";
    const auto registered = doctor::check_event_source(fake.sys);
    EXPECT_EQ(registered.severity, doctor::Severity::Ok);
    EXPECT_EQ(registered.message, R"(The event source Norvex is registered with the message file C:\Program )"
                                  R"(Files\Norvex\norvex.exe: Event Viewer shows the text of norvex's events.)");
}

}  // namespace
}  // namespace norvex::testing
