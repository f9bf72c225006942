#include "commands/commands.h"

namespace norvex::commands {

Result<void> run_cleanup(platform::System&, const cli::Matches&) { return {}; }

}  // namespace norvex::commands
