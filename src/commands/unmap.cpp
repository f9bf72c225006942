// unmap: disconnects a network drive and removes it from the profile, so that it
// does not come back at logon. Neither the vault nor the registry is touched:
// the stored password stays for the next map.
#include <algorithm>
#include <optional>
#include <string>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "identity/drive_letter.h"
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

// A drive the profile remembers but that is not connected: the system refuses to
// cancel it (not connected) and keeps the remembered entry, so it is removed here.
Result<void> forget_unconnected(platform::System& sys, const std::string& drive, const std::string& shown) {
    auto remembered = sys.network.enumerate(platform::NetScope::Remembered);
    if (!remembered)
        return fail("Drive " + shown + " is not connected, and the remembered network drives cannot be listed: " +
                    remembered.error().text);
    auto entry = std::find_if(remembered->begin(), remembered->end(),
                              [&](const auto& r) { return same_name(r.local_name, drive); });
    if (entry == remembered->end())
        return fail("Drive " + shown +
                    " is not a network drive, or it is not connected. To see the network drives, run: norvex status");
    auto forgotten = sys.network.forget_remembered(drive);
    if (!forgotten)
        return fail("Drive " + shown + " is not connected, and its remembered mapping could not be removed: " +
                    forgotten.error().text);
    sys.out.write("[SUCCESS] Drive " + shown + " was not connected; its remembered mapping to " +
                  text::show_control_characters(entry->remote_name) +
                  " is forgotten and will not be restored at logon\n");
    return {};
}

// Windows may answer a cancel of a remembered name that is no drive letter
// with success and keep its entry in the profile, so that it comes back at
// logon: such a name is looked up again, and an entry still there is removed.
Result<void> forget_left_behind(platform::System& sys, const Unmapped& drive, const std::string& shown) {
    if (drive.letter) return {};
    auto remembered = sys.network.enumerate(platform::NetScope::Remembered);
    if (!remembered)
        return fail("Drive " + shown + " was disconnected, but the remembered network drives cannot be listed to "
                    "check that it will not be restored at logon: " + remembered.error().text);
    const bool left =
        std::ranges::any_of(*remembered, [&](const auto& r) { return same_name(r.local_name, drive.name); });
    if (!left) return {};
    auto forgotten = sys.network.forget_remembered(drive.name);
    if (!forgotten)
        return fail("Drive " + shown + " was disconnected, but its remembered mapping could not be removed, so it "
                    "may be restored at logon: " + forgotten.error().text);
    return {};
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
    auto cancelled = sys.network.cancel_connection(drive, force);
    if (cancelled) {
        RETURN_IF_ERROR(forget_left_behind(sys, *name, shown));
        sys.out.write("[SUCCESS] Drive " + shown + " disconnected; it will not be restored at logon\n");
        return {};
    }
    const Error& error = cancelled.error();
    switch (error.kind) {
        case ErrorKind::NotConnected:
            return forget_unconnected(sys, drive, shown);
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
