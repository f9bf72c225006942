// The one event a connecting run (reconnect, apply) leaves in the Application
// log, for the administrator of a logon task without a console: information
// when nothing failed, a warning otherwise.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace norvex::mapping {

// "norvex COMMAND: SUMMARY", then one line per drive that failed or was
// skipped. A log that cannot be written is a warning on standard error.
void write_run_event(platform::System& sys, std::string_view command, bool all_well, std::string_view summary,
                     std::span<const std::string> problems);

}  // namespace norvex::mapping
