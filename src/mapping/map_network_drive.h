// Connects a share to a drive letter: what one attempt's answer means, the
// message of a failure that ends the attempts, and map's connection (one
// drive through the drive executor, with its attempts and pauses).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mapping/connect_machine.h"
#include "mapping/drive_executor.h"
#include "mapping/map_config.h"
#include "platform/system.h"
#include "util/error.h"

namespace norvex::mapping {

// One attempt's answer as the run takes it. A drive letter that is taken is
// looked at: the share asked for counts as connected, anything else is a
// failure that names what holds it.
struct AttemptAnswer {
    Answer meaning;
    Result<Connected> result;
};
// `at_letter`: false for a connection without a letter, which takes no letter away.
AttemptAnswer judge_attempt(platform::System& sys, const MapConfig& config, Result<void> answer,
                            bool at_letter = true);

// The message of a failure that ends a drive's attempts, after `attempts`
// of them, with the system's kind and code kept under it, so that callers can
// tell a refused logon from the rest. `with_password`: false for a connection
// with the logged-on user's own credentials.
Error final_error(platform::System& sys, const MapConfig& config, const Error& error, bool with_password,
                  std::uint32_t attempts);

// The warning of a failed attempt that is tried again after the pause.
std::string retry_warning(const MapConfig& config, std::uint32_t attempt, const Error& error);

// map's one drive, `config` with the user and password given: its attempts
// and pauses, warnings for failed attempts on standard error, and the success
// line. What the answer means for the refused passwords is the caller's
// (settle_refusal).
Result<void> map_network_drive(platform::System& sys, const MapConfig& config, std::string_view password);

// The line of a drive connected by map or reconnect.
std::string mapped_line(const MapConfig& config, Connected connected);

}  // namespace norvex::mapping
