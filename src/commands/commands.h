// The commands. Each is a sequence of calls into the layers below, prints
// its own progress lines and returns success or one error for the entry.
#pragma once

#include "cli/matches.h"
#include "platform/system.h"
#include "util/error.h"

namespace norvex::commands {

Result<void> run_store(platform::System& sys, const cli::Matches& args);
Result<void> run_map(platform::System& sys, const cli::Matches& args);
Result<void> run_check(platform::System& sys, const cli::Matches& args);
Result<void> run_delete(platform::System& sys, const cli::Matches& args);
Result<void> run_list(platform::System& sys, const cli::Matches& args);
Result<void> run_cleanup(platform::System& sys, const cli::Matches& args);
Result<void> run_unmap(platform::System& sys, const cli::Matches& args);
Result<void> run_status(platform::System& sys, const cli::Matches& args);
// Fails when a remembered drive whose password is stored could not be connected;
// the error's text is the closing count.
Result<void> run_reconnect(platform::System& sys, const cli::Matches& args);
// A problem found is an ErrorKind::Reported error: the findings say what is wrong.
Result<void> run_doctor(platform::System& sys, const cli::Matches& args);
// Fails when an entry of the drive profile that applies to this user failed
// (or, with --what-if, would fail); the error's text is the closing count.
Result<void> run_apply(platform::System& sys, const cli::Matches& args);

// Prints (or with --output writes) a Task Scheduler task that runs reconnect or
// apply as this user at logon, on network connections and on unlock.
Result<void> run_task(platform::System& sys, const cli::Matches& args);
// Prints the script that registers norvex's argument completer in a shell.
Result<void> run_completion(platform::System& sys, const cli::Matches& args);
// Prints the candidates for the word being typed, one per line, for the
// completion script.
Result<void> run_complete(platform::System& sys, const cli::Matches& args);

}  // namespace norvex::commands
