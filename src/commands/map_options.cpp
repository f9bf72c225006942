#include "commands/map_options.h"

#include <limits>

#include "identity/credential_key.h"
#include "text/decimal.h"
#include "text/unicode.h"

namespace norvex::commands {

std::string drive_from_option(std::string_view typed) {
    std::string drive = text::to_upper(typed);
    if (!drive.ends_with(':')) drive.push_back(':');
    return drive;
}

mapping::MapConfig map_config_from_args(const cli::Matches& args) {
    mapping::MapConfig config;
    if (auto drive = args.value("local-drive")) config.local_drive = drive_from_option(*drive);
    if (auto path = args.value("remote-path")) config.remote_path = std::move(*path);
    if (auto user = args.value("username")) config.username = std::move(*user);
    if (auto retries = args.value("max-retries")) {
        if (auto n = text::parse_decimal(*retries, std::numeric_limits<std::uint32_t>::max()))
            config.max_retries = static_cast<std::uint32_t>(*n);
    }
    if (args.flag("persistent")) config.mode = platform::ConnectMode::Persistent;
    config.service_name = identity::CredentialKey(config.username, config.remote_path).service_name();
    return config;
}

}  // namespace norvex::commands
