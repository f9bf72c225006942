// unmap: disconnects a network drive and removes it from the profile, so that it
// does not come back at logon. Neither the vault nor the registry is touched:
// the stored password stays for the next map.
#include <algorithm>
#include <optional>
#include <string>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "identity/drive_letter.h"
#include "mapping/disconnect_drive.h"
#include "mapping/network_drives.h"
#include "text/control_characters.h"

namespace norvex::commands {
namespace {

std::string force_hint(const std::string& shown) { return "norvex unmap -d " + shown + " --force"; }

// The drive to disconnect as the system names it, and its letter when it is one.
struct Unmapped {
    std::string name;
    std::optional<identity::DriveLetter> letter;
};

bool same_name(std::string_view listed, std::string_view name) {
    return identity::device_name(listed) == identity::device_name(name);
}

// The drive to disconnect, as the system names it: a letter A: to Z:, or any
// other name that the network drives list holds (the profile may remember
// names that are no drive letter; status shows them, so unmap can forget them).
Result<Unmapped> drive_to_unmap(platform::System& sys, std::string_view typed) {
    const std::string drive = identity::typed_device_name(typed);
    if (auto letter = identity::DriveLetter::from_device_name(drive)) return Unmapped{letter->text(), letter};
    if (auto drives = mapping::network_drives(sys.network)) {
        for (const auto& listed : *drives)
            if (!listed.drive_letter && same_name(listed.letter, drive)) return Unmapped{listed.letter, std::nullopt};
    }
    return fail("Invalid drive letter format: '" + text::show_control_characters(drive) + "'. Expected format: 'C:'");
}

}  // namespace

Result<void> run_unmap(platform::System& sys, const cli::Matches& args) {
    auto name = drive_to_unmap(sys, args.value(cli::arg::local_drive).value_or(""));
    RETURN_IF_ERROR(name);
    const std::string& drive = name->name;
    const std::string shown = text::show_control_characters(drive);
    const bool force = args.flag(cli::arg::force);

    sys.out.write("Disconnecting network drive " + shown + (force ? " (forced)" : "") + "...\n");
    auto gone = mapping::disconnect_device(sys, drive, force);
    if (gone && gone->cancelled) {
        sys.out.write("[SUCCESS] Drive " + shown + " disconnected; it will not be restored at logon\n");
        return {};
    }
    if (gone) {
        sys.out.write("[SUCCESS] Drive " + shown + " was not connected; its remembered mapping to " +
                      text::show_control_characters(gone->forgotten_share) +
                      " is forgotten and will not be restored at logon\n");
        return {};
    }
    const Error& error = gone.error().error;
    using Step = mapping::DisconnectFailure::Step;
    switch (gone.error().step) {
        case Step::ListRemembered:
            return fail("Drive " + shown + " is not connected, and the remembered network drives cannot be listed: " +
                        error.text);
        case Step::NotFound:
            return fail("Drive " + shown +
                        " is not a network drive, or it is not connected. To see the network drives, run: norvex status");
        case Step::Forget:
            return fail("Drive " + shown + " is not connected, and its remembered mapping could not be removed: " +
                        error.text);
        case Step::CheckLeftBehind:
            return fail("Drive " + shown + " was disconnected, but the remembered network drives cannot be listed to "
                        "check that it will not be restored at logon: " + error.text);
        case Step::ForgetLeftBehind:
            return fail("Drive " + shown + " was disconnected, but its remembered mapping could not be removed, so it "
                        "may be restored at logon: " + error.text);
        case Step::Cancel:
            break;
    }
    switch (error.kind) {
        case ErrorKind::OpenFiles:
            return fail("Drive " + shown +
                        " has open files or folders. Close them and try again, or disconnect anyway (unsaved "
                        "changes to those files are lost) with: " +
                        force_hint(shown));
        case ErrorKind::DeviceInUse:
            return fail("Drive " + shown +
                        " is in use by a running program (or is a console's current drive). Close the program or "
                        "change to another drive and try again, or disconnect anyway with: " +
                        force_hint(shown));
        default:
            return fail("Drive " + shown + " could not be disconnected: " + error.text);
    }
}

}  // namespace norvex::commands
