#include "commands/map_options.h"

#include <limits>

#include "text/decimal.h"
#include "text/unicode.h"
#include "vault/vault.h"

namespace norvex::commands {

mapping::MapConfig map_config_from_args(const cli::Matches& args) {
    mapping::MapConfig config;
    if (auto drive = args.value("local-drive")) {
        config.local_drive = text::to_upper(*drive);
        if (!config.local_drive.ends_with(':')) config.local_drive.push_back(':');
    }
    if (auto path = args.value("remote-path")) config.remote_path = std::move(*path);
    if (auto user = args.value("username")) config.username = std::move(*user);
    if (auto retries = args.value("max-retries")) {
        if (auto n = text::parse_decimal(*retries, std::numeric_limits<std::uint32_t>::max()))
            config.max_retries = static_cast<std::uint32_t>(*n);
    }
    if (args.flag("persistent")) config.mode = platform::ConnectMode::Persistent;
    config.service_name = vault::make_service_name(config.remote_path, config.username);
    return config;
}

}  // namespace norvex::commands
