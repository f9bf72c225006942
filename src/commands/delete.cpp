#include "commands/commands.h"

#include <string>
#include <vector>

#include "console/prompts.h"
#include "identity/credential_key.h"
#include "registry/registry.h"
#include "text/control_characters.h"
#include "vault/vault.h"

namespace norvex::commands {
namespace {

void print(platform::System& sys, const std::string& line) { sys.out.write(line + "\n"); }

// Texts from the registry or the command line, shown with their control
// characters made visible.
std::string shown(std::string_view text) { return text::show_control_characters(text); }

// Vault first, registry second; a registry failure leaves the credential gone
// and its records for cleanup to drop later.
Result<void> delete_single_credential(platform::System& sys, const std::string& user, const std::string& path,
                                      const std::string& service, bool skip_confirmation) {
    auto credential = vault::VaultCredential::open(sys.credentials, service, user);
    RETURN_IF_ERROR(credential);
    if (!credential->exists()) {
        print(sys, "[INFO] No credentials found to delete");
        return {};
    }
    if (!skip_confirmation) {
        print(sys, "About to delete credentials:");
        print(sys, "  Service: " + shown(service));
        print(sys, "  Username: " + shown(user));
        print(sys, "  Remote Path: " + shown(path));
        auto yes = console::confirm_yes_no(sys, "Are you sure? (y/N): ");
        RETURN_IF_ERROR(yes);
        if (!*yes) return {};
    }
    RETURN_IF_ERROR(credential->remove());
    auto report = registry::remove_registry_entry(sys, user, path);
    RETURN_IF_ERROR(report);
    if (report->left_invalid_document) {
        auto registry_path = registry::get_registry_path(sys);
        RETURN_IF_ERROR(registry_path);
        sys.err.write(registry::invalid_registry_warning(*registry_path));
    }
    print(sys, "[SUCCESS] Credentials deleted from Windows Credential Manager");
    print(sys, "  Registry: Updated");
    return {};
}

Result<void> delete_by_user(platform::System& sys, const std::string& user, bool confirm) {
    auto registry_path = registry::get_registry_path(sys);
    RETURN_IF_ERROR(registry_path);
    auto contents = registry::read_registry(sys.files, *registry_path);
    RETURN_IF_ERROR(contents);
    if (contents->invalid_document) sys.err.write(registry::invalid_registry_warning(*registry_path));
    const auto entries = registry::user_entries(contents->entries, user);
    if (entries.empty()) {
        print(sys, "[INFO] No credentials found for user '" + shown(user) + "'");
        return {};
    }

    std::vector<const registry::CredentialEntry*> stored;
    for (const auto& entry : entries) {
        auto credential = vault::VaultCredential::open(sys.credentials, entry.service_name, entry.username);
        if (credential && credential->exists()) stored.push_back(&entry);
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
        print(sys, "  Remote Path: " + shown(entry.remote_path));
        print(sys, "  Service: " + shown(entry.service_name));
        print(sys, "  Stored: " + shown(entry.stored_date));
        print(sys, "");
        return delete_single_credential(sys, entry.username, entry.remote_path, entry.service_name, confirm);
    }

    print(sys, "Found " + std::to_string(stored.size()) + " credentials for user '" + shown(user) + "':");
    print(sys, "");
    for (std::size_t i = 0; i < stored.size(); ++i) {
        print(sys, "  " + std::to_string(i + 1) + ". Remote Path: " + shown(stored[i]->remote_path));
        print(sys, "     Service: " + shown(stored[i]->service_name));
        print(sys, "     Stored: " + shown(stored[i]->stored_date));
        print(sys, "");
    }

    // With --yes nothing is picked for the user: they must name the share.
    if (confirm) {
        print(sys, "Multiple credentials found. Please specify the remote path:");
        for (const auto* entry : stored)
            print(sys, "  norvex delete -u " + shown(user) + " -r " + shown(entry->remote_path) + " --yes");
        return {};
    }

    auto choice = console::ask_choice(sys, stored.size());
    RETURN_IF_ERROR(choice);
    if (!*choice) return {};
    const auto& chosen = *stored.at(**choice - 1);  // ask_choice answers 1..k
    return delete_single_credential(sys, chosen.username, chosen.remote_path, chosen.service_name, false);
}

}  // namespace

Result<void> run_delete(platform::System& sys, const cli::Matches& args) {
    const std::string user = args.value("username").value_or("");
    const bool confirm = args.flag("confirm");
    if (auto path = args.value("remote-path"))
        return delete_single_credential(sys, user, *path, identity::CredentialKey(user, *path).service_name(), confirm);
    return delete_by_user(sys, user, confirm);
}

}  // namespace norvex::commands
