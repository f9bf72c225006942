// Disconnecting a drive letter and forgetting it for the next logon, as apply
// does when it removes or replaces a drive.
#pragma once

#include <string_view>

#include "platform/system.h"
#include "util/error.h"

namespace norvex::mapping {

// Cancels what `letter` ("Z:") holds and forgets it in the profile; a drive
// that is only remembered cannot be cancelled and is forgotten directly. The
// error says why the drive stays, in words that follow the drive's name.
Result<void> disconnect_drive(platform::System& sys, std::string_view letter);

}  // namespace norvex::mapping
