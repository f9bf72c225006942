// cleanup: drops the registry records whose credential is gone from the vault.
#include <string>

#include "commands/commands.h"
#include "output/output.h"
#include "registry/registry.h"
#include "vault/credential_state.h"

namespace norvex::commands {
namespace {

// A record is orphaned when its credential is gone or cannot even be named. A
// vault that cannot be asked at all says nothing about the records, so the
// prune stops before writing rather than dropping every record.
Result<bool> credential_still_stored(platform::Credentials& credentials, const registry::CredentialEntry& entry) {
    auto read = vault::read_credential(credentials, entry.service_name, entry.username);
    if (read.state == vault::CredentialState::VaultUnavailable) return std::unexpected(Error(*read.error));
    return read.state == vault::CredentialState::Ok;
}

}  // namespace

Result<void> run_cleanup(platform::System& sys, const cli::Matches&) {
    auto print = [&](const std::string& line) { output::print_line(sys.out, line); };

    ASSIGN_OR_RETURN(const auto registry_path, registry::registry_path_creating_folder(sys));
    print("Cleaning up credential registry...");
    print("");

    ASSIGN_OR_RETURN(const auto pruned,
                     registry::prune_registry(sys, registry_path, [&](const registry::CredentialEntry& entry) {
                         return credential_still_stored(sys.credentials, entry);
                     }));
    if (pruned.left_invalid_document) sys.err.write(registry::invalid_registry_warning(registry_path));

    if (pruned.dropped == 0) {
        print("[SUCCESS] Registry is clean - all entries have valid credentials");
    } else {
        print("[SUCCESS] Cleaned up " + std::to_string(pruned.dropped) + " orphaned entries from registry");
        print("  Registry is now synchronized with Windows Credential Manager");
    }
    return {};
}

}  // namespace norvex::commands
