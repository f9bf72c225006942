// Connects a share to a drive letter with bounded attempts, a fixed pause
// between them and classified error messages.
#pragma once

#include <string_view>

#include "mapping/map_config.h"
#include "platform/system.h"
#include "util/error.h"

namespace norvex::mapping {

Result<void> map_network_drive(platform::System& sys, const MapConfig& config, std::string_view password);

}  // namespace norvex::mapping
