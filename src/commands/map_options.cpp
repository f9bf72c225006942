#include "commands/map_options.h"

#include <limits>

#include "cli/norvex_grammar.h"
#include "identity/credential_key.h"
#include "policy/group_policy.h"
#include "text/decimal.h"
#include "text/unicode.h"

namespace norvex::commands {

std::string drive_from_option(std::string_view typed) {
    std::string drive = text::to_upper(typed);
    if (!drive.ends_with(':')) drive.push_back(':');
    return drive;
}

std::uint32_t max_retries_from_args(platform::System& sys, const cli::Matches& args) {
    if (auto retries = args.value(cli::arg::max_retries)) {
        if (auto n = text::parse_decimal(*retries, std::numeric_limits<std::uint32_t>::max()))
            return static_cast<std::uint32_t>(*n);
    } else if (auto retries = policy::max_retries(sys)) {
        return *retries;
    }
    return mapping::kDefaultMaxRetries;
}

mapping::MapConfig map_config_from_args(platform::System& sys, const cli::Matches& args) {
    mapping::MapConfig config;
    if (auto drive = args.value(cli::arg::local_drive)) config.local_drive = drive_from_option(*drive);
    if (auto path = args.value(cli::arg::remote_path)) config.remote_path = *path;
    if (auto user = args.value(cli::arg::username)) config.username = *user;
    config.max_retries = max_retries_from_args(sys, args);
    if (args.flag(cli::arg::persistent)) config.mode = platform::ConnectMode::Persistent;
    config.service_name = identity::CredentialKey(config.username, config.remote_path).service_name();
    return config;
}

}  // namespace norvex::commands
