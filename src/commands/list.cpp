#include "commands/commands.h"

namespace norvex::commands {

Result<void> run_list(platform::System&, const cli::Matches&) { return {}; }

}  // namespace norvex::commands
