#include "commands/commands.h"

#include <string>

#include "vault/credential_state.h"
#include "registry/registry.h"
#include "text/control_characters.h"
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

Result<void> run_list(platform::System& sys, const cli::Matches& args) {
    // With --json the text for people goes nowhere; the document is written whole at the end.
    const bool json = args.flag("json");
    auto print = [&](const std::string& line) {
        if (!json) sys.out.write(line + "\n");
    };

    auto registry_path = registry::get_registry_path(sys);
    RETURN_IF_ERROR(registry_path);
    print("All stored credentials:");
    print("");
    auto contents = registry::read_registry(sys.files, *registry_path);
    RETURN_IF_ERROR(contents);
    if (contents->invalid_document) sys.err.write(registry::invalid_registry_warning(*registry_path));
    const auto* entries = &contents->entries;

    if (json) {
        auto document = json_document("list");
        document["credentials"] = credentials_json(sys.credentials, *entries);
        write_json_document(sys.out, document);
        return {};
    }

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
    // Registry texts are shown with their control characters made visible:
    // a file must not be able to forge a line or drive the terminal.
    using text::show_control_characters;
    for (const auto& [user, records] : groups) {
        print("User: " + show_control_characters(user));
        for (const auto* entry : records) {
            print("   " + state_of(sys.credentials, *entry) +
                  " Remote Path: " + show_control_characters(entry->remote_path));
            print("     Service: " + show_control_characters(entry->service_name));
            print("     Stored: " + show_control_characters(entry->stored_date));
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
