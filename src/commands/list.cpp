#include "commands/commands.h"

#include <string>

#include "registry/registry.h"
#include "vault/vault.h"

namespace norvex::commands {
namespace {

// Judged just before the record is printed, so a long listing shows progress.
std::string state_of(platform::Credentials& store, const registry::CredentialEntry& entry) {
    auto credential = vault::VaultCredential::open(store, entry.service_name, entry.username);
    if (!credential) return "[ERROR]";
    return credential->exists() ? "[OK]" : "[MISSING]";
}

}  // namespace

Result<void> run_list(platform::System& sys, const cli::Matches&) {
    auto print = [&](const std::string& line) { sys.out.write(line + "\n"); };

    auto registry_path = registry::get_registry_path(sys);
    RETURN_IF_ERROR(registry_path);
    print("All stored credentials:");
    print("");
    auto entries = registry::load_registry(sys.files, *registry_path);
    RETURN_IF_ERROR(entries);

    if (entries->empty()) {
        print("[INFO] No credentials found in registry");
        print("");
        print("To store credentials, run:");
        print("  norvex store -u <username> -r <\\\\server\\share>");
        return {};
    }

    const auto groups = registry::group_entries_by_user(*entries);
    print("Found " + std::to_string(entries->size()) + " credential(s) for " + std::to_string(groups.size()) +
          " user(s):");
    print("");
    for (const auto& [user, records] : groups) {
        print("User: " + user);
        for (const auto* entry : records) {
            print("   " + state_of(sys.credentials, *entry) + " Remote Path: " + entry->remote_path);
            print("     Service: " + entry->service_name);
            print("     Stored: " + entry->stored_date);
        }
        print("");
    }

    print("Commands:");
    print("  Check user credentials: norvex check -u <username>");
    print("  Map a drive:           norvex map -d <drive>: -u <username> -r <path>");
    print("  Clean up registry:     norvex cleanup");
    return {};
}

}  // namespace norvex::commands
