// Error 1219: Windows lets a logon session use one user name per server, so a
// connection as another user fails while any connection to that server is
// open. What holds the server is found by enumeration and named, with the ways
// out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "util/error.h"

namespace norvex::mapping {

// A connection of this logon session, with the user name it uses when Windows
// says it (for the connection itself, or as remembered for the drive).
struct ServerConnection {
    std::string local_name;   // "Y:", empty for a connection without a drive letter
    std::string remote_name;  // \\server\share
    std::optional<std::string> user;
};

// The connections to the server of `remote_path`, in the order Windows lists them.
Result<std::vector<ServerConnection>> connections_to_server(platform::System& sys, std::string_view remote_path);

// How to disconnect one connection: norvex unmap for a drive, net use for one
// without a drive letter.
std::string disconnect_command(const ServerConnection& connection);

// The error text of a connection to `remote_path` refused with 1219: the
// one-line summary, then what holds the server and what to do.
std::string credential_conflict_message(platform::System& sys, std::string_view remote_path);

}  // namespace norvex::mapping
