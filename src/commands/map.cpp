// map: connects a share to a drive letter with the password stored for it.
#include <algorithm>

#include "cli/matches.h"
#include "commands/commands.h"
#include "commands/map_options.h"
#include "mapping/connect_answers.h"
#include "mapping/elevated_session.h"
#include "mapping/map_network_drive.h"
#include "mapping/refused_passwords.h"
#include "text/control_characters.h"
#include "vault/vault.h"

namespace norvex::commands {
namespace {

// Reached only once the mapping has succeeded. The wording follows the requested persistence in
// `config`; the system is not asked again what it recorded.
void print_summary(platform::System& sys, const mapping::MapConfig& config) {
    if (config.persistent()) {
        sys.out.write(
            "\u2713 Persistent network mapping completed successfully.\n"
            "  The drive will automatically reconnect after system reboots.\n"
            "  Credentials are securely stored in Windows Credential Manager.\n");
    } else {
        sys.out.write(
            "\u2713 Temporary network mapping completed successfully.\n"
            "  The drive mapping will not persist after logout/reboot.\n");
    }
}

}  // namespace

// Settles the configuration first, then fetches the password, then connects, and returns at the
// first step that fails. The progress lines go out as it runs, so a failed run can already have
// printed the configuration.
Result<void> run_map(platform::System& sys, const cli::Matches& args) {
    auto config = commands::map_config_from_args(sys, args);
    // The drive is parsed apart from the other options and must be filled in before `validate()`,
    // which checks the configuration as a whole.
    ASSIGN_OR_RETURN(config.drive, commands::drive_from_args(args));
    RETURN_IF_ERROR(config.validate());
    mapping::warn_if_elevated_session(sys);

    sys.out.write("Starting network drive mapping...\n");
    sys.out.write("Configuration:\n");
    sys.out.write("  Drive: " + config.drive.text() + " -> " + text::show_control_characters(config.remote_path) + "\n");
    sys.out.write("  User: " + text::show_control_characters(config.username) + "\n");
    sys.out.write("  Service: " + text::show_control_characters(config.service_name) + "\n");
    sys.out.write(std::string("  Persistent: ") + (config.persistent() ? "Yes" : "No (temporary)") + "\n");
    sys.out.write("\n");

    ASSIGN_OR_RETURN(auto credential,
                     vault::VaultCredential::open(sys.credentials, config.service_name, config.username));
    // A missing credential and unusable data get their own advice below; any other vault error is
    // passed on with its own text. `password` must outlive both the connection and the settling of
    // the refusal, since each is handed a view of it.
    auto password = credential.fetch_password();
    if (!password) {
        if (password.error().kind() == vault::VaultError::Kind::NotFound)
            return fail(
                "No credentials found in Windows Credential Manager. Please store credentials first using 'norvex "
                "store'.");
        if (password.error().kind() == vault::VaultError::Kind::BadData) {
            // Something is stored under the name, but no password: say which
            // credential, and the two ways to mend it.
            const identity::CredentialKey key(config.username, config.remote_path);
            // User and path are shown through the key's `shown_` forms, also inside the suggested
            // commands.
            return fail("Failed to access Windows Credential Manager: " + password.error().text() +
                        "\n  What is stored for " + key.shown_username() + " on " + key.shown_remote_path() +
                        " is not a password." + "\n  Store the password again: norvex store -u " +
                        key.shown_username() + " -r " + key.shown_remote_path() +
                        "\n  Or remove it: norvex delete -u " + key.shown_username() + " -r " +
                        key.shown_remote_path());
        }
        return std::unexpected(Error(password.error()));
    }
    sys.out.write("[SUCCESS] Retrieved credentials from Windows Credential Manager\n");

    // A password refused before is tried once more, since someone is here to
    // see the answer, but not retried: each refused try counts towards a lockout.
    const auto refusals = mapping::load_refusals(sys);
    // The lookup goes by user and remote path, so an earlier refusal counts whichever drive letter
    // is asked for now.
    if (const auto* refused = registry::find_refusal(refusals, identity::CredentialKey(config.username, config.remote_path))) {
        sys.err.write("[WARNING] This password was refused before (" + mapping::refusal_summary(*refused) +
                      "): making one attempt only\n");
        // `min` can only lower the limit: 5 becomes 1, while 0 stays 0.
        config.max_retries = std::min<std::uint32_t>(config.max_retries, 1);
    }
    // The result is kept rather than returned at once, because `settle_refusal` needs the outcome
    // of a failed connection as well as of a successful one.
    auto mapped = mapping::map_network_drive(sys, config, password->view());
    if (auto settled = mapping::settle_refusal(sys, identity::CredentialKey(config.username, config.remote_path),
                                               config.service_name, password->view(), mapped);
        !settled)
        return fail(mapped.error().text + "\n" + settled.error().text);
    // A failed connection ends the command here, after its outcome has been settled, so the
    // success summary is never printed for it.
    RETURN_IF_ERROR(mapped);
    print_summary(sys, config);
    return {};
}

}  // namespace norvex::commands
