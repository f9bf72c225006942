// A drive profile: the drives an organisation wants its users to have, read
// from a JSON file that Group Policy, Intune or any other distribution system
// deploys, and applied by `norvex apply` at each logon. This module reads and
// checks the file; it knows nothing of the system. Pure, so it can be fuzzed.
//
// The document (version 1):
//   { "version": 1, "drives": [ ENTRY, ... ] }   ("$schema" may name a schema)
//   ENTRY: "drive" (a letter, "P" or "P:" in either case, or "*" for the first
//          free letter from Z: down), "path" (UNC; not needed by delete), "user",
//          "label", "persistent" (default true), "action" (create, replace,
//          update (default) or delete), "when": { "member_of": [...],
//          "not_member_of": [...] } (group names), "remove_when_not_applied"
//          (default false: a drive apply connected stays when the entry no
//          longer applies).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/drive_letter.h"

namespace norvex::profile {

// A larger file is refused unread: no real profile comes near it, and a wrong
// path (a disk image, a log) should not be read whole.
inline constexpr std::size_t kMaxProfileBytes = 1024 * 1024;

// The drive of an entry that takes the first free letter.
using identity::kFirstFreeDrive;

enum class Action { Create, Replace, Update, Delete };

struct DriveEntry {
    std::size_t number = 0;  // its position in "drives", from 1, as messages name it
    // None for "*": the first free letter, chosen when the entry is applied.
    std::optional<identity::DriveLetter> drive;
    std::string path;        // empty only for a delete that names no share
    std::optional<std::string> user;   // none: the logged-on user's own credentials
    std::optional<std::string> label;  // none: the label is left as it is
    bool persistent = true;
    Action action = Action::Update;
    // The drive apply connected for this entry is deleted by a later apply
    // once the entry no longer applies to the user or is gone from the profile.
    bool remove_when_not_applied = false;
    std::vector<std::string> member_of;      // applies to members of any of these groups
    std::vector<std::string> not_member_of;  // and to members of none of these

    bool any_free_letter() const { return !drive; }
    bool targeted() const { return !member_of.empty() || !not_member_of.empty(); }
};

struct DriveProfile {
    std::vector<DriveEntry> drives;
};

// The profile, or every problem found in it, one text each ("entry 3, member
// \"action\": ..."), in file order. The text is the file's whole content.
struct ParsedProfile {
    std::optional<DriveProfile> profile;
    std::vector<std::string> problems;
};
ParsedProfile parse_drive_profile(std::string_view text);

// "create", "replace", "update", "delete".
std::string_view action_name(Action action);

}  // namespace norvex::profile
