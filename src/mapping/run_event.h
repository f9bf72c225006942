// The events a connecting run (reconnect, apply) leaves in the Application
// log, for the administrator of a logon task without a console: one event per
// drive that failed or was skipped, its fields as separate strings that a
// fleet's collected logs can be queried by, then the run's own event
// (information when nothing failed, a warning otherwise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace norvex::mapping {

// A drive that failed or was skipped, as the run shows it (control characters
// made visible).
struct DriveProblem {
    std::string drive;       // "Z:", or "*" for a profile entry that got no letter
    std::string share;       // the UNC path; empty when there is none
    std::string user;        // empty: the logged-on user's own credentials, or no one user
    std::uint32_t code = 0;  // the Windows error behind it; 0 when Windows reported none
    std::string reason;      // what the drive's line says about it
    bool failed = true;      // the run fails for it; false: skipped, and the run may still succeed
};

// At most this many drive events per run: a profile of many "*" entries and no
// free letter must not flood the log at every logon. The run's event lists all.
inline constexpr std::size_t kMaxDriveEvents = 64;

// One event per problem (DriveFailed or DriveSkipped), then event `id`
// holding "norvex RUN: SUMMARY" and one line per problem. `run` is "reconnect"
// or "apply PROFILE". A log that cannot be written is one warning on standard
// error.
void write_run_event(platform::System& sys, platform::EventId id, std::string_view run, std::string_view summary,
                     std::span<const DriveProblem> problems);

}  // namespace norvex::mapping
