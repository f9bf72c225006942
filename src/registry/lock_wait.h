// Waiting for a lock file that another run holds: the one wait of the files
// this program changes under a lock (the registry, the refused passwords).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/system.h"
#include "util/error.h"

namespace norvex::registry {

struct LockWait {
    // Given up after this long, as measured on the clock.
    std::uint64_t give_up_after_ms = 0;
    // Called once when the wait has lasted notice_after_ms (never if it is 0).
    std::uint64_t notice_after_ms = 0;
    std::function<void()> notice;
};

// The lock on `lock_path`, tried again and again in short pauses; null when
// the wait gave up. The time is measured on the clock, not by adding up the
// pauses: on a busy machine each try takes time of its own. An error to take
// the lock ends the wait at once.
Result<std::unique_ptr<platform::FileLock>> wait_for_lock(platform::Files& files, platform::Clock& clock,
                                                           std::string_view lock_path, const LockWait& wait);

}  // namespace norvex::registry
