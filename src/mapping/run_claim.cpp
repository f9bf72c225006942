#include "mapping/run_claim.h"

#include <string>

#include "registry/registry.h"

namespace norvex::mapping {

Result<std::unique_ptr<platform::FileLock>> claim_connecting_run(platform::System& sys) {
    auto location = registry::registry_location(sys);
    RETURN_IF_ERROR(location);
    auto present = sys.files.exists(location->folder);
    RETURN_IF_ERROR(present);
    if (!*present) return std::unique_ptr<platform::FileLock>();
    const std::string path = sys.files.join(location->folder, "connecting.lock");
    for (std::uint64_t waited = 0;; waited += kRunClaimPollMs) {
        auto lock = sys.files.try_lock(path);
        RETURN_IF_ERROR(lock);
        if (*lock) return std::move(*lock);
        if (waited >= kRunClaimWaitMs)
            return fail("another norvex run has been connecting drives for " +
                        std::to_string(kRunClaimWaitMs / 60000) + " minutes");
        sys.clock.sleep_ms(kRunClaimPollMs);
    }
}

}  // namespace norvex::mapping
