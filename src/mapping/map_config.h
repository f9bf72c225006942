// The parameters of one drive mapping and their validation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system.h"
#include "util/error.h"

namespace norvex::mapping {

// What an option left out stands for.
inline constexpr std::string_view kDefaultDrive = "E:";
inline constexpr std::string_view kDefaultRemotePath = "\\\\server\\share";
inline constexpr std::string_view kDefaultUsername = "domain\\user";
inline constexpr std::uint32_t kDefaultMaxRetries = 30;

struct MapConfig {
    std::string local_drive{kDefaultDrive};
    std::string remote_path{kDefaultRemotePath};
    std::string username{kDefaultUsername};
    std::string service_name = "Norvex";
    std::uint32_t max_retries = kDefaultMaxRetries;
    std::uint64_t retry_delay_ms = 1000;
    platform::ConnectMode mode = platform::ConnectMode::Temporary;

    bool persistent() const { return mode == platform::ConnectMode::Persistent; }
    // The first refused value's message, or success.
    Result<void> validate() const;
};

// The drive check of validate(), for commands that take only a drive. The
// checks of the user name and UNC path are the identity's (identity/credential_key.h).
Result<void> validate_drive(std::string_view local_drive);

}  // namespace norvex::mapping
