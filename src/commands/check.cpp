#include "commands/commands.h"

#include <string>
#include <vector>

#include "registry/registry.h"
#include "vault/vault.h"

namespace norvex::commands {
namespace {

// Valid means the password can actually be fetched now; why it cannot does not matter here.
bool readable(platform::Credentials& store, std::string_view service_name, std::string_view username) {
    auto credential = vault::VaultCredential::open(store, service_name, username);
    return credential && credential->exists();
}

Result<void> check_one_share(platform::System& sys, const std::string& user, const std::string& path) {
    auto print = [&](const std::string& line) { sys.out.write(line + "\n"); };
    const std::string service = vault::make_service_name(path, user);
    auto credential = vault::VaultCredential::open(sys.credentials, service, user);
    RETURN_IF_ERROR(credential);
    if (credential->exists()) {
        print("[SUCCESS] Credentials found for user '" + user + "'");
        print("  Service: " + service);
        print("  Username: " + user);
        print("  Remote Path: " + path);
    } else {
        print("[INFO] No credentials found for user '" + user + "' and path '" + path + "'");
        print("  Service: " + service);
        print("");
        print("To store credentials, run:");
        print("  norvex store -u " + user + " -r " + path);
    }
    return {};
}

}  // namespace

Result<void> run_check(platform::System& sys, const cli::Matches& args) {
    auto print = [&](const std::string& line) { sys.out.write(line + "\n"); };
    const std::string user = args.value("username").value_or("");

    // Computed (and the folder created) even when the registry is not read.
    auto registry_path = registry::get_registry_path(sys);
    RETURN_IF_ERROR(registry_path);

    if (auto path = args.value("remote-path")) return check_one_share(sys, user, *path);

    print("Searching registry for credentials for user '" + user + "'...");
    print("");
    auto entries = registry::get_user_entries(sys.files, *registry_path, user);
    RETURN_IF_ERROR(entries);

    if (entries->empty()) {
        print("[INFO] No credentials found in registry for user '" + user + "'.");
        print("");
        print("To store new credentials, run:");
        print("  norvex store -u " + user + " -r <\\\\server\\share>");
        print("");
        print("Note: If you have existing credentials that aren't showing up,");
        print("      they may have been created outside of Norvex or the registry");
        print("      may be out of sync. Try running: norvex cleanup");
        return {};
    }

    std::vector<const registry::CredentialEntry*> valid;
    for (const auto& entry : *entries)
        if (readable(sys.credentials, entry.service_name, entry.username)) valid.push_back(&entry);

    if (valid.empty()) {
        print("[WARNING] Found " + std::to_string(entries->size()) +
              " entries in registry, but none have valid credentials.");
        print("   The registry may be out of sync. Try running: norvex cleanup");
        return {};
    }

    print("[SUCCESS] Found " + std::to_string(valid.size()) + " valid credential(s) for user '" + user + "':");
    print("");
    for (std::size_t i = 0; i < valid.size(); ++i) {
        print("  " + std::to_string(i + 1) + ". Remote Path: " + valid[i]->remote_path);
        print("     Service: " + valid[i]->service_name);
        print("     Username: " + valid[i]->username);
        print("     Stored: " + valid[i]->stored_date);
        print("");
    }
    print("To map any of these shares, run:");
    print("  norvex map -d <drive>: -u " + user + " -r <remote_path>");
    return {};
}

}  // namespace norvex::commands
