/*
 * Merges the system's connected and remembered network resources into one list of drives, picks
 * the credential records that match a drive, and searches for unused drive letters. The merge
 * makes two passes over one map, connected first, so the second pass can tell which drives already
 * have a live share. Both free-letter functions share one downward walk and differ only in when
 * their callback ends it.
 */
#include "mapping/network_drives.h"

#include <algorithm>
#include <map>

#include "identity/credential_key.h"

namespace norvex::mapping {

Result<std::vector<NetworkDrive>> network_drives(platform::Network& network) {
    auto connected = network.enumerate(platform::NetScope::Connected);
    RETURN_IF_ERROR(connected);
    auto remembered = network.enumerate(platform::NetScope::Remembered);
    RETURN_IF_ERROR(remembered);

    // Letters arrive as the provider wrote them ("z:" or "Z:"); other names are
    // kept as written, so that unmap can name them back to the system.
    std::map<std::pair<bool, std::string>, NetworkDrive> by_letter;
    // The key's flag is false for a real drive letter and false sorts first, so {false, "Z:"}
    // comes before {true, "1:"}. A name seen in both passes gets the same element back, which is
    // how the two lists merge.
    auto drive_for = [&](const platform::NetResource& r) -> NetworkDrive& {
        const auto letter = identity::DriveLetter::from_device_name(r.local_name);
        std::string name = letter ? letter->text() : r.local_name;
        auto& drive = by_letter[{!letter, name}];
        drive.letter = std::move(name);
        drive.drive_letter = letter;
        return drive;
    };
    for (const auto& r : *connected) {
        if (r.local_name.empty()) continue;  // a connection without a drive letter
        auto& drive = drive_for(r);
        drive.connected = true;
        drive.remote_path = r.remote_name;
    }
    for (const auto& r : *remembered) {
        if (r.local_name.empty()) continue;
        auto& drive = drive_for(r);
        drive.remembered = true;
        // A live connection wins: Z: connected to one share but remembered for another keeps the
        // connected path, with both flags set.
        if (!drive.connected) drive.remote_path = r.remote_name;
        if (drive.drive_letter) drive.remembered_user = network.remembered_user(drive.drive_letter->text());
    }

    std::vector<NetworkDrive> drives;
    drives.reserve(by_letter.size());
    for (auto& [letter, drive] : by_letter) drives.push_back(std::move(drive));
    return drives;
}

std::vector<const registry::CredentialEntry*> records_for_drive(std::span<const registry::CredentialEntry> entries,
                                                                const NetworkDrive& drive) {
    std::vector<const registry::CredentialEntry*> records;
    for (const auto& entry : entries) {
        if (!identity::same_connected_share(entry.key.remote_path(), drive.remote_path)) continue;
        // Without a remembered user, every record for the share stays a candidate.
        if (drive.remembered_user && !identity::same_user(entry.key.username(), *drive.remembered_user)) continue;
        // The pointers refer into the caller's entries, so that storage must outlive the result
        // and not be reallocated.
        records.push_back(&entry);
    }
    return records;
}

}  // namespace norvex::mapping

namespace norvex::mapping {

bool is_local_kind(platform::DriveKind kind) {
    return kind != platform::DriveKind::NoRootDir && kind != platform::DriveKind::Remote;
}

std::string_view local_kind_text(platform::DriveKind kind) {
    switch (kind) {
        case platform::DriveKind::Removable: return "a removable drive";
        case platform::DriveKind::CdRom: return "a CD or DVD drive";
        case platform::DriveKind::Fixed:
        case platform::DriveKind::RamDisk: return "a local disk";
        // NoRootDir and Remote would land here too, so ask is_local_kind first.
        default: return "a local drive";
    }
}

namespace {

// Calls `found` for each free letter from Z: down until it answers false.
void each_free_letter(platform::Network& network, const std::function<bool(identity::DriveLetter)>& taken,
                      const std::function<bool(identity::DriveLetter)>& found) {
    // The test comes before the decrement, so the unsigned index runs from kCount - 1 to 0 and
    // ends without wrapping.
    for (std::size_t i = identity::DriveLetter::kCount; i-- > 0;) {
        const auto letter = identity::DriveLetter::from_index(i);
        // `taken` is asked first, which spares the system query for letters already ruled out.
        if (taken(letter) || network.drive_kind(letter.text()) != platform::DriveKind::NoRootDir) continue;
        if (!found(letter)) return;
    }
}

}  // namespace

std::vector<identity::DriveLetter> free_letters(platform::Network& network,
                                                const std::function<bool(identity::DriveLetter)>& taken) {
    std::vector<identity::DriveLetter> letters;
    each_free_letter(network, taken, [&](identity::DriveLetter l) {
        letters.push_back(l);
        return true;
    });
    return letters;
}

std::optional<identity::DriveLetter> first_free_letter(platform::Network& network,
                                                       const std::function<bool(identity::DriveLetter)>& taken) {
    std::optional<identity::DriveLetter> first;
    each_free_letter(network, taken, [&](identity::DriveLetter l) {
        first = l;
        // Ends the walk at the first hit; if no letter is free, this never runs and `first` stays
        // empty.
        return false;
    });
    return first;
}

}  // namespace norvex::mapping
