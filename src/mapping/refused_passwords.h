// What the connecting commands do with refused passwords: remember a refusal,
// forget it once a password works or a new one is stored, and look them up.
// A failure here never fails the command: it is a warning, since the share
// itself was handled.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "registry/refused_credentials.h"
#include "util/error.h"

namespace norvex::mapping {

// The refusals on record; none (after a warning) when they cannot be read.
std::vector<registry::RefusedCredential> load_refusals(platform::System& sys);

// Remembers that the logon with this credential was refused with `answer`.
void remember_refusal(platform::System& sys, const Error& answer, const identity::CredentialKey& key,
                      std::string_view service_name);
// Forgets a refusal of this credential, if one is on record; false (after a
// warning) when it could not be.
bool forget_refusal(platform::System& sys, const identity::CredentialKey& key);

// What a drive's last answer with a stored password means for the refusals on
// record: a refused logon is remembered, a connection forgets an earlier
// refusal, anything else changes nothing. The one place that decides it.
void settle_refusal(platform::System& sys, const identity::CredentialKey& key, std::string_view service_name,
                    const Result<void>& outcome);

// forget_refusal without the warning, for a command that fails when it cannot.
Result<void> clear_refusal(platform::System& sys, const identity::CredentialKey& key);

// "2026-12-17 08:00:00 UTC, error 1326", as status shows a refusal.
std::string refusal_summary(const registry::RefusedCredential& refusal);

}  // namespace norvex::mapping
