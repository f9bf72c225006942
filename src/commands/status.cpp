// status: the network drives of this user (connected now, remembered for logon,
// or both) and what norvex holds for each, as text or as one JSON document.
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "vault/credential_state.h"
#include "mapping/network_drives.h"
#include "registry/registry.h"
#include "text/control_characters.h"

namespace norvex::commands {
namespace {

using text::show_control_characters;

// The registry's records, or nullopt (after a warning) when it cannot be read:
// the drives are still worth showing.
std::optional<std::vector<registry::CredentialEntry>> load_records(platform::System& sys) {
    auto path = registry::get_registry_path(sys);
    auto contents = path ? registry::read_registry(sys.files, *path)
                         : Result<registry::RegistryContents>(std::unexpected(path.error()));
    if (contents) {
        if (contents->invalid_document) sys.err.write(registry::invalid_registry_warning(*path));
        return std::move(contents->entries);
    }
    sys.err.write("[WARNING] The credential registry cannot be read, so stored passwords are not shown: " +
                  contents.error().text + "\n");
    return std::nullopt;
}

std::string_view state_text(const NetworkDrive& drive) {
    if (drive.connected && drive.remembered) return "connected, remembered (restored at logon)";
    if (drive.connected) return "connected (until logoff)";
    return "not connected, remembered (restored at logon)";
}

struct JudgedRecord {
    const registry::CredentialEntry* entry;
    CredentialState state;
};

void print_drive(platform::System& sys, const NetworkDrive& drive, const std::vector<JudgedRecord>* records) {
    auto print = [&](const std::string& line) { sys.out.write(line + "\n"); };
    print(show_control_characters(drive.letter) + " " + show_control_characters(drive.remote_path));
    print("   State: " + std::string(state_text(drive)));
    if (drive.remembered_user) print("   Remembered user: " + show_control_characters(*drive.remembered_user));
    if (!records) {
        print("   Stored passwords unknown: the credential registry cannot be read");
        return;
    }
    if (records->empty()) {
        print(drive.remembered_user
                  ? "   No password stored by norvex for this user and share"
                  : "   No password stored by norvex for this share");
        return;
    }
    std::size_t ok = 0;
    for (const auto& [entry, state] : *records) {
        if (state == CredentialState::Ok) ++ok;
        print("   " + std::string(state_tag(state)) + " User: " + show_control_characters(entry->username));
        print("     Service: " + show_control_characters(entry->service_name));
        print("     Stored: " + show_control_characters(entry->stored_date));
    }
    if (drive.connected || ok == 0) return;
    if (ok == 1) {
        print("   To connect it now, run: norvex reconnect");
    } else {
        print("   Several stored passwords: to connect it, choose one and run:");
        print("     norvex map -d " + show_control_characters(drive.letter) + " -u <username> -r " +
              show_control_characters(drive.remote_path) + " --persistent");
    }
}

}  // namespace

Result<void> run_status(platform::System& sys, const cli::Matches& args) {
    const bool json = args.flag("json");
    auto drives = network_drives(sys.network);
    if (!drives) return fail("Cannot list the network drives: " + drives.error().text);

    if (drives->empty()) {
        if (json) {
            auto document = json_document("status");
            document["drives"] = nlohmann::ordered_json::array();
            write_json_document(sys.out, document);
        } else {
            sys.out.write("[INFO] No network drives are connected or remembered for this user\n");
        }
        return {};
    }

    const auto entries = load_records(sys);
    if (!json) sys.out.write("Network drives of this user:\n");
    auto document = json_document("status");
    auto& json_drives = document["drives"] = nlohmann::ordered_json::array();
    for (const auto& drive : *drives) {
        // Each record is judged (one vault read) just before it is shown.
        std::vector<JudgedRecord> judged;
        if (entries)
            for (const auto* entry : records_for_drive(*entries, drive))
                judged.push_back({entry, judge_credential(sys.credentials, *entry)});
        if (!json) {
            sys.out.write("\n");
            print_drive(sys, drive, entries ? &judged : nullptr);
            continue;
        }
        auto credentials = nlohmann::ordered_json::array();
        for (const auto& [entry, state] : judged) credentials.push_back(credential_json(*entry, state));
        nlohmann::ordered_json user = nullptr;
        if (drive.remembered_user) user = *drive.remembered_user;
        json_drives.push_back({{"drive", drive.letter},
                               {"remote_path", drive.remote_path},
                               {"connected", drive.connected},
                               {"remembered", drive.remembered},
                               {"remembered_user", std::move(user)},
                               {"credentials", std::move(credentials)}});
    }
    if (json) write_json_document(sys.out, document);
    return {};
}

}  // namespace norvex::commands
