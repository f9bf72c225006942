// delete: removes one credential from the vault and its records from the
// registry, after the user confirmed it (or chose it from the user's list).
#include <string>
#include <vector>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "console/prompts.h"
#include "identity/credential_key.h"
#include "mapping/refused_passwords.h"
#include "output/output.h"
#include "registry/registry.h"
#include "text/control_characters.h"
#include "vault/credential_state.h"

namespace norvex::commands {
namespace {

void print(platform::System& sys, const std::string& line) { output::print_line(sys.out, line); }

// Texts from the registry or the command line, shown with their control
// characters made visible.
std::string shown(std::string_view text) { return text::show_control_characters(text); }

// Whether the vault holds something under the record's names. A credential
// whose data is no password is there all the same, and deleting it needs no
// password: it is removed like any other. A vault that cannot be asked is an
// error, never "nothing found".
Result<bool> stored_in_vault(const vault::ReadCredential& read) {
    switch (read.state) {
        case vault::CredentialState::Ok:
        case vault::CredentialState::Unreadable: return true;
        case vault::CredentialState::Missing:
        case vault::CredentialState::Unnamed: return false;  // no credential can have such names
        case vault::CredentialState::VaultUnavailable: return std::unexpected(Error(*read.error));
    }
    return false;
}

// Vault first, registry second; a registry failure leaves the credential gone
// and its records for cleanup to drop later.
Result<void> delete_single_credential(platform::System& sys, const identity::CredentialKey& key,
                                      const std::string& service, bool skip_confirmation) {
    auto credential = vault::VaultCredential::open(sys.credentials, service, key.username());
    RETURN_IF_ERROR(credential);
    ASSIGN_OR_RETURN(const bool stored,
                     stored_in_vault(vault::read_credential(sys.credentials, service, key.username())));
    if (!stored) {
        print(sys, "[INFO] No credentials found to delete");
        return {};
    }
    if (!skip_confirmation) {
        print(sys, "About to delete credentials:");
        print(sys, "  Service: " + shown(service));
        print(sys, "  Username: " + key.shown_username());
        print(sys, "  Remote Path: " + key.shown_remote_path());
        ASSIGN_OR_RETURN(const bool yes, console::confirm_yes_no(sys, "Are you sure? (y/N): "));
        if (!yes) return {};
    }
    RETURN_IF_ERROR(credential->remove());
    // A refusal of the deleted password would otherwise hold back the user's
    // other credentials that hold the same one.
    mapping::forget_refusal(sys, key);
    ASSIGN_OR_RETURN(const auto report, registry::remove_registry_entry(sys, key));
    if (report.left_invalid_document) {
        ASSIGN_OR_RETURN(const auto registry_path, registry::registry_path_creating_folder(sys));
        sys.err.write(registry::invalid_registry_warning(registry_path));
    }
    print(sys, "[SUCCESS] Credentials deleted from Windows Credential Manager");
    print(sys, "  Registry: Updated");
    return {};
}

Result<void> delete_record(platform::System& sys, const registry::CredentialEntry& entry, bool skip_confirmation) {
    return delete_single_credential(sys, entry.key, entry.service_name, skip_confirmation);
}

Result<void> delete_by_user(platform::System& sys, const std::string& user, bool yes) {
    ASSIGN_OR_RETURN(const auto registry, registry::read_registry_for_command(sys));
    const auto entries = registry::user_entries(registry.entries, user);
    if (entries.empty()) {
        print(sys, "[INFO] No credentials found for user '" + shown(user) + "'");
        return {};
    }

    std::vector<const registry::CredentialEntry*> stored;
    for (const auto& entry : entries) {
        ASSIGN_OR_RETURN(const bool there, stored_in_vault(output::read_entry(sys.credentials, entry)));
        if (there) stored.push_back(&entry);
    }

    if (stored.empty()) {
        print(sys, "[WARNING] Found " + std::to_string(entries.size()) +
                       " entries in registry, but none have valid credentials.");
        print(sys, "   The registry may be out of sync. Try running: norvex cleanup");
        return {};
    }

    if (stored.size() == 1) {
        const auto& entry = *stored.front();
        print(sys, "Found 1 credential for user '" + shown(user) + "':");
        print(sys, "  Remote Path: " + shown(entry.key.remote_path()));
        print(sys, "  Service: " + shown(entry.service_name));
        print(sys, "  Stored: " + shown(entry.stored_date));
        print(sys, "");
        return delete_record(sys, entry, yes);
    }

    print(sys, "Found " + std::to_string(stored.size()) + " credentials for user '" + shown(user) + "':");
    print(sys, "");
    for (std::size_t i = 0; i < stored.size(); ++i) {
        print(sys, "  " + std::to_string(i + 1) + ". Remote Path: " + shown(stored[i]->key.remote_path()));
        print(sys, "     Service: " + shown(stored[i]->service_name));
        print(sys, "     Stored: " + shown(stored[i]->stored_date));
        print(sys, "");
    }

    // With --yes nothing is picked for the user: they must name the share.
    if (yes) {
        print(sys, "Multiple credentials found. Please specify the remote path:");
        for (const auto* entry : stored)
            print(sys, "  norvex delete -u " + shown(user) + " -r " + shown(entry->key.remote_path()) + " --yes");
        return {};
    }

    ASSIGN_OR_RETURN(const auto choice, console::ask_choice(sys, stored.size()));
    if (!choice) return {};
    return delete_record(sys, *stored.at(*choice - 1), false);  // ask_choice answers 1..k
}

}  // namespace

Result<void> run_delete(platform::System& sys, const cli::Matches& args) {
    const std::string user(args.value(cli::arg::username).value_or(""));
    const bool yes = args.flag(cli::arg::yes);
    if (auto path = args.value(cli::arg::remote_path)) {
        const identity::CredentialKey key(user, std::string(*path));
        return delete_single_credential(sys, key, key.service_name(), yes);
    }
    return delete_by_user(sys, user, yes);
}

}  // namespace norvex::commands
