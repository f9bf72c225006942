// The norvex command line: its commands, their arguments and help texts, as
// the data the parser works from.
#pragma once

#include "cli/grammar.h"
#include "cli/matches.h"

namespace norvex::cli {

const Grammar& norvex_grammar();

// The ids of norvex's arguments, the only names the commands read them by.
namespace arg {
inline constexpr ArgId username{"username"};
inline constexpr ArgId remote_path{"remote-path"};
inline constexpr ArgId local_drive{"local-drive"};
inline constexpr ArgId password{"password"};
inline constexpr ArgId password_stdin{"password-stdin"};
inline constexpr ArgId persistent{"persistent"};
inline constexpr ArgId max_retries{"max-retries"};
inline constexpr ArgId yes{"yes"};
inline constexpr ArgId force{"force"};
inline constexpr ArgId json{"json"};
inline constexpr ArgId quiet{"quiet"};
inline constexpr ArgId retry_refused{"retry-refused"};
// apply
inline constexpr ArgId profile{"profile"};
inline constexpr ArgId what_if{"what-if"};
inline constexpr ArgId prompt{"prompt"};
// task, completion, complete
inline constexpr ArgId task{"task"};
inline constexpr ArgId output{"output"};
inline constexpr ArgId shell{"shell"};
inline constexpr ArgId word{"word"};
inline constexpr ArgId commandline{"commandline"};
inline constexpr ArgId position{"position"};
}  // namespace arg

}  // namespace norvex::cli
