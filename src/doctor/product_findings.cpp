// doctor's findings about how norvex is installed and governed: the event
// source's message file and the Group Policy settings in effect. Both are
// information: neither keeps a drive from working.
#include <utility>

#include "doctor/findings.h"
#include "policy/group_policy.h"
#include "text/control_characters.h"

namespace norvex::doctor {
namespace {

using text::show_control_characters;

// Builds an OK finding with an empty fix, as Finding asks of OK ones. Advice that goes with such a
// finding therefore has to stand in the message itself, as the New-EventLog command below does.
Finding info(std::string_view check, std::string message) {
    return finding(std::string(check), Severity::Ok, std::move(message), {});
}

// Names both the scope a setting came from and the registry key of that scope, so the reader knows
// where to look for the value.
std::string scope_text(platform::PolicyScope scope) {
    return std::string(policy::scope_name(scope)) + ", " + policy::policy_key_name(scope);
}

}  // namespace

Finding check_event_source(platform::System& sys) {
    constexpr std::string_view kCheck = "event_log";
    const std::string key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" +
                            std::string(platform::kEventSource);
    // The result has two layers: the read can fail, and a read that succeeds can still find no
    // value. The three returns below take these cases in turn.
    auto file = sys.diagnostics.machine_string(key, "EventMessageFile");
    // A failed read says nothing about registration, so it is reported as unknown, not as
    // unregistered. This test has to come first, because *file below is valid only after a
    // successful read.
    if (!file)
        return info(kCheck, "Whether the event source " + std::string(platform::kEventSource) +
                                " is registered cannot be read: " + file.error().text);
    // A missing value and an empty one both fall through to the last return. The path is registry
    // text, so its control characters are made visible before it is shown.
    if (*file && !(*file)->empty())
        return info(kCheck, "The event source " + std::string(platform::kEventSource) +
                                " is registered with the message file " + show_control_characters(**file) +
                                ": Event Viewer shows the text of norvex's events.");
    return info(kCheck, "The event source " + std::string(platform::kEventSource) +
                            " is not registered with a message file: Event Viewer shows norvex's events with a "
                            "note that their description cannot be found (their text follows it). The MSI "
                            "registers it; for the zip, run once as administrator in PowerShell: New-EventLog "
                            "-LogName Application -Source Norvex -MessageResourceFile <path of norvex.exe>");
}

std::vector<Finding> check_group_policy(platform::System& sys) {
    constexpr std::string_view kCheck = "group_policy";
    // The policies are read once, so all findings below describe the same state. Each setting is
    // optional, and one that is not set adds no finding of its own.
    const policy::Policies in_effect = policy::read_policies(sys.policies);
    std::vector<Finding> findings;
    if (const auto& p = in_effect.profile_path)
        findings.push_back(info(kCheck, "Group Policy sets the drive profile (ProfilePath, " + scope_text(p->scope) +
                                            "): " + show_control_characters(p->value) +
                                            "; norvex apply without a profile applies it."));
    if (const auto& p = in_effect.max_retries)
        findings.push_back(info(kCheck, "Group Policy sets the connection attempts (MaxRetries, " +
                                            scope_text(p->scope) + "): " + std::to_string(p->value) +
                                            " where --max-retries is not given."));
    // p tells whether the policy is set, p->value what it says. A policy set to false is still
    // reported, as "Group Policy allows norvex apply --prompt".
    if (const auto& p = in_effect.disable_password_prompt)
        findings.push_back(info(kCheck, std::string(p->value ? "Group Policy turns off" : "Group Policy allows") +
                                            " norvex apply --prompt (DisablePasswordPrompt, " +
                                            scope_text(p->scope) + ")."));
    // These go through finding() directly, since info() would make them OK and leave out the fix.
    for (const auto& problem : in_effect.problems)
        findings.push_back(finding(std::string(kCheck), Severity::Warning, problem,
                                   "Correct or delete the value with the Group Policy editor, or in the registry."));
    // Has to stay last: it speaks only when neither a setting nor a problem was found, so the
    // result is never empty. With one problem and no setting, the list holds just that warning.
    if (findings.empty())
        findings.push_back(info(kCheck, "No Group Policy setting of norvex is in effect (" +
                                            policy::policy_key_name(platform::PolicyScope::Machine) + ", " +
                                            policy::policy_key_name(platform::PolicyScope::User) + ")."));
    return findings;
}

}  // namespace norvex::doctor
