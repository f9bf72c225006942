/*
 * Overlays the given options on MapConfig's defaults; the drive is read separately because only
 * that step returns an error.
 */
#include "commands/map_options.h"

#include <limits>

#include "cli/norvex_grammar.h"
#include "identity/credential_key.h"
#include "identity/drive_letter.h"
#include "policy/group_policy.h"
#include "text/decimal.h"

namespace norvex::commands {

std::uint32_t max_retries_from_args(platform::System& sys, const cli::Matches& args) {
    // A given but unreadable count bypasses the policy too: `abc` enters this branch, so the else
    // is not tried and the built-in default is returned.
    if (auto retries = args.value(cli::arg::max_retries)) {
        if (auto n = text::parse_decimal(*retries, std::numeric_limits<std::uint32_t>::max()))
            return static_cast<std::uint32_t>(*n);
    } else if (auto retries = policy::max_retries(sys)) {
        return *retries;
    }
    return mapping::kDefaultMaxRetries;
}

Result<identity::DriveLetter> drive_from_args(const cli::Matches& args) {
    if (auto drive = args.value(cli::arg::local_drive)) return mapping::read_drive(*drive);
    return mapping::MapConfig{}.drive;
}

mapping::MapConfig map_config_from_args(platform::System& sys, const cli::Matches& args) {
    mapping::MapConfig config;
    if (auto path = args.value(cli::arg::remote_path)) config.remote_path = *path;
    if (auto user = args.value(cli::arg::username)) config.username = *user;
    config.max_retries = max_retries_from_args(sys, args);
    if (args.flag(cli::arg::persistent)) config.mode = platform::ConnectMode::Persistent;
    // Derived from the username and path, so it comes after both are set; a caller that changes
    // either later must also replace service_name, as reconnect does.
    config.service_name = identity::CredentialKey(config.username, config.remote_path).service_name();
    return config;
}

}  // namespace norvex::commands
