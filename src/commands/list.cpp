// list: every registry record, grouped by user, with the state of its credential.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "output/output.h"
#include "registry/record_credential.h"
#include "registry/registry.h"
#include "registry/unrecorded.h"
#include "text/control_characters.h"

namespace norvex::commands {
namespace {

// Only a store that did not finish leaves credentials of this program without
// a record, and it leaves its mark: the whole vault is listed only then.
std::vector<registry::UnrecordedCredential> unrecorded_credentials(platform::System& sys, const std::string& path,
                                                                std::span<const registry::CredentialEntry> entries) {
    auto marked = registry::unrecorded_mark_present(sys.files, path);
    if (marked && !*marked) return {};
    Error error = marked ? Error{} : marked.error();
    if (marked) {
        auto found = registry::find_unrecorded(sys.credentials, entries);
        if (found) return std::move(*found);
        error = found.error();
    }
    sys.err.write("[WARNING] Could not look for credentials without a registry record: " + error.text + "\n");
    return {};
}

void print_unrecorded(const std::function<void(const std::string&)>& print,
                      const std::vector<registry::UnrecordedCredential>& unrecorded) {
    if (unrecorded.empty()) return;
    print("Credentials without a registry record:");
    for (const auto& c : unrecorded) {
        print("   " + text::show_control_characters(c.target_name));
        print("     Username: " + text::show_control_characters(c.username));
    }
    print("   To remove them, run: norvex cleanup");
    print("");
}

}  // namespace

Result<void> run_list(platform::System& sys, const cli::Matches& args) {
    // With --json the text for people goes nowhere; the document is written whole at the end.
    const bool json = args.flag(cli::arg::json);
    auto print = [&](const std::string& line) {
        if (!json) output::print_line(sys.out, line);
    };

    ASSIGN_OR_RETURN(const auto registry,
                     registry::read_registry_for_command(sys, json ? "" : "All stored credentials:\n\n"));
    const auto& entries = registry.entries;

    if (json) {
        auto document = output::document("list");
        std::optional<Error> unavailable;
        document["credentials"] = output::credential_records(sys.credentials, entries, unavailable);
        boost::json::array unrecorded;
        for (const auto& c : unrecorded_credentials(sys, registry.path, entries))
            unrecorded.push_back(boost::json::object{{"target_name", c.target_name}, {"username", c.username}});
        document["unrecorded_credentials"] = std::move(unrecorded);
        output::write_document(sys.out, document);
        if (unavailable) return std::unexpected(std::move(*unavailable));
        return {};
    }

    if (entries.empty()) {
        print("[INFO] No credentials found in registry");
        print("");
        print("To store credentials, run:");
        print("  norvex store -u <username> -r <\\\\server\\share>");
        if (auto unrecorded = unrecorded_credentials(sys, registry.path, entries); !unrecorded.empty()) {
            print("");
            print_unrecorded(print, unrecorded);
        }
        return {};
    }

    const auto groups = registry::group_entries_by_user(entries);
    print("Found " + std::to_string(entries.size()) + " credential(s) for " + std::to_string(groups.size()) +
          " user(s):");
    print("");
    // Registry texts are shown with their control characters made visible:
    // a file must not be able to forge a line or drive the terminal.
    using text::show_control_characters;
    // What the vault could not be asked about is shown as unknown, and the
    // listing then fails with the vault's error.
    std::optional<Error> unavailable;
    bool unreadable = false;
    for (const auto& [user, records] : groups) {
        print("User: " + show_control_characters(user));
        // Each record is classified just before it is printed, so a long listing shows progress.
        for (const auto* entry : records) {
            const auto read = registry::read_record_credential(sys.credentials, *entry);
            if (read.state == vault::CredentialState::VaultUnavailable && !unavailable) unavailable = Error(*read.error);
            unreadable = unreadable || read.state == vault::CredentialState::Unreadable;
            print("   " + std::string(output::state_tag(read.state)) +
                  " Remote Path: " + show_control_characters(entry->key.remote_path()));
            print("     Service: " + show_control_characters(entry->service_name));
            print("     Stored: " + show_control_characters(entry->stored_date));
        }
        print("");
    }
    if (unavailable) return std::unexpected(std::move(*unavailable));
    if (unreadable) {
        print("[UNREADABLE]: what is stored is not a password. Store the password again, or delete it:");
        print("  norvex store -u <username> -r <path>   or   norvex delete -u <username> -r <path>");
        print("");
    }

    print_unrecorded(print, unrecorded_credentials(sys, registry.path, entries));
    print("Commands:");
    print("  Check user credentials: norvex check -u <username>");
    print("  Map a drive:           norvex map -d <drive>: -u <username> -r <path>");
    print("  Clean up registry:     norvex cleanup");
    return {};
}

}  // namespace norvex::commands
