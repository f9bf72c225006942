// The norvex command line: its commands, their arguments and help texts, as
// the data the parser works from.
#pragma once

#include "cli/grammar.h"

namespace norvex::cli {

const Grammar& norvex_grammar();

}  // namespace norvex::cli
