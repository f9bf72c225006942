// Connects a share to a drive letter with bounded attempts, a fixed pause
// between them and classified error messages.
#pragma once

#include <cstdint>
#include <string_view>

#include "mapping/map_config.h"
#include "platform/system.h"
#include "util/error.h"

namespace norvex::mapping {

// Lets a caller that connects several drives at once coordinate their
// attempts (drives of one server or one user). before_attempt may wait; an
// error from it ends the drive without that attempt, and is returned as is.
class AttemptGate {
public:
    virtual ~AttemptGate() = default;
    virtual Result<void> before_attempt(std::uint32_t attempt) = 0;
    virtual void after_attempt(std::uint32_t attempt, const Result<void>& answer) = 0;
};

// Only failures that may pass (connect_answers.h) are retried. A failure's
// error keeps the system's kind and code under its message, so that callers
// can tell a refused logon from the rest.
Result<void> map_network_drive(platform::System& sys, const MapConfig& config, std::string_view password,
                               AttemptGate* gate = nullptr);

}  // namespace norvex::mapping
