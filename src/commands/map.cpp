#include "commands/commands.h"
#include "mapping/map_options.h"
#include "mapping/elevated_session.h"
#include "mapping/map_network_drive.h"
#include "vault/vault.h"

namespace norvex::commands {

Result<platform::ConnectMode> run_map(platform::System& sys, const cli::Matches& args) {
    const auto config = map_config_from_args(args);
    RETURN_IF_ERROR(config.validate());
    mapping::warn_if_elevated_session(sys);

    sys.out.write("Starting network drive mapping...\n");
    sys.out.write("Configuration:\n");
    sys.out.write("  Drive: " + config.local_drive + " -> " + config.remote_path + "\n");
    sys.out.write("  User: " + config.username + "\n");
    sys.out.write("  Service: " + config.service_name + "\n");
    sys.out.write(std::string("  Persistent: ") + (config.persistent() ? "Yes" : "No (temporary)") + "\n");
    sys.out.write("\n");

    auto credential = vault::VaultCredential::open(sys.credentials, config.service_name, config.username);
    RETURN_IF_ERROR(credential);

    auto password = credential->fetch_password();
    if (!password) {
        if (password.error().kind() == vault::VaultError::Kind::NotFound)
            return fail(
                "No credentials found in Windows Credential Manager. Please store credentials first using 'norvex "
                "store'.");
        return fail("Failed to access Windows Credential Manager: " + password.error().text());
    }
    sys.out.write("[SUCCESS] Retrieved credentials from Windows Credential Manager\n");

    RETURN_IF_ERROR(mapping::map_network_drive(sys, config, password->view()));
    return config.mode;
}

}  // namespace norvex::commands
