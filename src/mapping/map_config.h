// The parameters of one drive mapping, built from the options of `map` or
// `store`, and their validation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/matches.h"
#include "util/error.h"

namespace norvex::mapping {

struct MapConfig {
    std::string local_drive = "E:";
    std::string remote_path = "\\\\server\\share";
    std::string username = "domain\\user";
    std::string service_name = "Norvex";
    std::uint32_t max_retries = 30;
    std::uint64_t retry_delay_ms = 1000;
    bool persistent = false;

    static MapConfig default_config() { return {}; }
    static MapConfig from_args(const cli::Matches& args);
    // The first refused value's message, or success.
    Result<void> validate() const;
};

// Strict unsigned 32-bit decimal: optional "+", one or more ASCII digits.
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace norvex::mapping
