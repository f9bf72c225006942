// cleanup: drops the registry records whose credential is gone from the vault.
#include <string>
#include <vector>

#include "commands/commands.h"
#include "output/output.h"
#include "registry/registry.h"
#include "registry/unrecorded.h"
#include "text/control_characters.h"
#include "vault/credential_state.h"
#include "vault/vault.h"

namespace norvex::commands {
namespace {

// A record is orphaned when its credential is gone or cannot even be named. A
// vault that cannot be asked at all says nothing about the records, so the
// prune stops before writing rather than dropping every record. A credential
// whose data is no password is still there: its record stays, so that list
// shows it and delete can remove it.
Result<bool> credential_still_stored(platform::Credentials& credentials, const registry::CredentialEntry& entry,
                                     std::vector<registry::CredentialEntry>& no_password) {
    // A record with a NUL in its path names no credential (the vault refuses
    // one in the user or service name).
    if (entry.key.remote_path().find('\0') != std::string::npos) return false;
    auto read = vault::read_credential(credentials, entry.service_name, entry.key.username());
    if (read.state == vault::CredentialState::VaultUnavailable) return std::unexpected(Error(*read.error));
    if (read.state == vault::CredentialState::Unreadable) no_password.push_back(entry);
    return read.state == vault::CredentialState::Ok || read.state == vault::CredentialState::Unreadable;
}

// A store that did not finish may have left credentials of this program
// that no record names (it left its mark then): they are removed, each one
// named, and the mark with them. Not with a registry that is not a registry
// document: every credential would look unrecorded.
Result<void> remove_unrecorded(platform::System& sys, registry::RegistryUpdate& update) {
    ASSIGN_OR_RETURN(const bool marked, registry::unrecorded_mark_present(sys.files, update.path()));
    if (!marked || update.invalid_document()) return {};
    ASSIGN_OR_RETURN(const auto unrecorded, registry::find_unrecorded(sys.credentials, update.entries()));
    if (!unrecorded.empty()) {
        output::print_line(sys.out, "Removing " + std::to_string(unrecorded.size()) +
                                        " credential(s) without a registry record from Windows Credential Manager:");
        for (const auto& c : unrecorded) {
            output::print_line(sys.out, "  " + text::show_control_characters(c.target_name));
            auto removed = sys.credentials.remove(c.target_name);
            if (!removed && !removed.error().is(ErrorKind::NotFound))
                return std::unexpected(Error(vault::VaultError::from_system(removed.error())));
        }
    }
    return update.clear_mark();
}

}  // namespace

Result<void> run_cleanup(platform::System& sys, const cli::Matches&) {
    auto print = [&](const std::string& line) { output::print_line(sys.out, line); };

    ASSIGN_OR_RETURN(const auto registry_path, registry::registry_path_creating_folder(sys));
    print("Cleaning up credential registry...");
    print("");

    auto update = registry::RegistryUpdate::begin(sys, registry_path);
    RETURN_IF_ERROR(update);
    RETURN_IF_ERROR(remove_unrecorded(sys, *update));
    std::vector<registry::CredentialEntry> no_password;
    ASSIGN_OR_RETURN(const std::size_t dropped, update->retain([&](const registry::CredentialEntry& entry) {
        return credential_still_stored(sys.credentials, entry, no_password);
    }));
    if (dropped > 0) RETURN_IF_ERROR(update->save());
    if (update->invalid_document()) sys.err.write(registry::invalid_registry_warning(registry_path));

    // What was kept although it holds no password, and how to mend it.
    for (const auto& entry : no_password) {
        const std::string user = entry.key.shown_username(), path = entry.key.shown_remote_path();
        print("[WARNING] Kept the record of " + user + " on " + path +
              ": its credential is stored, but what it holds is not a password.");
        print("   Store the password again: norvex store -u " + user + " -r " + path);
        print("   Or remove it: norvex delete -u " + user + " -r " + path);
    }
    if (dropped == 0 && !no_password.empty()) {
        print("[SUCCESS] No orphaned entries; " + std::to_string(no_password.size()) +
              " kept whose credential holds no password (see above)");
    } else if (dropped == 0) {
        print("[SUCCESS] Registry is clean - all entries have valid credentials");
    } else {
        print("[SUCCESS] Cleaned up " + std::to_string(dropped) + " orphaned entries from registry");
        print("  Registry is now synchronized with Windows Credential Manager");
    }
    return {};
}

}  // namespace norvex::commands
