// store: puts one password into the credential vault and records the pair of
// user name and UNC path in the registry. The check for a shared credential,
// the vault write and the registry update are one step under the registry's
// lock; should the registry update fail, the vault is put back as it was.
#include <optional>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "console/prompts.h"
#include "identity/credential_key.h"
#include "mapping/map_config.h"
#include "mapping/refused_passwords.h"
#include "registry/registry.h"
#include "text/control_characters.h"
#include "vault/vault.h"

namespace norvex::commands {
namespace {

// The service-name rule gives some different shares one name (\\fs\a-b and
// \\fs\a_b, paths that differ after 64 characters). Storing one would silently
// replace the other's password, so a record of another pair naming the same
// credential refuses the store. `target` is the key's target name.
Result<void> refuse_shared_credential(const registry::CredentialEntry& entry, const identity::CredentialKey& key,
                                      const std::string& target) {
    if (key.same_pair(entry.key)) return {};
    if (!identity::is_target_of(target, entry.service_name, entry.key.username())) return {};
    const identity::CredentialKey& other = entry.key;
    const std::string other_user = other.shown_username();
    const std::string other_path = other.shown_remote_path();
    return fail("The password for user '" + key.shown_username() + "' and '" + key.shown_remote_path() +
                "' would replace the one stored for user '" + other_user + "' and '" + other_path +
                "': both are kept in Credential Manager under the same name, " + text::show_control_characters(target) +
                ". To store this one, first free the name with: " + "norvex delete -u " + other_user + " -r " +
                other_path);
}

Result<SecretString> obtain_password(platform::System& sys, const cli::Matches& args) {
    if (args.flag(cli::arg::password_stdin)) return console::read_password_from_stdin(sys);
    if (auto given = args.value(cli::arg::password)) {
        // Refused as at the prompt: an empty password is a mistake (an unset
        // variable in a script), not a secret to keep.
        if (given->empty()) return fail("Password cannot be empty");
        // Read in place: the command line's copy is zeroed when the matches go.
        sys.err.write("WARNING: Password provided on command line may be visible to other processes.\n");
        return SecretString(*given);
    }
    return console::ask_password(sys);
}

// Whether the password will be typed at the console.
bool asks_for_password(platform::System& sys, const cli::Matches& args) {
    if (args.value(cli::arg::password)) return false;
    return !args.flag(cli::arg::password_stdin) || sys.console.stdin_is_console();
}

// The registry update failed after the vault write: the vault goes back to
// what it held before, and the error says what happened to the password.
Error undo_vault_write(vault::VaultCredential& credential, const std::optional<platform::CredentialRecord>& before,
                       registry::RegistryUpdate& update, const Error& failure) {
    std::string text = "The registry file " + update.path() + " could not be updated: " + failure.text + ". ";
    if (auto restored = credential.restore(before); !restored) {
        // The mark stays, so that list and cleanup find the credential.
        text += "The new password stays in Credential Manager as " +
                text::show_control_characters(credential.target_name()) +
                " without a registry record: putting back what was there before failed (" +
                restored.error().text() + "). norvex cleanup removes it; norvex store again records it.";
    } else {
        update.clear_own_mark();
        text += before ? "The password stored before was put back in Credential Manager; nothing was changed."
                       : "The new password was taken out of Credential Manager again; nothing was stored.";
    }
    return Error{std::move(text), failure.kind, failure.code};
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
    const std::string target = key.target_name();

    ASSIGN_OR_RETURN(auto registry_path, registry::registry_path_creating_folder(sys));
    // Nobody should type a password only to hear that it cannot be stored:
    // a share that is refused anyway is refused before the prompt. The check
    // that counts is the one under the lock below.
    if (asks_for_password(sys, args)) {
        ASSIGN_OR_RETURN(const auto contents, registry::read_registry(sys.files, registry_path));
        for (const auto& entry : contents.entries) RETURN_IF_ERROR(refuse_shared_credential(entry, key, target));
    }

    auto password = obtain_password(sys, args);
    RETURN_IF_ERROR(password);

    // Nobody holds the lock while typing; from here to the save, no other run
    // reads or writes the registry.
    std::optional<std::string> kept_invalid_copy;
    {
        // The check runs over the records as they are read: a large registry
        // is not held in memory record by record.
        auto update = registry::RegistryUpdate::begin_for_pair(
            sys, std::move(registry_path), key,
            [&](const registry::CredentialEntry& entry) { return refuse_shared_credential(entry, key, target); });
        RETURN_IF_ERROR(update);

        auto credential = vault::VaultCredential::open(sys.credentials, service_name, username);
        RETURN_IF_ERROR(credential);
        auto before = credential->snapshot();
        RETURN_IF_ERROR(before);
        RETURN_IF_ERROR(update->set_unrecorded_mark(credential->target_name()));
        if (auto written = credential->write_password(password->view()); !written) {
            update->clear_own_mark();
            return std::unexpected(Error(written.error()));
        }

        update->add(key, service_name);
        auto report = update->save();
        if (!report) return std::unexpected(undo_vault_write(*credential, *before, *update, report.error()));
        update->clear_own_mark();
        kept_invalid_copy = report->kept_invalid_copy;
    }  // the registry's lock ends here
    if (kept_invalid_copy)
        sys.err.write("[WARNING] The credential registry was not valid JSON; its old content was kept as " +
                      *kept_invalid_copy + "\n");
    // A new password ends the holding back of the old, refused one; when the
    // refusal stays on record, reconnect and apply go on skipping the share.
    auto cleared = mapping::clear_refusal(sys, key);

    sys.out.write("[SUCCESS] Credentials stored successfully in Windows Credential Manager\n");
    sys.out.write("  Service: " + text::show_control_characters(service_name) + "\n");
    sys.out.write("  Username: " + text::show_control_characters(username) + "\n");
    sys.out.write("  Remote Path: " + text::show_control_characters(remote_path) + "\n");
    sys.out.write("  Registry: Updated\n");
    if (!cleared)
        return fail("The earlier refusal of this credential's password could not be cleared, so reconnect and apply "
                    "still skip it (until they are run with --retry-refused): " + cleared.error().text);
    return {};
}

}  // namespace norvex::commands
