// Connects a share to a drive letter with bounded attempts, a fixed pause
// between them and classified error messages.
#pragma once

#include <cstdint>
#include <optional>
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

// How a successful connection came about: made now, or the drive already held the share.
enum class Connected { Now, Already };

// The one place a share is connected: config's attempts and pauses, with
// warnings for failed attempts on standard error and no success line. Only
// failures that may pass (connect_answers.h) are retried. A failure's error
// keeps the system's kind and code under its message, so that callers can tell
// a refused logon from the rest. `password` nullopt connects with the
// logged-on user's own credentials (config.username unused).
Result<Connected> connect_share(platform::System& sys, const MapConfig& config,
                                std::optional<std::string_view> password, AttemptGate* gate = nullptr);

// connect_share with the user and password given, and map's success line.
Result<void> map_network_drive(platform::System& sys, const MapConfig& config, std::string_view password,
                               AttemptGate* gate = nullptr);

}  // namespace norvex::mapping
