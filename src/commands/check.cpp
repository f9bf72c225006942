// check: whether the passwords of a user (or of one share of the user) can be
// read from the vault now.
#include <optional>
#include <string>
#include <vector>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "identity/credential_key.h"
#include "output/output.h"
#include "registry/record_credential.h"
#include "registry/registry.h"
#include "text/control_characters.h"
#include "vault/credential_state.h"

namespace norvex::commands {
namespace {

// Texts from the registry or the command line, shown with their control
// characters made visible (a JSON document escapes them itself).
using text::show_control_characters;

// One share, asked of the vault directly: the registry is not read.
Result<void> check_one_share(platform::System& sys, const identity::CredentialKey& key, bool json) {
    auto print = [&](const std::string& line) { output::print_line(sys.out, line); };
    const std::string service = key.service_name();
    // This single vault read decides the whole answer. The key supplies both the service name and
    // the user name for the lookup, so the answer holds even for a share that has no registry
    // record.
    auto read = vault::read_credential(sys.credentials, service, key.username());
    // Two states end the check as errors: a key that cannot name a credential, and a vault that
    // gave no answer. Neither says whether a password exists, so neither may reach the "not found"
    // text below. Both must come with an error set, because it is dereferenced here.
    if (read.state == vault::CredentialState::Unnamed || read.state == vault::CredentialState::VaultUnavailable)
        return std::unexpected(Error(*read.error));
    const bool found = read.state == vault::CredentialState::Ok;
    if (json) {
        // No record is read, so there is no stored date to show.
        auto document = output::document("check");
        // The document carries the user name and path as given, while the text output further down
        // uses the shown forms.
        document["username"] = key.username();
        document["remote_path"] = key.remote_path();
        document["service_name"] = service;
        // The state is what tells a missing credential from an unreadable one in the document,
        // since both still return success.
        document["state"] = output::state_name(read.state);
        output::write_document(sys.out, document);
        return {};
    }
    const std::string user = key.shown_username();
    const std::string path = key.shown_remote_path();
    if (found) {
        print("[SUCCESS] Credentials found for user '" + user + "'");
        print("  Service: " + service);
        print("  Username: " + user);
        print("  Remote Path: " + path);
    } else if (read.state == vault::CredentialState::Unreadable) {
        print("[WARNING] A credential is stored for user '" + user + "' and path '" + path +
              "', but what it holds is not a password");
        print("  Service: " + service);
        print("");
        print("To store the password again, run:");
        print("  norvex store -u " + user + " -r " + path);
        print("Or to remove it, run:");
        print("  norvex delete -u " + user + " -r " + path);
    } else {
        // What is left here is a credential that is not in the vault. That counts as an answer and
        // not as a failure, so the function still returns success.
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
    const bool json = args.flag(cli::arg::json);
    // The JSON branch below returns before any of the later text, so this guard matters only for a
    // print added ahead of that branch.
    auto print = [&](const std::string& line) {
        if (!json) output::print_line(sys.out, line);
    };
    // Two forms of the name are kept: user_given for lookups and the JSON document, user for text
    // only. Looking up with the shown form could miss a name that holds control characters. A
    // missing argument becomes an empty name.
    const std::string user_given(args.value(cli::arg::username).value_or(""));
    const std::string user = show_control_characters(user_given);

    // Found (and the folder created) even when the registry is not read.
    RETURN_IF_ERROR(registry::registry_path_creating_folder(sys));
    // A given path skips the registry and asks the vault about that one share; without one, the
    // records of the user decide which credentials are asked for.
    if (auto path = args.value(cli::arg::remote_path))
        return check_one_share(sys, identity::CredentialKey(user_given, std::string(*path)), json);

    // The progress text is empty with --json, so that it cannot end up in front of the document.
    ASSIGN_OR_RETURN(auto registry, registry::read_registry_for_command(
                                        sys, json ? "" : "Searching registry for credentials for user '" + user +
                                                             "'...\n\n"));
    const auto entries = registry::user_entries(registry.entries, user_given);

    if (json) {
        auto document = output::document("check");
        document["username"] = user_given;
        std::optional<Error> unavailable;
        document["credentials"] = output::credential_records(sys.credentials, entries, unavailable);
        // This has to come before the write: a vault that cannot be asked then yields an error
        // alone, not a document with incomplete states.
        if (unavailable) return std::unexpected(std::move(*unavailable));
        output::write_document(sys.out, document);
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

    // Every record is judged before anything is shown: a vault that cannot be
    // asked fails the check rather than making the credentials look missing.
    std::vector<const registry::CredentialEntry*> readable, unreadable;
    // The two lists hold pointers into entries, so the loop must take each entry by reference; a
    // copy would leave them dangling after its pass.
    for (const auto& entry : entries) {
        const auto read = registry::read_record_credential(sys.credentials, entry);
        if (read.state == vault::CredentialState::VaultUnavailable) return std::unexpected(Error(*read.error));
        // A record in any other state, such as a missing credential, joins neither list. With
        // three records, one Ok, one Unreadable and one missing, the text reports 1 valid
        // credential and one warning, and the missing one is not mentioned.
        if (read.state == vault::CredentialState::Ok) readable.push_back(&entry);
        if (read.state == vault::CredentialState::Unreadable) unreadable.push_back(&entry);
    }
    // Shared by both endings below, with and without readable credentials. It prints nothing when
    // the list is empty.
    auto print_unreadable = [&] {
        for (const auto* entry : unreadable) {
            print("[WARNING] The credential of " + show_control_characters(entry->key.remote_path()) +
                  " is stored, but what it holds is not a password.");
            print("   Store the password again: norvex store -u " + user + " -r " +
                  show_control_characters(entry->key.remote_path()));
            print("   Or remove it: norvex delete -u " + user + " -r " +
                  show_control_characters(entry->key.remote_path()));
        }
    };

    if (readable.empty()) {
        // The count covers every record of the user, including those in neither list, so it can be
        // larger than the number of warnings that follow.
        print("[WARNING] Found " + std::to_string(entries.size()) +
              " entries in registry, but none have valid credentials.");
        print_unreadable();
        print("   The registry may be out of sync. Try running: norvex cleanup");
        return {};
    }

    print("[SUCCESS] Found " + std::to_string(readable.size()) + " valid credential(s) for user '" + user + "':");
    print("");
    for (std::size_t i = 0; i < readable.size(); ++i) {
        print("  " + std::to_string(i + 1) +
              ". Remote Path: " + show_control_characters(readable[i]->key.remote_path()));
        // The service name comes from the record itself, unlike the single share check, which
        // derives it from the key.
        print("     Service: " + show_control_characters(readable[i]->service_name));
        print("     Username: " + show_control_characters(readable[i]->key.username()));
        print("     Stored: " + show_control_characters(readable[i]->stored_date));
        print("");
    }
    // The guard is for the blank line after the warnings, as the credential list above already
    // ends with one.
    if (!unreadable.empty()) {
        print_unreadable();
        print("");
    }
    print("To map any of these shares, run:");
    print("  norvex map -d <drive>: -u " + user + " -r <remote_path>");
    return {};
}

}  // namespace norvex::commands
