/*
 * Looks up each policy setting first under the machine's key and then under the user's, and turns
 * the first usable value into a typed setting that remembers its scope. One shared template does
 * the lookup; a converter per setting checks type and range and, on refusal, fills in the reason.
 * Refused or unreadable values become problem sentences and the search goes on. read_policies
 * returns these sentences to its caller with the settings, while the single-setting functions
 * write them to standard error at once.
 */
#include "policy/group_policy.h"

#include <variant>

#include "identity/drive_letter.h"
#include "text/control_characters.h"

namespace norvex::policy {
namespace {

using platform::PolicyScope;
using platform::PolicyValue;

// The order is the precedence: the lookup stops at the first usable value, so Machine must stay
// ahead of User.
constexpr PolicyScope kScopes[] = {PolicyScope::Machine, PolicyScope::User};

std::string where(std::string_view name, PolicyScope scope) {
    return std::string(name) + " in " + policy_key_name(scope);
}


// An unusable machine value does not block the user's: with MaxRetries 0 for the machine and 5 for
// the user, the result is 5 with scope User, plus one problem about the 0. Once a value is
// accepted the next scope is not read, so a bad user value behind a good machine one goes
// unreported.
template <class T, class Convert>
std::optional<Setting<T>> first_usable(platform::Policies& source, std::string_view name,
                                       std::vector<std::string>& problems, Convert convert) {
    for (PolicyScope scope : kScopes) {
        auto read = source.value(scope, name);
        if (!read) {
            problems.push_back("The Group Policy value " + where(name, scope) + " cannot be read, so it is ignored: " +
                               read.error().text);
            continue;
        }
        // A value that is not set is no problem, so nothing is noted.
        if (!*read) continue;
        std::string why;
        // This tests whether the conversion gave a result, not the result itself: a switch set to
        // 0 for the machine converts to false and still wins over a 1 for the user.
        if (auto value = convert(**read, why)) return Setting<T>{std::move(*value), scope};
        problems.push_back("The Group Policy value " + where(name, scope) + " is ignored: " + why);
    }
    return std::nullopt;
}

std::optional<std::string> as_path(const PolicyValue& value, std::string& why) {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) {
        why = "it is a number, not a path (REG_SZ or REG_EXPAND_SZ).";
        return std::nullopt;
    }
    // Catches a text of spaces alone as well as one of no length.
    if (text->find_first_not_of(' ') == std::string::npos) {
        why = "it is empty.";
        return std::nullopt;
    }
    // Read at logon by a task that runs in the system folder: a relative path
    // would name a file there, not where the administrator meant.
    if (!identity::is_full_path(*text)) {
        why = "'" + text::show_control_characters(*text) +
              "' is not a full path: give a path from a drive's root or a UNC path, such as "
              "\\\\corp\\netlogon\\drives.json.";
        return std::nullopt;
    }
    return *text;
}

std::optional<std::uint32_t> as_retries(const PolicyValue& value, std::string& why) {
    const auto* number = std::get_if<std::uint32_t>(&value);
    if (!number) {
        why = "it is a text, not a number (REG_DWORD).";
        return std::nullopt;
    }
    // Both bounds are allowed: 1 and 1000 pass, 0 and 1001 are refused.
    if (*number < kMinRetries || *number > kMaxRetriesLimit) {
        why = std::to_string(*number) + " is not between " + std::to_string(kMinRetries) + " and " +
              std::to_string(kMaxRetriesLimit) + ".";
        return std::nullopt;
    }
    return *number;
}

std::optional<bool> as_switch(const PolicyValue& value, std::string& why) {
    const auto* number = std::get_if<std::uint32_t>(&value);
    if (!number) {
        why = "it is a text, not a number (REG_DWORD 1 or 0).";
        return std::nullopt;
    }
    // Any number other than 0 means on, so 2 counts like 1.
    return *number != 0;
}

void warn(platform::System& sys, const std::vector<std::string>& problems) {
    for (const auto& problem : problems) sys.err.write("[WARNING] " + problem + "\n");
}

}  // namespace

std::string policy_key_name(PolicyScope scope) {
    return std::string(scope == PolicyScope::Machine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\") +
           std::string(platform::kPolicyKey);
}

std::string_view scope_name(PolicyScope scope) {
    return scope == PolicyScope::Machine ? "computer policy" : "user policy";
}

Policies read_policies(platform::Policies& source) {
    Policies policies;
    // The three lookups append to one list, so problems come out in the order of these calls.
    policies.profile_path = first_usable<std::string>(source, kProfilePath, policies.problems, as_path);
    policies.max_retries = first_usable<std::uint32_t>(source, kMaxRetries, policies.problems, as_retries);
    policies.disable_password_prompt =
        first_usable<bool>(source, kDisablePasswordPrompt, policies.problems, as_switch);
    return policies;
}

std::optional<Setting<std::string>> profile_path(platform::System& sys) {
    std::vector<std::string> problems;
    auto setting = first_usable<std::string>(sys.policies, kProfilePath, problems, as_path);
    warn(sys, problems);
    return setting;
}

std::optional<std::uint32_t> max_retries(platform::System& sys) {
    std::vector<std::string> problems;
    auto setting = first_usable<std::uint32_t>(sys.policies, kMaxRetries, problems, as_retries);
    warn(sys, problems);
    if (!setting) return std::nullopt;
    return setting->value;
}

std::optional<Setting<bool>> disable_password_prompt(platform::System& sys) {
    std::vector<std::string> problems;
    auto setting = first_usable<bool>(sys.policies, kDisablePasswordPrompt, problems, as_switch);
    warn(sys, problems);
    return setting;
}

}  // namespace norvex::policy
