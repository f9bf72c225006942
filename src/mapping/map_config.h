// The parameters of one drive mapping and their validation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "identity/drive_letter.h"
#include "platform/system.h"
#include "util/error.h"

namespace norvex::mapping {

// What an option left out stands for.
inline constexpr std::string_view kDefaultDrive = "E:";
inline constexpr std::string_view kDefaultRemotePath = "\\\\server\\share";
inline constexpr std::string_view kDefaultUsername = "domain\\user";
inline constexpr std::uint32_t kDefaultMaxRetries = 30;

struct MapConfig {
    identity::DriveLetter drive = *identity::DriveLetter::parse(kDefaultDrive);
    std::string remote_path{kDefaultRemotePath};
    std::string username{kDefaultUsername};
    std::string service_name = "Norvex";
    std::uint32_t max_retries = kDefaultMaxRetries;
    std::uint64_t retry_delay_ms = 1000;
    platform::ConnectMode mode = platform::ConnectMode::Temporary;

    bool persistent() const { return mode == platform::ConnectMode::Persistent; }
    // The first refused value's message, or success. The drive is a letter
    // already: it is read where it is typed (read_drive).
    Result<void> validate() const;
};

// A drive letter as typed in an option ("z", "Z:", "ı" is I:), or the message
// that refuses anything else.
Result<identity::DriveLetter> read_drive(std::string_view typed);

}  // namespace norvex::mapping
