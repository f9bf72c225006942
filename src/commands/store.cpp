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
    const std::string remote_path = args.value("remote-path").value_or(std::string(mapping::kDefaultRemotePath));
    const std::string username = args.value("username").value_or(std::string(mapping::kDefaultUsername));
    RETURN_IF_ERROR(mapping::validate_remote_path(remote_path));
    RETURN_IF_ERROR(mapping::validate_username(username));
    const std::string service_name = vault::make_service_name(remote_path, username);

    SecretString password;
    if (auto given = args.value("password")) {
        sys.err.write("WARNING: Password provided on command line may be visible to other processes.\n");
        password = SecretString(*given);
        secure_zero(*given);
    } else {
        auto typed = console::ask_password(sys);
        RETURN_IF_ERROR(typed);
        password = std::move(*typed);
    }

    auto credential = vault::VaultCredential::open(sys.credentials, service_name, username);
    RETURN_IF_ERROR(credential);
    RETURN_IF_ERROR(credential->write_password(password.view()));

    auto report = registry::add_registry_entry(sys, username, remote_path, service_name);
    RETURN_IF_ERROR(report);
    if (report->kept_invalid_copy)
        sys.err.write("[WARNING] The credential registry was not valid JSON; its old content was kept as " +
                      *report->kept_invalid_copy + "\n");

    sys.out.write("[SUCCESS] Credentials stored successfully in Windows Credential Manager\n");
    sys.out.write("  Service: " + service_name + "\n");
    sys.out.write("  Username: " + username + "\n");
    sys.out.write("  Remote Path: " + remote_path + "\n");
    sys.out.write("  Registry: Updated\n");
    return {};
}

}  // namespace norvex::commands
