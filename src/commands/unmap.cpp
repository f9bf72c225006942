// unmap: disconnects a network drive and removes it from the profile, so that it
// does not come back at logon. Neither the vault nor the registry is touched:
// the stored password stays for the next map.
#include <algorithm>
#include <string>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "mapping/map_options.h"
#include "mapping/map_config.h"
#include "text/control_characters.h"
#include "text/unicode.h"

namespace norvex::commands {
namespace {

std::string force_hint(const std::string& drive) { return "norvex unmap -d " + drive + " --force"; }

// A drive the profile remembers but that is not connected: the system refuses to
// cancel it (not connected) and keeps the remembered entry, so it is removed here.
Result<void> forget_unconnected(platform::System& sys, const std::string& drive) {
    auto remembered = sys.network.enumerate(platform::NetScope::Remembered);
    if (!remembered)
        return fail("Drive " + drive + " is not connected, and the remembered network drives cannot be listed: " +
                    remembered.error().text);
    auto entry = std::find_if(remembered->begin(), remembered->end(),
                              [&](const auto& r) { return text::to_upper(r.local_name) == drive; });
    if (entry == remembered->end())
        return fail("Drive " + drive +
                    " is not a network drive, or it is not connected. To see the network drives, run: norvex status");
    auto forgotten = sys.network.forget_remembered(drive);
    if (!forgotten)
        return fail("Drive " + drive + " is not connected, and its remembered mapping could not be removed: " +
                    forgotten.error().text);
    sys.out.write("[SUCCESS] Drive " + drive + " was not connected; its remembered mapping to " +
                  text::show_control_characters(entry->remote_name) +
                  " is forgotten and will not be restored at logon\n");
    return {};
}

}  // namespace

Result<void> run_unmap(platform::System& sys, const cli::Matches& args) {
    const std::string drive = mapping::drive_from_option(args.value(cli::arg::local_drive).value_or(""));
    RETURN_IF_ERROR(mapping::validate_drive(drive));
    const bool force = args.flag(cli::arg::force);

    sys.out.write("Disconnecting network drive " + drive + (force ? " (forced)" : "") + "...\n");
    auto cancelled = sys.network.cancel_connection(drive, force);
    if (cancelled) {
        sys.out.write("[SUCCESS] Drive " + drive + " disconnected; it will not be restored at logon\n");
        return {};
    }
    const Error& error = cancelled.error();
    switch (error.kind) {
        case ErrorKind::NotConnected:
            return forget_unconnected(sys, drive);
        case ErrorKind::OpenFiles:
            return fail("Drive " + drive +
                        " has open files or folders. Close them and try again, or disconnect anyway (unsaved "
                        "changes to those files are lost) with: " +
                        force_hint(drive));
        case ErrorKind::DeviceInUse:
            return fail("Drive " + drive +
                        " is in use by a running program (or is a console's current drive). Close the program or "
                        "change to another drive and try again, or disconnect anyway with: " +
                        force_hint(drive));
        default:
            return fail("Drive " + drive + " could not be disconnected: " + error.text);
    }
}

}  // namespace norvex::commands
