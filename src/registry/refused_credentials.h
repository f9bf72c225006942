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

#include "identity/credential_key.h"
#include "platform/system.h"
#include "util/error.h"

namespace norvex::registry {

struct RefusedCredential {
    identity::CredentialKey key;
    std::string service_name;  // as the credential was stored
    std::uint32_t code = 0;  // the system's answer
    std::string date;        // when, "YYYY-MM-DD hh:mm:ss UTC"
};

// The file beside the registry at `registry_path`.
std::string refused_credentials_path(platform::Files& files, std::string_view registry_path);

// The refusals on record; none for a missing file. A file that cannot be read
// or is not a list of refusals is an error (the caller decides whether to go on).
Result<std::vector<RefusedCredential>> read_refused_credentials(platform::Files& files, std::string_view path);

// The refusal of the credential of `key` (the same user and path), or null.
const RefusedCredential* find_refusal(std::span<const RefusedCredential> refusals, const identity::CredentialKey& key);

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
                            const identity::CredentialKey& key);

}  // namespace norvex::registry
