// store: puts one password into the credential vault and records the pair of
// user name and UNC path in the registry. The vault is written first; a failed
// registry update leaves the new password usable.
#include "commands/commands.h"
#include "console/prompts.h"
#include "mapping/map_config.h"
#include "registry/registry.h"
#include "vault/vault.h"

namespace norvex::commands {

Result<void> run_store(platform::System& sys, const cli::Matches& args) {
    auto config = mapping::MapConfig::from_args(args);
    if (auto valid = config.validate(); !valid) return valid;

    SecretString password;
    if (auto given = args.value("password")) {
        sys.err.write("WARNING: Password provided on command line may be visible to other processes.\n");
        password = SecretString(*given);
        secure_zero(*given);
    } else {
        auto typed = console::ask_password(sys);
        if (!typed) return std::unexpected(typed.error());
        password = std::move(*typed);
    }

    auto credential = vault::VaultCredential::open(sys.credentials, config.service_name, config.username);
    if (!credential) return std::unexpected(Error(credential.error()));
    if (auto written = credential->write_password(password.view()); !written)
        return std::unexpected(Error(written.error()));

    auto report = registry::add_registry_entry(sys, config.username, config.remote_path, config.service_name);
    if (!report) return std::unexpected(report.error());
    if (report->kept_invalid_copy)
        sys.err.write("[WARNING] The credential registry was not valid JSON; its old content was kept as " +
                      *report->kept_invalid_copy + "\n");

    sys.out.write("[SUCCESS] Credentials stored successfully in Windows Credential Manager\n");
    sys.out.write("  Service: " + config.service_name + "\n");
    sys.out.write("  Username: " + config.username + "\n");
    sys.out.write("  Remote Path: " + config.remote_path + "\n");
    sys.out.write("  Registry: Updated\n");
    return {};
}

}  // namespace norvex::commands
