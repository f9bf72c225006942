#include "commands/commands.h"

namespace norvex::commands {

Result<void> run_store(platform::System&, const cli::Matches&) { return {}; }

}  // namespace norvex::commands
