// One connecting run at a time per user, across processes: two logon tasks, or
// reconnect and apply started together, would otherwise each try a password
// that the other is about to find refused. A run that connects drives with
// stored passwords holds a lock file beside the registry; a second one waits
// for it (on the clock, saying so after a moment), and only then reads the
// drives, the registry and the refused passwords.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/system.h"
#include "util/error.h"

namespace norvex::mapping {

// How long a run waits for another one to finish connecting: longer than a run
// that retries a dead server with the default attempts takes.
inline constexpr std::uint64_t kRunClaimWaitMs = 10 * 60 * 1000;
// After this long a waiting run says what it waits for, as store does for the registry.
inline constexpr std::uint64_t kRunClaimNoticeMs = 2000;

// The claim, held until the lock is destroyed; null when no password is
// stored for this user at all (no registry folder: nothing to guard, and
// nothing is created). An error when the lock cannot be taken or the wait ran out.
Result<std::unique_ptr<platform::FileLock>> claim_connecting_run(platform::System& sys);

}  // namespace norvex::mapping
