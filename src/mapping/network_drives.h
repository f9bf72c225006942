// The network drives of this user as status and reconnect see them: what is
// connected now and what the profile remembers for logon, merged by letter,
// and the registry records that may hold the password for each.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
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

// Whether a letter of this kind holds a local drive: anything but a free
// letter or a network drive (a kind the system cannot tell counts as local).
bool is_local_kind(platform::DriveKind kind);
// "a local disk", "a removable drive", "a CD or DVD drive", else "a local drive".
std::string_view local_kind_text(platform::DriveKind kind);

// The letters that hold no drive, from Z: down (the order Windows users expect
// network drives in), leaving out those `taken` says are spoken for.
std::vector<identity::DriveLetter> free_letters(platform::Network& network,
                                                const std::function<bool(identity::DriveLetter)>& taken);
// The first of them, asking the system no further than needed.
std::optional<identity::DriveLetter> first_free_letter(platform::Network& network,
                                                       const std::function<bool(identity::DriveLetter)>& taken);

}  // namespace norvex::mapping
