#include "commands/commands.h"

#include <string>

#include "registry/registry.h"
#include "vault/vault.h"

namespace norvex::commands {
namespace {

// A record is orphaned when its credential is gone or unusable. A vault that
// cannot be asked at all (no logon session, any other system failure) says
// nothing about the records, so the prune stops before writing rather than
// dropping every record.
Result<bool> credential_still_stored(platform::Credentials& store, const registry::CredentialEntry& entry) {
    auto credential = vault::VaultCredential::open(store, entry.service_name, entry.username);
    if (!credential) return false;
    auto password = credential->fetch_password();
    if (password) return true;
    switch (password.error().kind()) {
        case vault::VaultError::Kind::StoreUnavailable:
        case vault::VaultError::Kind::StoreFailure:
            return std::unexpected(Error(password.error()));
        default:
            return false;
    }
}

}  // namespace

Result<void> run_cleanup(platform::System& sys, const cli::Matches&) {
    auto print = [&](const std::string& line) { sys.out.write(line + "\n"); };

    auto registry_path = registry::get_registry_path(sys);
    RETURN_IF_ERROR(registry_path);
    print("Cleaning up credential registry...");
    print("");

    auto dropped = registry::prune_registry(sys, *registry_path, [&](const registry::CredentialEntry& entry) {
        return credential_still_stored(sys.credentials, entry);
    });
    RETURN_IF_ERROR(dropped);

    if (*dropped == 0) {
        print("[SUCCESS] Registry is clean - all entries have valid credentials");
    } else {
        print("[SUCCESS] Cleaned up " + std::to_string(*dropped) + " orphaned entries from registry");
        print("  Registry is now synchronized with Windows Credential Manager");
    }
    return {};
}

}  // namespace norvex::commands
