// Credentials whose password Windows refused, kept in a small file beside the
// registry (refused_credentials.json). Trying such a password again at every
// logon would add one failed logon each time, towards the account's lockout,
// so reconnect leaves it alone until a new password is stored for it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "util/error.h"

namespace norvex::registry {

struct RefusedCredential {
    std::string username;
    std::string remote_path;
    std::string service_name;
    std::uint32_t code = 0;  // the system's answer
    std::string date;        // when, "YYYY-MM-DD hh:mm:ss UTC"
};

// The file beside the registry at `registry_path`.
std::string refused_credentials_path(platform::Files& files, std::string_view registry_path);

// The refusals on record; none for a missing file. A file that cannot be read
// or is not a list of refusals is an error (the caller decides whether to go on).
Result<std::vector<RefusedCredential>> read_refused_credentials(platform::Files& files, std::string_view path);

// The refusal of the credential named by user name and service name (one
// target name in Credential Manager), or null.
const RefusedCredential* find_refusal(std::span<const RefusedCredential> refusals, std::string_view username,
                                      std::string_view service_name);

// Read, change and write back under a lock. A file that is not a list of
// refusals is replaced: it holds nothing worth keeping. Nothing is written
// when `change` answers false.
Result<void> update_refused_credentials(platform::Files& files, platform::Clock& clock, std::string_view path,
                                        const std::function<bool(std::vector<RefusedCredential>&)>& change);

// Records a refusal (replacing an earlier one of the same credential) or
// forgets one; the shortcuts of update_refused_credentials.
Result<void> record_refusal(platform::Files& files, platform::Clock& clock, std::string_view path,
                            RefusedCredential refusal);
Result<void> forget_refusal(platform::Files& files, platform::Clock& clock, std::string_view path,
                            std::string_view username,
                            std::string_view service_name);

}  // namespace norvex::registry
