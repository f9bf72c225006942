#include "commands/commands.h"

#include <string>

#include "registry/registry.h"
#include "text/control_characters.h"
#include "vault/unrecorded.h"
#include "vault/vault.h"

namespace norvex::commands {
namespace {

// A record is orphaned when its credential is gone or unusable. A vault that
// cannot be asked at all (no logon session, any other system failure) says
// nothing about the records, so the prune stops before writing rather than
// dropping every record.
Result<bool> credential_still_stored(platform::Credentials& store, const registry::CredentialEntry& entry) {
    // A record with a NUL in a name names no credential (the vault refuses
    // one in the user or service name).
    if (entry.remote_path.find('\0') != std::string::npos) return false;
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

// A store that did not finish may have left credentials of this program
// that no record names (it left its mark then): they are removed, each one
// named, and the mark with them. Not with a registry that is not a registry
// document: every credential would look unrecorded.
Result<void> remove_unrecorded(platform::System& sys, registry::RegistryUpdate& update) {
    auto marked = registry::unrecorded_mark_present(sys.files, update.path());
    RETURN_IF_ERROR(marked);
    if (!*marked || update.invalid_document()) return {};
    auto unrecorded = vault::find_unrecorded(sys.credentials, update.entries());
    RETURN_IF_ERROR(unrecorded);
    if (!unrecorded->empty()) {
        sys.out.write("Removing " + std::to_string(unrecorded->size()) +
                      " credential(s) without a registry record from Windows Credential Manager:\n");
        for (const auto& c : *unrecorded) {
            sys.out.write("  " + text::show_control_characters(c.target_name) + "\n");
            auto removed = sys.credentials.remove(c.target_name);
            if (!removed && !removed.error().is(ErrorKind::NotFound))
                return std::unexpected(Error(vault::VaultError::from_system(removed.error())));
        }
    }
    return update.clear_mark();
}

}  // namespace

Result<void> run_cleanup(platform::System& sys, const cli::Matches&) {
    auto print = [&](const std::string& line) { sys.out.write(line + "\n"); };

    auto registry_path = registry::get_registry_path(sys);
    RETURN_IF_ERROR(registry_path);
    print("Cleaning up credential registry...");
    print("");

    auto update = registry::RegistryUpdate::begin(sys, std::move(*registry_path));
    RETURN_IF_ERROR(update);
    RETURN_IF_ERROR(remove_unrecorded(sys, *update));
    auto dropped = update->retain(
        [&](const registry::CredentialEntry& entry) { return credential_still_stored(sys.credentials, entry); });
    RETURN_IF_ERROR(dropped);
    if (*dropped > 0) RETURN_IF_ERROR(update->save());
    if (update->invalid_document()) sys.err.write(registry::invalid_registry_warning(update->path()));

    if (*dropped == 0) {
        print("[SUCCESS] Registry is clean - all entries have valid credentials");
    } else {
        print("[SUCCESS] Cleaned up " + std::to_string(*dropped) + " orphaned entries from registry");
        print("  Registry is now synchronized with Windows Credential Manager");
    }
    return {};
}

}  // namespace norvex::commands
