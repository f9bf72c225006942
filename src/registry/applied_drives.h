// The drives apply connected for profile entries marked
// "remove_when_not_applied", kept in a small file beside the registry
// (applied_drives.json), so that a later apply of the same profile can delete
// such a drive once its entry no longer applies. Only what apply itself
// connected is kept: a drive mapped by other means is never on the list.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "identity/drive_letter.h"
#include "platform/system.h"
#include "util/error.h"

namespace norvex::registry {

// One drive connected for one entry of one profile. An entry is known by its
// drive as the profile writes it (a letter, or "*") together with its share,
// which stays true when entries are moved around in the file. The file holds
// the letters as "P:", and "*" for an entry that takes the first free letter.
struct AppliedDrive {
    std::string profile;                               // the profile's full path, compared without regard to case
    std::optional<identity::DriveLetter> entry_drive;  // none: "*"
    identity::DriveLetter drive;                       // the letter connected
    std::string path;                                  // the share connected there (the entry's path)

    bool operator==(const AppliedDrive&) const = default;
};

// Whether two profile paths name one file, as Windows compares paths.
bool same_profile(std::string_view a, std::string_view b);

// The file beside the registry at `registry_path`.
std::string applied_drives_path(platform::Files& files, std::string_view registry_path);

// The most the file may hold, as much as a drive profile: apply writes a few
// lines per entry, so a larger file is none of its making, and reading it at
// every logon would cost seconds.
inline constexpr std::size_t kMaxAppliedDrivesBytes = 1024 * 1024;

// What the file holds: nothing for a missing file; a file that is not a list
// of applied drives, or is larger than kMaxAppliedDrivesBytes (and is not read
// whole), reads as nothing, marked invalid. An error for a file that cannot be
// looked at or read.
struct AppliedDrives {
    std::vector<AppliedDrive> drives;
    bool invalid_document = false;
    bool too_large = false;  // invalid for its size alone
};
// What is wrong with an invalid file, to follow its name: "is not valid JSON".
std::string_view invalid_reason(const AppliedDrives& read);
Result<AppliedDrives> read_applied_drives(platform::Files& files, std::string_view path);

// Under the file's lock: reads it again, replaces the drives of `profile` by
// `drives` and writes it back (removes it when nothing is left); the drives of
// other profiles stay. An invalid file is first kept aside, as the registry
// keeps one: the name it was kept under is returned.
Result<std::optional<std::string>> replace_applied_drives(platform::Files& files, platform::Clock& clock,
                                                          std::string_view path, std::string_view profile,
                                                          std::span<const AppliedDrive> drives);

}  // namespace norvex::registry
