// The network drives of this user as status and reconnect see them: what is
// connected now and what the profile remembers for logon, merged by letter,
// and the registry records that may hold the password for each.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "identity/drive_letter.h"
#include "platform/system.h"
#include "registry/registry_text.h"
#include "util/error.h"

namespace norvex::mapping {

struct NetworkDrive {
    std::string letter;  // "Z:"; any other name as the system lists it
    // None for another name: such a drive is shown but never connected, as it
    // is not norvex's to touch. The profile may remember names that are no
    // drive letter (digits, punctuation, other letters).
    std::optional<identity::DriveLetter> drive_letter;
    std::string remote_path;  // the connected share; the remembered one when not connected
    bool connected = false;
    bool remembered = false;  // comes back at logon
    // The user name Windows remembers for the mapping, when it recorded one.
    std::optional<std::string> remembered_user;
};

// Connected and remembered disk resources with a local name, one per name: the
// drive letters in letter order, then any other names. Fails only when an
// enumeration fails.
Result<std::vector<NetworkDrive>> network_drives(platform::Network& network);

// The records that may hold the drive's password: those for its share and, when
// Windows remembers the mapping's user, of that user only. In registry order.
std::vector<const registry::CredentialEntry*> records_for_drive(std::span<const registry::CredentialEntry> entries,
                                                                const NetworkDrive& drive);

}  // namespace norvex::mapping
