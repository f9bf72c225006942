// The one event a connecting run (reconnect, apply) leaves in the Application
// log, for the administrator of a logon task without a console: information
// when nothing failed, a warning otherwise.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace norvex::mapping {

// Event `id` holding "norvex COMMAND: SUMMARY", then one line per drive that
// failed or was skipped. A log that cannot be written is a warning on standard
// error.
void write_run_event(platform::System& sys, platform::EventId id, std::string_view command, std::string_view summary,
                     std::span<const std::string> problems);

}  // namespace norvex::mapping
