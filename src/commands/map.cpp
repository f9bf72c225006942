#include <algorithm>

#include "commands/commands.h"
#include "mapping/map_options.h"
#include "commands/refused_passwords.h"
#include "mapping/connect_answers.h"
#include "mapping/map_network_drive.h"
#include "vault/vault.h"

namespace norvex::commands {

Result<platform::ConnectMode> run_map(platform::System& sys, const cli::Matches& args) {
    auto config = map_config_from_args(args);
    RETURN_IF_ERROR(config.validate());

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

    // A password refused before is tried once more, since someone is here to
    // see the answer, but not retried: each refused try counts towards a lockout.
    const auto refusals = load_refusals(sys);
    if (const auto* refused = registry::find_refusal(refusals, config.username, config.service_name)) {
        sys.err.write("[WARNING] This password was refused before (" + refusal_summary(*refused) +
                      "): making one attempt only\n");
        config.max_retries = std::min<std::uint32_t>(config.max_retries, 1);
    }
    auto mapped = mapping::map_network_drive(sys, config, password->view());
    if (!mapped) {
        if (mapping::is_logon_refusal(mapped.error()))
            remember_refusal(sys, mapped.error(), config.username, config.remote_path, config.service_name);
        return std::unexpected(std::move(mapped).error());
    }
    forget_refusal(sys, config.username, config.service_name);
    return config.mode;
}

}  // namespace norvex::commands
