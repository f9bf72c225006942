// reconnect: for logon scripts. Brings back every remembered drive that is not
// connected, with the one password norvex holds for it: the system's own
// reconnection at logon does not know passwords kept under norvex's targets.
// Drives are connected one after the other, each with map's attempts and pauses,
// which is what waits for the network at logon.
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "mapping/map_network_drive.h"
#include "mapping/map_options.h"
#include "mapping/network_drives.h"
#include "output/output.h"
#include "registry/registry.h"
#include "text/control_characters.h"
#include "vault/credential_state.h"

namespace norvex::commands {
namespace {

using text::show_control_characters;

struct Candidate {
    const registry::CredentialEntry* entry;
    SecretString password;
};

// The records whose password can be read now. A vault that cannot be asked at
// all is an error: it says nothing about which password is stored. A record
// whose credential cannot even be named holds nothing.
Result<std::vector<Candidate>> readable_candidates(platform::Credentials& credentials,
                                                   const std::vector<const registry::CredentialEntry*>& records) {
    std::vector<Candidate> readable;
    for (const auto* entry : records) {
        auto read = vault::read_credential(credentials, entry->service_name, entry->username);
        if (read.state == vault::CredentialState::VaultUnavailable)
            return std::unexpected(Error(*read.error).with_context("Failed to access Windows Credential Manager: "));
        if (read.state == vault::CredentialState::Ok) readable.push_back({entry, std::move(read.password)});
    }
    return readable;
}

struct Tally {
    std::size_t reconnected = 0, failed = 0, skipped = 0, connected = 0;

    std::string counts() const {
        return std::to_string(reconnected) + " reconnected, " + std::to_string(skipped) + " skipped, " +
               std::to_string(connected) + " connected already";
    }
};

}  // namespace

Result<void> run_reconnect(platform::System& sys, const cli::Matches& args) {
    auto print = [&](const std::string& line) { output::print_line(sys.out, line); };
    auto drives = mapping::network_drives(sys.network);
    if (!drives) return std::unexpected(std::move(drives).error().with_context("Cannot list the network drives: "));
    std::erase_if(*drives, [](const mapping::NetworkDrive& d) { return !d.remembered; });
    if (drives->empty()) {
        print("[INFO] No remembered network drives to reconnect");
        return {};
    }

    print("Reconnecting remembered network drives...");
    print("");
    std::vector<registry::CredentialEntry> entries;
    bool registry_read = false;
    Tally tally;
    for (const auto& drive : *drives) {
        const std::string letter = show_control_characters(drive.letter);
        const std::string share = show_control_characters(drive.remote_path);
        if (drive.connected) {
            print("[INFO] " + letter + " is connected already (" + share + ")");
            ++tally.connected;
            continue;
        }
        if (!registry_read) {
            ASSIGN_OR_RETURN(auto registry, registry::read_registry_for_command(sys));
            entries = std::move(registry.entries);
            registry_read = true;
        }

        auto candidates = readable_candidates(sys.credentials, mapping::records_for_drive(entries, drive));
        if (!candidates) {
            sys.err.write("[WARNING] " + letter + " was not reconnected: " + candidates.error().text + "\n");
            ++tally.failed;
            continue;
        }
        if (candidates->empty()) {
            const std::string whose =
                drive.remembered_user ? " for " + show_control_characters(*drive.remembered_user) + " on " : " for ";
            print("[INFO] " + letter + " skipped: no password stored" + whose + share);
            ++tally.skipped;
            continue;
        }
        if (candidates->size() > 1) {
            print("[INFO] " + letter + " skipped: several stored credentials for " + share +
                  "; map it by hand with one of:");
            for (const auto& c : *candidates)
                print("  norvex map -d " + letter + " -u " + show_control_characters(c.entry->username) +
                      " -r " + share + " --persistent");
            ++tally.skipped;
            continue;
        }

        const auto& chosen = candidates->front();
        // The share as Windows remembers it, the user and password of its one record.
        mapping::MapConfig config = mapping::map_config_from_args(args);
        config.local_drive = drive.letter;
        config.remote_path = drive.remote_path;
        config.username = chosen.entry->username;
        config.service_name = chosen.entry->service_name;
        config.mode = platform::ConnectMode::Persistent;
        print("Reconnecting " + letter + " to " + share + " as " +
              show_control_characters(config.username) + "...");
        auto mapped = mapping::map_network_drive(sys, config, chosen.password.view());
        if (mapped) {
            ++tally.reconnected;
        } else {
            sys.err.write("[WARNING] " + letter + " was not reconnected: " + mapped.error().text + "\n");
            ++tally.failed;
        }
    }

    print("");
    if (tally.failed)
        return fail(std::to_string(tally.failed) + " remembered drive(s) could not be reconnected (" + tally.counts() +
                    ")");
    print("[SUCCESS] Remembered drives: " + tally.counts());
    return {};
}

}  // namespace norvex::commands
