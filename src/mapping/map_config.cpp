#include "mapping/map_config.h"

#include <limits>

#include "text/unicode.h"
#include "vault/vault.h"

namespace norvex::mapping {

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Leading zeros keep value small, so only a real overflow stops here.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

MapConfig MapConfig::from_args(const cli::Matches& args) {
    MapConfig config = default_config();
    if (auto drive = args.value("local-drive")) {
        config.local_drive = text::to_upper(*drive);
        if (!config.local_drive.ends_with(':')) config.local_drive.push_back(':');
    }
    if (auto path = args.value("remote-path")) config.remote_path = std::move(*path);
    if (auto user = args.value("username")) config.username = std::move(*user);
    if (auto retries = args.value("max-retries")) {
        // An unreadable count falls back to the default without a word.
        if (auto n = parse_u32(*retries)) config.max_retries = *n;
    }
    if (args.flag("persistent")) config.persistent = true;
    config.service_name = vault::make_service_name(config.remote_path, config.username);
    return config;
}

Result<void> MapConfig::validate() const {
    // Two bytes is one ASCII character and the colon; "::" has the length but
    // names no device.
    if (local_drive.size() != 2 || local_drive == "::")
        return fail("Invalid drive letter format: '" + local_drive + "'. Expected format: 'C:'");
    if (!remote_path.starts_with("\\\\"))
        return fail("Invalid UNC path format: '" + remote_path + "'. Expected format: '\\\\server\\share'");
    if (username.empty()) return fail("Username cannot be empty");
    return {};
}

}  // namespace norvex::mapping
