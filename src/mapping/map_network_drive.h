// Connects a share to a drive letter with bounded attempts, a fixed pause
// between them and classified error messages.
#pragma once

#include <optional>
#include <string_view>

#include "mapping/map_config.h"
#include "platform/system.h"
#include "util/error.h"

namespace norvex::mapping {

// How a successful connection came about: made now, or the drive already held the share.
enum class Connected { Now, Already };

// The one place a share is connected: config's attempts, pauses and classified
// messages, with warnings for failed attempts on standard error and no success
// line. `password` nullopt connects with the logged-on user's own credentials
// (config.username unused). A refused password or account is never retried.
Result<Connected> connect_share(platform::System& sys, const MapConfig& config,
                                std::optional<std::string_view> password);

// connect_share with the user and password given, and map's success line.
Result<void> map_network_drive(platform::System& sys, const MapConfig& config, std::string_view password);

}  // namespace norvex::mapping
