// The options of `map` (and the shared ones of `store`) turned into a mapping
// configuration.
#pragma once

#include "cli/matches.h"
#include "mapping/map_config.h"

namespace norvex::commands {

// The attempt count that --max-retries gives, the default when it is absent;
// an unreadable count falls back to the default without a word.
std::uint32_t max_retries_from_args(platform::System& sys, const cli::Matches& args);

// Defaults for what is left out; the drive is upper-cased and given its colon;
// an unreadable retry count falls back to the default without a word. Without
// --max-retries, the MaxRetries policy sets the attempts when it is in effect.
mapping::MapConfig map_config_from_args(platform::System& sys, const cli::Matches& args);

}  // namespace norvex::commands
