// The options of `map` (and the shared ones of `store`) turned into a mapping
// configuration.
#pragma once

#include "cli/matches.h"
#include "mapping/map_config.h"

namespace norvex::commands {

// The attempt count that --max-retries gives, the default when it is absent;
// an unreadable count falls back to the default without a word.
std::uint32_t max_retries_from_args(platform::System& sys, const cli::Matches& args);

// Defaults for what is left out; an unreadable retry count falls back to the
// default without a word. Without --max-retries, the MaxRetries policy sets
// the attempts when it is in effect. The drive stays the default: a -d that
// names no letter is refused, so it is read by drive_from_args.
mapping::MapConfig map_config_from_args(platform::System& sys, const cli::Matches& args);

// The letter -d names, the default drive when it is absent.
Result<identity::DriveLetter> drive_from_args(const cli::Matches& args);

}  // namespace norvex::commands
