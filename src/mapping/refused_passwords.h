// What the connecting commands do with refused passwords: remember a refusal,
// forget it once a password works or a new one is stored, and look them up.
//
// A refusal is kept in the user's own registry hive (platform::UserRecords,
// one value per refused credential), which is loaded with the profile
// wherever the roaming folder is: a refusal must not be lost because the
// folder of the registry file is out of reach or full, or the next run would
// try the refused password again, towards the account's lockout. The file
// refused_credentials.json beside the registry, where earlier versions kept
// them, is still read, and written only when the hive cannot be.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "registry/refused_credentials.h"
#include "util/error.h"

namespace norvex::mapping {

// The subkey of platform::kUserRecordsKey that holds the refusals.
inline constexpr std::string_view kRefusalsSubkey = "RefusedCredentials";

// The refusals on record, from the hive and the file; after a warning, those
// of the one that can be read (none when neither can).
std::vector<registry::RefusedCredential> load_refusals(platform::System& sys);

// Remembers that the logon with `password`, the password of the credential of
// `key`, was refused with `answer`, and writes the refusal's event. Every
// other credential of the same user that holds that password now is held back
// with it: the server would refuse it just the same. A storing or deleting of
// one of them then frees that one only. An error when the refusal could be
// recorded nowhere: the next run would try the password again.
Result<void> remember_refusal(platform::System& sys, const Error& answer, const identity::CredentialKey& key,
                              std::string_view service_name, std::string_view password);
// Forgets a refusal of this credential, if one is on record; false (after a
// warning) when it could not be.
bool forget_refusal(platform::System& sys, const identity::CredentialKey& key);

// What a drive's last answer with a stored password means for the refusals on
// record: a refused logon is remembered, a connection forgets an earlier
// refusal, anything else changes nothing. The one place that decides it; an
// error when a refusal could be recorded nowhere (see remember_refusal).
Result<void> settle_refusal(platform::System& sys, const identity::CredentialKey& key, std::string_view service_name,
                            std::string_view password, const Result<void>& outcome);

// forget_refusal without the warning, for a command that fails when it cannot.
Result<void> clear_refusal(platform::System& sys, const identity::CredentialKey& key);

// "2026-12-17 08:00:00 UTC, error 1326", as status shows a refusal.
std::string refusal_summary(const registry::RefusedCredential& refusal);

}  // namespace norvex::mapping
