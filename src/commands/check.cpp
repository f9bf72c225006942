#include "commands/commands.h"

#include <string>
#include <vector>

#include "commands/credential_state.h"
#include "identity/credential_key.h"
#include "registry/registry.h"
#include "text/control_characters.h"
#include "vault/vault.h"

namespace norvex::commands {
namespace {

// Texts from the registry or the command line, shown with their control
// characters made visible (a JSON document escapes them itself).
using text::show_control_characters;

// Valid means the password can actually be fetched now; why it cannot does not matter here.
bool readable(platform::Credentials& store, std::string_view service_name, std::string_view username) {
    auto credential = vault::VaultCredential::open(store, service_name, username);
    return credential && credential->exists();
}

Result<void> check_one_share(platform::System& sys, const std::string& user_given, const std::string& path_given,
                             bool json) {
    auto print = [&](const std::string& line) { sys.out.write(line + "\n"); };
    const std::string service = identity::CredentialKey(user_given, path_given).service_name();
    auto credential = vault::VaultCredential::open(sys.credentials, service, user_given);
    RETURN_IF_ERROR(credential);
    const bool found = credential->exists();
    if (json) {
        // The registry is not read here, so there is no stored date to show.
        auto document = json_document("check");
        document["username"] = user_given;
        document["remote_path"] = path_given;
        document["service_name"] = service;
        document["state"] = state_name(found ? CredentialState::Ok : CredentialState::Missing);
        write_json_document(sys.out, document);
        return {};
    }
    const std::string user = show_control_characters(user_given);
    const std::string path = show_control_characters(path_given);
    if (found) {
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
    // With --json the text for people goes nowhere; the document is written whole at the end.
    const bool json = args.flag("json");
    auto print = [&](const std::string& line) {
        if (!json) sys.out.write(line + "\n");
    };
    const std::string user_given = args.value("username").value_or("");
    const std::string user = show_control_characters(user_given);

    // Computed (and the folder created) even when the registry is not read.
    auto registry_path = registry::get_registry_path(sys);
    RETURN_IF_ERROR(registry_path);

    if (auto path = args.value("remote-path")) return check_one_share(sys, user_given, *path, json);

    print("Searching registry for credentials for user '" + user + "'...");
    print("");
    auto contents = registry::read_registry(sys.files, *registry_path);
    RETURN_IF_ERROR(contents);
    if (contents->invalid_document) sys.err.write(registry::invalid_registry_warning(*registry_path));
    const auto entries = registry::user_entries(contents->entries, user_given);

    if (json) {
        auto document = json_document("check");
        document["username"] = user_given;
        document["credentials"] = credentials_json(sys.credentials, entries);
        write_json_document(sys.out, document);
        return {};
    }

    if (entries.empty()) {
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
    for (const auto& entry : entries)
        if (readable(sys.credentials, entry.service_name, entry.username)) valid.push_back(&entry);

    if (valid.empty()) {
        print("[WARNING] Found " + std::to_string(entries.size()) +
              " entries in registry, but none have valid credentials.");
        print("   The registry may be out of sync. Try running: norvex cleanup");
        return {};
    }

    print("[SUCCESS] Found " + std::to_string(valid.size()) + " valid credential(s) for user '" + user + "':");
    print("");
    for (std::size_t i = 0; i < valid.size(); ++i) {
        print("  " + std::to_string(i + 1) + ". Remote Path: " + show_control_characters(valid[i]->remote_path));
        print("     Service: " + show_control_characters(valid[i]->service_name));
        print("     Username: " + show_control_characters(valid[i]->username));
        print("     Stored: " + show_control_characters(valid[i]->stored_date));
        print("");
    }
    print("To map any of these shares, run:");
    print("  norvex map -d <drive>: -u " + user + " -r <remote_path>");
    return {};
}

}  // namespace norvex::commands
