// The settings an administrator pushes with Group Policy (the templates in
// policy/): read through the seam from SOFTWARE\Policies\Norvex, the machine's
// value winning over the user's, and checked against what the templates allow.
// A value that is set but unusable is ignored, with a warning that names it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"

namespace norvex::policy {

// The value names under the policy key.
inline constexpr std::string_view kProfilePath = "ProfilePath";
inline constexpr std::string_view kMaxRetries = "MaxRetries";
inline constexpr std::string_view kDisablePasswordPrompt = "DisablePasswordPrompt";

// The attempts MaxRetries may set, as the template allows them.
inline constexpr std::uint32_t kMinRetries = 1;
inline constexpr std::uint32_t kMaxRetriesLimit = 1000;

template <class T>
struct Setting {
    T value;
    platform::PolicyScope scope;
};

// Every policy in effect, and what was set but could not be used.
struct Policies {
    std::optional<Setting<std::string>> profile_path;  // environment variables expanded
    std::optional<Setting<std::uint32_t>> max_retries;
    std::optional<Setting<bool>> disable_password_prompt;
    std::vector<std::string> problems;  // one sentence each, naming the value and why it is ignored
};

Policies read_policies(platform::Policies& source);

// One policy each, for the commands: the problems of that value are written
// as warnings to standard error.
std::optional<Setting<std::string>> profile_path(platform::System& sys);
std::optional<std::uint32_t> max_retries(platform::System& sys);
std::optional<Setting<bool>> disable_password_prompt(platform::System& sys);

// "HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Norvex" and the like.
std::string policy_key_name(platform::PolicyScope scope);
// "computer policy" or "user policy", as the Group Policy editor names them.
std::string_view scope_name(platform::PolicyScope scope);

}  // namespace norvex::policy
