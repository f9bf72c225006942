// What the logged-on user's session says beyond connections: whether its logon
// token is in a group (for profiles aimed at some users), the label that
// Explorer shows for a network drive, kept in the user's registry, and the
// account itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace norvex::platform {

class UserSession {
public:
    virtual ~UserSession() = default;
    // Whether the process's token holds the group, a name ("CORP\Finance",
    // "Administrators") or a SID ("S-1-5-32-545"). Read from the token, so it
    // needs no domain controller once the name is known; a name the system
    // cannot resolve is an error.
    virtual Result<bool> is_member(std::string_view group) = 0;
    // The label Explorer shows for drives of the share \\server\share; nullopt
    // when none is set.
    virtual Result<std::optional<std::string>> drive_label(std::string_view remote_path) = 0;
    virtual Result<void> set_drive_label(std::string_view remote_path, std::string_view label) = 0;
    // The account of the process's token as "DOMAIN\user": the user a task
    // that runs as this user names.
    virtual Result<std::string> user_account() = 0;
};

}  // namespace norvex::platform
