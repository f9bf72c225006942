// store: puts one password into the credential vault and records the pair of
// user name and UNC path in the registry. The vault is written first; a failed
// registry update leaves the new password usable.
#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "console/prompts.h"
#include "identity/credential_key.h"
#include "mapping/map_config.h"
#include "registry/registry.h"
#include "text/control_characters.h"
#include "vault/vault.h"

namespace norvex::commands {
namespace {

// The service-name rule gives some different shares one name (\\fs\a-b and
// \\fs\a_b, paths that differ after 64 characters). Storing one would silently
// replace the other's password, so a record of another pair naming the same
// credential refuses the store.
Result<void> refuse_shared_credential(platform::System& sys, const identity::CredentialKey& key) {
    ASSIGN_OR_RETURN(const auto registry_path, registry::registry_path_creating_folder(sys));
    ASSIGN_OR_RETURN(const auto entries, registry::load_registry(sys.files, registry_path));
    const std::string target = key.target_name();
    for (const auto& entry : entries) {
        const identity::CredentialKey other(entry.username, entry.remote_path);
        if (key.same_pair(other)) continue;
        if (!identity::same_target(vault::make_target_name(entry.service_name, entry.username), target)) continue;
        const std::string other_user = other.shown_username();
        const std::string other_path = other.shown_remote_path();
        return fail("The password for user '" + key.username() + "' and '" + key.remote_path() +
                    "' would replace the one stored for user '" + other_user + "' and '" + other_path +
                    "': both are kept in Credential Manager under the same name, " +
                    text::show_control_characters(target) + ". To store this one, first free the name with: " +
                    "norvex delete -u " + other_user + " -r " + other_path);
    }
    return {};
}

}  // namespace

Result<void> run_store(platform::System& sys, const cli::Matches& args) {
    ASSIGN_OR_RETURN(const auto key,
                     identity::CredentialKey::validated(
                         std::string(args.value(cli::arg::username).value_or(mapping::kDefaultUsername)),
                         std::string(args.value(cli::arg::remote_path).value_or(mapping::kDefaultRemotePath))));
    const std::string& username = key.username();
    const std::string& remote_path = key.remote_path();
    const std::string service_name = key.service_name();
    RETURN_IF_ERROR(refuse_shared_credential(sys, key));

    SecretString password;
    if (args.flag(cli::arg::password_stdin)) {
        ASSIGN_OR_RETURN(password, console::read_password_from_stdin(sys));
    } else if (auto given = args.value(cli::arg::password)) {
        // Read in place: the command line's copy is zeroed when the matches go.
        sys.err.write("WARNING: Password provided on command line may be visible to other processes.\n");
        password = SecretString(*given);
    } else {
        ASSIGN_OR_RETURN(password, console::ask_password(sys));
    }

    ASSIGN_OR_RETURN(auto credential, vault::VaultCredential::open(sys.credentials, service_name, username));
    RETURN_IF_ERROR(credential.write_password(password.view()));

    ASSIGN_OR_RETURN(const auto report, registry::add_registry_entry(sys, username, remote_path, service_name));
    if (report.kept_invalid_copy)
        sys.err.write("[WARNING] The credential registry was not valid JSON; its old content was kept as " +
                      *report.kept_invalid_copy + "\n");

    sys.out.write("[SUCCESS] Credentials stored successfully in Windows Credential Manager\n");
    sys.out.write("  Service: " + service_name + "\n");
    sys.out.write("  Username: " + username + "\n");
    sys.out.write("  Remote Path: " + remote_path + "\n");
    sys.out.write("  Registry: Updated\n");
    return {};
}

}  // namespace norvex::commands
