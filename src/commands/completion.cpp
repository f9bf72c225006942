// completion: the script that registers norvex's argument completer in a shell.
#include <string>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "completion/powershell_script.h"
#include "text/control_characters.h"

namespace norvex::commands {

Result<void> run_completion(platform::System& sys, const cli::Matches& args) {
    const std::string_view shell = *args.value(cli::arg::shell);
    if (shell != "powershell")
        return fail("Unknown shell '" + text::show_control_characters(shell) + "': the shell with completion is powershell");
    sys.out.write(completion::powershell_script());
    return {};
}

}  // namespace norvex::commands
