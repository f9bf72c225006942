/*
 * Lets one connecting run proceed at a time by taking a lock file in the registry's folder and
 * handing the lock to the caller, who keeps the claim by keeping the pointer.
 */
#include "mapping/run_claim.h"

#include <string>

#include "registry/lock_wait.h"
#include "registry/registry.h"

namespace norvex::mapping {

Result<std::unique_ptr<platform::FileLock>> claim_connecting_run(platform::System& sys) {
    auto location = registry::registry_location(sys);
    RETURN_IF_ERROR(location);
    auto present = sys.files.exists(location->folder);
    RETURN_IF_ERROR(present);
    // A null pointer here is a success, so a caller must not take it for a failed claim.
    if (!*present) return std::unique_ptr<platform::FileLock>();
    const std::string path = sys.files.join(location->folder, "connecting.lock");
    const registry::LockWait wait{kRunClaimWaitMs, kRunClaimNoticeMs, [&] {
                                      sys.err.write("[INFO] Waiting for another norvex to finish connecting drives (" +
                                                    path + ")\n");
                                  }};
    ASSIGN_OR_RETURN(auto lock, registry::wait_for_lock(sys.files, sys.clock, path, wait));
    // Errors have already returned above, so a null lock means the wait ran out; 600000 ms gives
    // "10 minutes".
    if (!lock)
        return fail("another norvex run has been connecting drives for " + std::to_string(kRunClaimWaitMs / 60000) +
                    " minutes");
    return lock;
}

}  // namespace norvex::mapping
