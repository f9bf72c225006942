// One run of the program after the fatal-error hook is in place: banner,
// parse, one command, and the one report of its outcome. Returns the exit status.
#pragma once

#include <span>

#include "cli/parser.h"
#include "norvex/version.h"
#include "platform/system.h"

namespace norvex::app {

inline constexpr std::string_view kBanner =
    "Norvex Network Drive Mapper v" NORVEX_VERSION "\n"
    "====================================\n"
    "\n";

int run(platform::System& sys, std::span<const cli::Word> words);

}  // namespace norvex::app
