// Disconnecting a drive and forgetting it for the next logon: unmap's one
// drive, and the drives apply removes or replaces.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/system.h"
#include "util/error.h"

namespace norvex::mapping {

// How a drive went: its connection cancelled (which forgets it in the
// profile too), or, not connected, its remembered entry forgotten.
struct Disconnected {
    bool cancelled = true;
    std::string forgotten_share;  // not cancelled: the share the entry remembered
};

// Why a drive stays (or may come back at logon), with the system's error.
struct DisconnectFailure {
    enum class Step {
        Cancel,           // the connection could not be cancelled
        ListRemembered,   // not connected, and the remembered drives cannot be listed
        NotFound,         // neither connected nor remembered
        Forget,           // not connected, and its remembered entry could not be removed
        CheckLeftBehind,  // cancelled, but the remembered drives cannot be listed to check it is forgotten
        ForgetLeftBehind,  // cancelled, but the remembered entry that stayed could not be removed
    };
    Step step;
    Error error;
};

// Cancels `name` ("Z:", or another name the system lists) and forgets it for
// the next logon; `force` closes its open files first. A drive that is only
// remembered cannot be cancelled and is forgotten directly. Windows may answer
// a cancel of a remembered name that is no drive letter with success and keep
// its entry, so that it comes back at logon: such a name is looked up again,
// and an entry still there is removed.
std::expected<Disconnected, DisconnectFailure> disconnect_device(platform::System& sys, std::string_view name,
                                                                 bool force);

// apply's drive `letter` ("Z:"), not forced: a letter that holds nothing is
// gone already. The error says why the drive stays, in words that follow the
// drive's name.
Result<void> disconnect_drive(platform::System& sys, std::string_view letter);

}  // namespace norvex::mapping
